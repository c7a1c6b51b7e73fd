// SPDX-License-Identifier: MIT
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useTransport, type HabitEntry } from "../bridge";
import { isoDate, nextWorkingDay, setOffDays } from "../i18n";
import {
  accountPage,
  hostOf,
  normaliseAddress,
  warnsPlainHttp,
} from "./address";
import { avatarHue, initials } from "./avatar";
import { keyCap, keyTip } from "./components";
import { localDateTime, monthGrid, PICKER_TIMES } from "./dates";
import {
  learnedTimes,
  lastOpenedBeforeToday,
  snoozesSinceDone,
} from "./habits";
import {
  getItem,
  noteBaseUrl,
  readPins,
  readReactionTone,
  restoreUiState,
  setItem,
} from "./localStore";
import { chooseLanguage } from "./page";
import { hasSearchField, navigable, placement, typeAhead } from "./picker";
import { sameData } from "./sameData";
import { placeTip } from "./TooltipLayer";
import { createUndo } from "./undo";

function backEnd(answers: Record<string, unknown>) {
  const calls: string[] = [];
  useTransport({
    invoke: (name) => {
      calls.push(name);
      return name in answers
        ? Promise.resolve(answers[name])
        : Promise.reject("no");
    },
    listen: () => undefined,
    version: () => Promise.resolve(""),
  });
  return calls;
}

beforeEach(() => localStorage.clear());

describe("plain data equality", () => {
  const f = () => undefined;
  it.each([
    [{ a: 1, b: [1, { c: "x" }] }, { b: [1, { c: "x" }], a: 1 }, true],
    [{ a: 1 }, { a: 1, b: undefined }, false],
    [{ a: [1, 2] }, { a: [2, 1] }, false],
    [[1], { 0: 1 }, false],
    [{ n: null }, { n: undefined }, false],
    [{ x: NaN }, { x: NaN }, true],
    [{ on: f }, { on: f }, true],
    [{ on: f }, { on: () => undefined }, false],
    [new Date(0), new Date(0), false],
  ])("%j and %j: %s", (a, b, same) => {
    expect(sameData(a, b)).toBe(same);
  });
});

describe("server addresses", () => {
  it.each([
    ["  ", null],
    ["tickets.example.com", "https://tickets.example.com"],
    ["https://tickets.example.com/", "https://tickets.example.com"],
    [
      "https://example.com/redmine/issues/42#note-3",
      "https://example.com/redmine",
    ],
    ["https://example.com/redmine/my/account", "https://example.com/redmine"],
    ["http://example.com:8080/projects/web/issues", "http://example.com:8080"],
    ["https://example.com/a/b/", "https://example.com/a/b"],
    ["ftp://example.com", null],
    ["javascript:alert(1)", null],
    ["https://", null],
    ["http://exa mple.com", null],
  ])("normalise %j", (typed, want) => {
    expect(normaliseAddress(typed)).toBe(want);
  });

  it.each([
    ["http://example.com", true],
    ["http://localhost:3000", false],
    ["http://127.0.0.1", false],
    ["http://[::1]:8080", false],
    ["https://example.com", false],
  ])("plain http warning for %s: %s", (address, warns) => {
    expect(warnsPlainHttp(address)).toBe(warns);
  });

  it("gives the host with its port and the account page", () => {
    expect(hostOf("http://example.com:8080/redmine")).toBe("example.com:8080");
    expect(accountPage("https://example.com/redmine")).toBe(
      "https://example.com/redmine/my/account",
    );
  });
});

