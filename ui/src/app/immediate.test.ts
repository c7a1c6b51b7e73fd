// SPDX-License-Identifier: MIT
import { describe, expect, it, vi } from "vitest";
import { installImmediate } from "./immediate";

type Immediate = Window & { setImmediate?: (run: () => void) => void };

describe("tasks queued by the window's own messages", () => {
  it("runs each task once, after the code that queued it, in order", async () => {
    const frame = document.createElement("iframe");
    document.body.append(frame);
    const win = frame.contentWindow as Immediate;
    installImmediate(win);
    const ran: string[] = [];
    win.setImmediate?.(() => ran.push("a"));
    win.setImmediate?.(() => ran.push("b"));
    // Other messages run nothing.
    win.dispatchEvent(new MessageEvent("message", { data: "other" }));
    expect(ran).toEqual([]);
    await vi.waitFor(() => expect(ran).toEqual(["a", "b"]));
    frame.remove();
  });

  it("keeps a setImmediate the window has", () => {
    const own = () => undefined;
    const win = { setImmediate: own } as unknown as Immediate;
    installImmediate(win);
    expect(win.setImmediate).toBe(own);
  });
});
