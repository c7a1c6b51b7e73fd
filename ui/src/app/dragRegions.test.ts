// SPDX-License-Identifier: MIT
import { afterEach, describe, expect, it } from "vitest";
import type { WindowRequest } from "../bridge";
import { installDragRegions } from "./dragRegions";

describe("drag regions", () => {
  let stop: () => void = () => undefined;
  afterEach(() => {
    stop();
    document.body.innerHTML = "";
  });

  function header(mark: string | null): WindowRequest[] {
    document.body.innerHTML = `
      <header id="head" ${mark === null ? "" : `data-drag="${mark}"`}>
        <h1 id="title">Korvatix</h1>
        <button id="button"><svg id="icon"></svg></button>
        <a id="link" href="#">link</a>
        <input id="field">
      </header>
      <main id="body">text</main>`;
    const asked: WindowRequest[] = [];
    stop = installDragRegions(document, (name) => asked.push(name));
    return asked;
  }

  const press = (id: string, detail = 1, button = 0) => {
    const e = new MouseEvent("mousedown", {
      bubbles: true,
      cancelable: true,
      button,
      detail,
    });
    document.getElementById(id)?.dispatchEvent(e);
    return e.defaultPrevented;
  };

  it.each([
    ["deep", "title", ["start_dragging"]],
    ["deep", "head", ["start_dragging"]],
    ["deep", "button", []],
    ["deep", "icon", []],
    ["deep", "link", []],
    ["deep", "field", []],
    ["deep", "body", []],
    ["", "head", ["start_dragging"]],
    ["", "title", []],
    [null, "title", []],
  ] as const)(
    "a press in a header marked %j on #%s asks %j",
    (mark, id, expected) => {
      const asked = header(mark);
      const prevented = press(id);
      expect(asked).toEqual(expected);
      // The press starts no text selection where it moves the window.
      expect(prevented).toBe(expected.length > 0);
    },
  );

  it("a double click toggles maximising; other buttons do nothing", () => {
    const asked = header("deep");
    press("title", 1);
    press("title", 2);
    press("title", 1, 2);
    expect(asked).toEqual(["start_dragging", "internal_toggle_maximize"]);
  });
});