describe("local store", () => {
  it("is restored from the back end only when empty, and marked", async () => {
    const calls = backEnd({
      load_ui_state: { lang: "pl", pinned: "[3]", odd: 5 },
    });
    await restoreUiState();
    expect([
      getItem("lang"),
      getItem("pinned"),
      getItem("odd"),
      getItem("ui-imported"),
    ]).toEqual(["pl", "[3]", null, "1"]);
    localStorage.clear();
    setItem("theme", "dark");
    await restoreUiState();
    expect(calls).toEqual(["load_ui_state"]);
  });

  it("stays empty when the back end fails", async () => {
    backEnd({});
    await restoreUiState();
    expect(localStorage.length).toBe(0);
  });

  it("drops the old server's entries when the address changes", () => {
    for (const [k, v] of Object.entries({
      theme: "dark",
      palette: "gruvbox",
      lang: "pl",
      "ui-imported": "1",
      pinned: "[1]",
      "reply-draft-4": "{}",
      planFolded: "2026-03-05",
      "reaction-tone": "1f3fb",
    }))
      setItem(k, v);
    noteBaseUrl("https://a.example");
    expect(getItem("pinned")).toBe("[1]");
    noteBaseUrl("https://b.example");
    expect(Object.keys(localStorage).sort()).toEqual([
      "base-url",
      "lang",
      "palette",
      "theme",
      "ui-imported",
    ]);
    expect(getItem("base-url")).toBe("https://b.example");
  });

  it.each([
    ["[3,1]", [3, 1]],
    ["[]", []],
    ['["3"]', []],
    ["{}", []],
    ["nope", []],
    [null, []],
  ])("reads pins %j", (text, want) => {
    if (text !== null) setItem("pinned", text);
    expect(readPins()).toEqual(want);
  });

  it("accepts only the known skin tones", () => {
    setItem("reaction-tone", "1f3fd");
    expect(readReactionTone()).toBe("1f3fd");
    setItem("reaction-tone", "red");
    expect(readReactionTone()).toBe("");
  });

  it("chooses the stored language, else the browser's", () => {
    expect(chooseLanguage("pl-PL")).toBe("pl");
    expect(chooseLanguage("en-GB")).toBe("en");
    setItem("lang", "en");
    expect(chooseLanguage("pl-PL")).toBe("en");
  });
});

describe("habit readings", () => {
  const h = (
    kind: HabitEntry["kind"],
    issueId: number,
    at: string,
    extra?: string,
  ): HabitEntry =>
    extra === undefined ? { kind, issueId, at } : { kind, issueId, at, extra };
  const now = new Date(2026, 2, 4, 12);

  it("find the last opening before today, the snoozes since done and the learned times", () => {
    const list = [
      h("opened", 1, new Date(2026, 2, 2, 9).toISOString()),
      h("opened", 1, new Date(2026, 2, 3, 9).toISOString()),
      h("opened", 1, new Date(2026, 2, 4, 8).toISOString()),
      h("opened", 2, new Date(2026, 2, 4, 9).toISOString()),
      h("snoozed", 1, "2026-03-01T09:00:00Z"),
      h("reminderDone", 1, "2026-03-02T09:00:00Z"),
      h("snoozed", 1, "2026-03-03T09:00:00Z"),
      h("snoozed", 1, "2026-03-03T10:00:00Z"),
      ...[
        "9:00",
        "9:00",
        "9:00",
        "14:00",
        "14:00",
        "14:00",
        "8:30",
        "8:30",
      ].map((t) => h("reminderAt", 1, "2026-03-01T09:00:00Z", t)),
    ];
    expect(lastOpenedBeforeToday(list, 1, now)?.at).toBe(
      new Date(2026, 2, 3, 9).toISOString(),
    );
    expect(lastOpenedBeforeToday(list, 2, now)).toBeNull();
    expect(snoozesSinceDone(list, 1)).toHaveLength(2);
    expect(learnedTimes(list)).toEqual(["14:00", "9:00"]);
  });
});

describe("undo offers", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("revert the newest first and show the older one again", () => {
    const undo = createUndo();
    const reverted: string[] = [];
    undo.offer({ text: "one", revert: () => reverted.push("one") });
    undo.offer({ text: "two", revert: () => reverted.push("two") });
    undo.offer({
      text: "dead",
      revert: () => reverted.push("dead"),
      live: () => false,
    });
    expect(undo.take()).toBe(true);
    expect(reverted).toEqual(["two"]);
    expect(undo.state.get().shown?.text).toBe("one");
    vi.advanceTimersByTime(5000);
    expect(undo.state.get().shown).toBeNull();
    undo.take();
    expect(undo.take()).toBe(false);
    expect(reverted).toEqual(["two", "one"]);
  });

  it("keep only the last three", () => {
    const undo = createUndo();
    for (const t of ["a", "b", "c", "d"])
      undo.offer({ text: t, revert: () => undefined });
    expect(undo.state.get().offers.map((o) => o.text)).toEqual(["b", "c", "d"]);
  });
});

