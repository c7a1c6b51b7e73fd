// SPDX-License-Identifier: MIT
import {
  act,
  cleanup,
  fireEvent,
  render,
  screen,
} from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useTransport } from "../bridge";
import { habits } from "./habits";
import { DatePicker, ReminderMenu } from "./ReminderMenu";

function backEnd(answers: Record<string, () => unknown>) {
  const calls: [string, Record<string, unknown>][] = [];
  useTransport({
    invoke: (name, args) => {
      calls.push([name, args]);
      const a = answers[name];
      return a ? Promise.resolve(a()) : Promise.reject("no");
    },
    listen: () => undefined,
    version: () => Promise.resolve(""),
  });
  return calls;
}

// Wednesday 4 March 2026, 10:00.
const NOW = new Date(2026, 2, 4, 10, 0);
const at = (d: number, h: number) => new Date(2026, 2, d, h, 0).toISOString();

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  habits.set([]);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("reminder menu", () => {
  it("offers only the date picker and Remove when the presets fail", async () => {
    backEnd({});
    render(
      <ReminderMenu
        ticketId={1}
        now={NOW.getTime()}
        onPick={() => undefined}
        onRemove={() => undefined}
        onClose={() => undefined}
      />,
    );
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getAllByRole("menuitem").map((e) => e.textContent)).toEqual([
      "Pick a date and time…",
      "Remove reminder",
    ]);
  });

  it("names presets with their moments and hides a learned time until the forget is undone", async () => {
    const calls = backEnd({
      reminder_presets: () => [
        { kind: "inHour", at: at(4, 11) },
        { kind: "morning", at: at(9, 9), monday: true },
        { kind: "learned", at: at(5, 14) },
      ],
      forget_reminder_time: () => [],
    });
    const picked: string[] = [];
    render(
      <ReminderMenu
        ticketId={1}
        now={NOW.getTime()}
        onPick={(a) => picked.push(a)}
        onClose={() => undefined}
      />,
    );
    await act(() => vi.advanceTimersByTimeAsync(0));
    const items = () =>
      screen.getAllByRole("menuitem").map((e) => e.textContent);
    expect(items()).toEqual([
      "In an hour11:00",
      "Monday morningMon 9 Mar, 9:00",
      "Usual timetomorrow, 14:00",
      "Pick a date and time…",
    ]);
    fireEvent.click(screen.getByRole("menuitem", { name: /In an hour/ }));
    expect(picked).toEqual([at(4, 11)]);

    fireEvent.click(
      screen.getByRole("button", { name: "Don't suggest this time again" }),
    );
    expect(items()).toHaveLength(3);
    fireEvent.keyDown(screen.getByRole("menu"), { key: "z", ctrlKey: true });
    expect(items()).toHaveLength(4);
    await act(() => vi.advanceTimersByTimeAsync(6000));
    expect(calls.some((c) => c[0] === "forget_reminder_time")).toBe(false);

    fireEvent.click(
      screen.getByRole("button", { name: "Don't suggest this time again" }),
    );
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(calls.filter((c) => c[0] === "forget_reminder_time")).toEqual([
      ["forget_reminder_time", { time: "14:00" }],
    ]);
  });
});

describe("date picker", () => {
  it("starts on the next working day at 9:00 and refuses a moment that has passed", () => {
    const set = vi.fn();
    render(
      <DatePicker
        now={new Date(2026, 2, 6, 15)}
        onCancel={() => undefined}
        onSet={set}
      />,
    );
    expect(screen.getByText("Monday 9 Mar, 9:00")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "6" }));
    expect(screen.getByText("That time has passed")).toBeTruthy();
    expect(
      (screen.getByRole("button", { name: "Set" }) as HTMLButtonElement)
        .disabled,
    ).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "10" }));
    fireEvent.click(screen.getByRole("button", { name: "Set" }));
    expect(set.mock.calls[0]?.[0]).toMatch(
      /^2026-03-10T09:00:00[+-]\d\d:\d\d$/,
    );
    expect(set.mock.calls[0]?.[1]).toBe("9:00");
  });
});
