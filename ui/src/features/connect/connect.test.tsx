// SPDX-License-Identifier: MIT
import {
  cleanup,
  fireEvent,
  render,
  screen,
  waitFor,
} from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useTransport } from "../../bridge";
import { page, setServer } from "../../common/page";
import { ConnectScreen } from "./ConnectScreen";
import { asKeyError, mayKeepKey } from "./keyError";

function backEnd(
  answer: (name: string, args: Record<string, unknown>) => unknown,
) {
  const calls: [string, Record<string, unknown>][] = [];
  useTransport({
    invoke: (name, args) => {
      calls.push([name, args]);
      try {
        return Promise.resolve(answer(name, args));
      } catch (e: unknown) {
        return Promise.reject(e);
      }
    },
    listen: () => undefined,
    version: () => Promise.resolve(""),
  });
  return calls;
}

afterEach(() => {
  cleanup();
  setServer("easy8", null);
});

describe("sign-in failures", () => {
  it.each([
    [
      { field: "address", message: "Bad address" },
      { field: "address", message: "Bad address" },
    ],
    [
      { field: "general", message: "Down" },
      { field: "general", message: "Down" },
    ],
    [
      { field: "other", message: "Odd" },
      { field: "key", message: "Odd" },
    ],
    [
      "Connect your API key first",
      { field: "key", message: "Connect your API key first" },
    ],
  ])("map %j", (e, want) => {
    expect(asKeyError(e)).toEqual(want);
  });

  it.each([
    [true, null, "https://a.example", true],
    [true, "https://a.example", "https://a.example", true],
    [true, "https://a.example", "https://b.example", false],
    [false, null, "https://a.example", false],
  ])("keep saved key %s %s %s", (saved, base, typed, want) => {
    expect(mayKeepKey(saved, base, typed)).toBe(want);
  });
});

describe("connect screen", () => {
  it("connects to the same server with the saved key, but not to another", async () => {
    setServer("easy8", "https://a.example");
    const calls = backEnd((name) =>
      name === "key_hint" ? "••••abcd" : { id: 1, login: "ann", name: "Ann" },
    );
    const done = vi.fn();
    render(<ConnectScreen onDone={done} />);
    const button = screen.getByRole("button", {
      name: page.get().dict.connect,
    });
    await screen.findByText(page.get().dict.keepSavedKey);
    expect((button as HTMLButtonElement).disabled).toBe(false);
    const addressBox = screen.getByRole("textbox");
    fireEvent.change(addressBox, {
      target: { value: "https://b.example/issues/4" },
    });
    expect((button as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(addressBox, { target: { value: "a.example/my/account" } });
    fireEvent.click(button);
    await waitFor(() => expect(done).toHaveBeenCalled());
    expect(calls.at(-1)).toEqual([
      "set_api_key",
      { url: "a.example/my/account", key: "" },
    ]);
  });

  it("warns about plain http off this computer and shows errors by field", async () => {
    backEnd((name) => {
      if (name === "set_api_key")
        throw { field: "address", message: "Not a server" };
      return null;
    });
    render(<ConnectScreen onDone={() => undefined} />);
    const d = page.get().dict;
    const addressBox = screen.getByRole("textbox");
    const account = screen.getByRole("button", {
      name: new RegExp(d.openMyAccount),
    });
    expect((account as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(addressBox, {
      target: { value: "http://tickets.example.com" },
    });
    expect(screen.getByText(d.httpAddressHint)).toBeTruthy();
    expect((account as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByText(d.keyStored("tickets.example.com"))).toBeTruthy();
    fireEvent.change(addressBox, {
      target: { value: "http://localhost:3000" },
    });
    expect(screen.queryByText(d.httpAddressHint)).toBeNull();
    fireEvent.change(screen.getByLabelText(d.apiKey), {
      target: { value: "k" },
    });
    fireEvent.click(screen.getByRole("button", { name: d.connect }));
    expect(await screen.findByText("Not a server")).toBeTruthy();
    expect((addressBox as HTMLInputElement).value).toBe(
      "http://localhost:3000",
    );
  });

  it("lets a failed save's word on the keyring replace the line it had", async () => {
    const locked =
      "Your system keychain is locked, so the saved key can't be read.";
    const failed =
      "Your system keychain is locked, so your API key can't be changed.";
    backEnd((name) => {
      if (name === "key_hint") throw locked;
      if (name === "set_api_key") throw { field: "general", message: failed };
      return null;
    });
    render(<ConnectScreen onDone={() => undefined} />);
    expect((await screen.findByRole("status")).textContent).toBe(locked);
    const d = page.get().dict;
    fireEvent.change(screen.getByLabelText(d.zqAddress), {
      target: { value: "https://tickets.example" },
    });
    fireEvent.change(screen.getByLabelText(d.apiKey), {
      target: { value: "k" },
    });
    fireEvent.click(screen.getByRole("button", { name: d.connect }));
    expect(await screen.findByText(failed)).toBeTruthy();
    expect(screen.queryByText(locked)).toBeNull();
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("says when the keyring is missing or locked, and stays usable", async () => {
    const text =
      "Your system keychain is locked, so the saved key can't be read.";
    backEnd((name) => {
      if (name === "key_hint") throw text;
      return { id: 1, login: "ann", name: "Ann" };
    });
    render(<ConnectScreen onDone={() => undefined} />);
    expect((await screen.findByRole("status")).textContent).toBe(text);
    // No saved key can be kept, so a key must be typed.
    const d = page.get().dict;
    expect(screen.queryByText(d.keepSavedKey)).toBeNull();
    fireEvent.change(screen.getByLabelText(d.apiKey), {
      target: { value: "k" },
    });
    expect(
      (screen.getByRole("button", { name: d.connect }) as HTMLButtonElement)
        .disabled,
    ).toBe(false);
  });
});