describe("picker and pop-ups", () => {
  const opts = (names: string[]) => names.map((name, id) => ({ id, name }));

  it("has a search field only above 8 options", () => {
    expect(
      hasSearchField([], opts(["a", "b", "c", "d", "e", "f", "g", "h"])),
    ).toBe(false);
    expect(
      hasSearchField([], opts(["a", "b", "c", "d", "e", "f", "g", "h", "i"])),
    ).toBe(true);
  });

  it("moves to the next name with a letter, without accents, wrapping around", () => {
    const rows = opts(["Anna", "Bartek", "Łucja", "Basia", "Ćwik"]);
    expect(typeAhead(rows, 0, "b")).toBe(1);
    expect(typeAhead(rows, 1, "b")).toBe(3);
    expect(typeAhead(rows, 3, "b")).toBe(1);
    expect(typeAhead(rows, 0, "l")).toBe(2);
    expect(typeAhead(rows, 0, "c")).toBe(4);
    expect(typeAhead(rows, 2, "z")).toBe(2);
  });

  it("lists matching suggestions before the rest", () => {
    const all = opts(["Anna Nowak", "Bob", "Anna Kowal"]);
    const g = navigable(all.slice(2), all, "anna");
    expect(g.suggested.map((o) => o.name)).toEqual(["Anna Kowal"]);
    expect(g.rest.map((o) => o.name)).toEqual(["Anna Nowak"]);
  });

  it("opens upwards only when it doesn't fit below and above is larger", () => {
    expect(placement(100, 300, 200)).toEqual({ up: true, maxHeight: 292 });
    expect(placement(300, 400, 200)).toEqual({ up: false, maxHeight: 292 });
  });

  it("places a tooltip below elements in the top third, kept off the edges", () => {
    const rect = (top: number, left: number) =>
      ({ top, bottom: top + 20, left, width: 40, height: 20 }) as DOMRect;
    expect(placeTip(rect(100, 10), 420, 640, 240)).toEqual({
      x: 8,
      y: 126,
      below: true,
    });
    expect(placeTip(rect(400, 380), 420, 640, 240)).toEqual({
      x: 172,
      y: 394,
      below: false,
    });
  });

  it("draws initials and picks a stable hue", () => {
    expect(initials("J. R. Tolkien")).toBe("JR");
    expect(initials("  anna  ")).toBe("A");
    expect(avatarHue("Anna")).toBe(avatarHue("Anna"));
    expect([250, 160, 320, 70, 200, 20]).toContain(avatarHue("Żaneta Ćwik"));
  });
});

describe("date picker", () => {
  afterEach(() => setOffDays([]));

  it("starts on Monday when opened on a Friday", () => {
    expect(isoDate(nextWorkingDay(new Date(2026, 2, 6, 15)))).toBe(
      "2026-03-09",
    );
  });

  it("lays whole weeks from Monday and offers 21 times", () => {
    const grid = monthGrid(2026, 2);
    expect(grid.length % 7).toBe(0);
    expect(isoDate(grid[0] ?? new Date(0))).toBe("2026-02-23");
    expect(isoDate(grid.at(-1) ?? new Date(0))).toBe("2026-04-05");
    expect(PICKER_TIMES).toHaveLength(21);
    expect([PICKER_TIMES[0], PICKER_TIMES[1], PICKER_TIMES[20]]).toEqual([
      "8:00",
      "8:30",
      "18:00",
    ]);
  });

  it("writes the local moment with seconds and offset", () => {
    expect(localDateTime(new Date(2026, 2, 9, 9, 0))).toMatch(
      /^2026-03-09T09:00:00[+-]\d\d:\d\d$/,
    );
  });
});

describe("shortcuts as the platform writes them", () => {
  it.each([
    ["Mod+Enter", "⌘↵", "Ctrl+Enter", "(Ctrl+Enter)"],
    ["Mod+Z", "⌘Z", "Ctrl+Z", "(Ctrl+Z)"],
    ["Mod+Shift+C", "⇧⌘C", "Ctrl+Shift+C", "(Ctrl+Shift+C)"],
    ["Shift+Backspace", "⇧⌫", "Shift+Backspace", "(Shift+Backspace)"],
    ["Backspace", "⌫", "Backspace", "(Backspace)"],
  ])("%s", (keys, mac, cap, tip) => {
    expect(keyCap(keys, true)).toBe(mac);
    expect(keyTip(keys, true)).toBe(mac);
    expect(keyCap(keys, false)).toBe(cap);
    expect(keyTip(keys, false)).toBe(tip);
  });
});
