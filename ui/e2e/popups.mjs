// SPDX-License-Identifier: MIT
// Every screen's menus, pickers and tooltips, opened near each edge of the 420 × 640 window,
// each checked to lie wholly inside it; a press in a row's reminder menu opens no ticket; a
// tooltip goes once its element moves away; each palette swatch shows its own colours.
//
// The steps speak to a small driver, so that the same checks run in Chromium (`fromPage`) and in
// the program's own window (`fromProgram`): run(fn, ...args) runs fn in the page and answers its
// value, move/press(x, y) drive the mouse in CSS pixels, chord(key) presses Control with a key,
// escape() presses Escape, type(text) types, shot(name) keeps a screenshot.
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { check, eventually, shots } from "./browser.mjs";
import { planEntry, ticket } from "./mock-backend.mjs";

export const LABELS = {
  en: {
    settings: "Settings",
    newTicket: "New ticket",
    update: "Update",
    pickDate: "Pick a date and time…",
    notToday: "Not today",
  },
  pl: {
    settings: "Ustawienia",
    newTicket: "Nowe zgłoszenie",
    update: "Aktualizuj",
    pickDate: "Wybierz datę i godzinę…",
    notToday: "Nie dziś",
  },
};

const POPUPS = ".menu, .pop, .reaction-pop, .note-pop, [role=tooltip]";

/** The driver over a Playwright page. */
export function fromPage(page) {
  return {
    run: (fn, ...args) => page.evaluate(`(${fn})(...${JSON.stringify(args)})`),
    move: (x, y) => page.mouse.move(x, y),
    press: (x, y) => page.mouse.click(x, y),
    chord: (key) => page.keyboard.press(`Control+${key}`),
    escape: () => page.keyboard.press("Escape"),
    type: (text) => page.keyboard.type(text),
    shot: (name) => page.screenshot({ path: path.join(shots, `${name}.png`) }),
  };
}

/** The driver over the program's window (a `Program` of webkit.mjs). */
export function fromProgram(app) {
  const at = (x, y) => ({
    type: "pointerMove",
    x: Math.round(x),
    y: Math.round(y),
    duration: 0,
  });
  return {
    run: (fn, ...args) => app.wd.scriptAsync(fn, ...args),
    move: (x, y) => app.wd.pointer([at(x, y)]),
    press: (x, y) => app.clickAt(x, y),
    chord: (key) => app.wd.keys(`\uE009${key}`),
    escape: () => app.wd.keys("\uE00C"),
    type: (text) => app.wd.keys(text),
    shot: (name) => app.screenshot(name),
  };
}

/**
 * Waits for the first shown element on `css` (holding `text`, when given); answers its centre.
 * With `reveal`, the element is first scrolled into view.
 */
export function centre(D, css, text = null, what = css, reveal = false) {
  return eventually(
    () =>
      D.run(
        (c, t, show) => {
          const hit = [...document.querySelectorAll(c)].find(
            (e) =>
              e.getClientRects().length > 0 &&
              !e.disabled &&
              (t === null || (e.textContent ?? "").includes(t)),
          );
          if (!hit) return null;
          if (show) hit.scrollIntoView({ block: "nearest" });
          const r = hit.getBoundingClientRect();
          return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
        },
        css,
        text,
        reveal,
      ),
    `${what}${text ? ` "${text}"` : ""} on view`,
  );
}

/**
 * A pointer press on the centre of the first shown element on `css`, scrolled into view, once
 * it has stopped moving (a menu whose items arrive late moves the items below them).
 */
export function pressOn(D, css, text = null) {
  return pressStill(D, () => centre(D, css, text, css, true), css);
}

/** A pointer press on the point `where` answers, once it has held still over two frames. */
async function pressStill(D, where, what) {
  let last = null;
  const p = await eventually(async () => {
    const now = await where();
    await frames(D);
    const same =
      last !== null && now !== null && now.x === last.x && now.y === last.y;
    last = now;
    return same && now;
  }, `${what} at rest`);
  await D.press(p.x, p.y);
  return p;
}

const frames = (D) =>
  D.run(
    () =>
      new Promise((r) =>
        requestAnimationFrame(() => requestAnimationFrame(() => r(true))),
      ),
  );

/** Whether an element on `css` is shown within `ms`. */
async function shownWithin(D, css, ms) {
  try {
    await eventually(
      () =>
        D.run(
          (c) =>
            [...document.querySelectorAll(c)].some(
              (e) => e.getClientRects().length > 0,
            ),
          css,
        ),
      `${css} shown`,
      ms,
    );
    return true;
  } catch {
    return false;
  }
}

/** The shown pop-ups, once `css` is among them and has stopped moving. */
async function popupsWith(D, css) {
  await centre(D, css);
  let last = "";
  return eventually(async () => {
    await frames(D);
    const now = await D.run((sel) => {
      const out = [...document.querySelectorAll(sel)]
        .filter((e) => e.getClientRects().length > 0)
        .map((e) => {
          const r = e.getBoundingClientRect();
          return {
            kind:
              e.getAttribute("role") === "tooltip" ? "tooltip" : e.className,
            left: Math.round(r.left),
            top: Math.round(r.top),
            right: Math.round(r.right),
            bottom: Math.round(r.bottom),
            inside:
              r.left >= 0 &&
              r.top >= 0 &&
              r.right <= innerWidth &&
              r.bottom <= innerHeight,
          };
        });
      return JSON.stringify(out);
    }, POPUPS);
    const settled = now === last;
    last = now;
    return settled && JSON.parse(now);
  }, `${css} settled`);
}

/** Back to the list from any screen. */
async function toList(D) {
  for (let i = 0; i < 6; i++) {
    const on = await D.run((sel) => {
      const list = document.querySelector(".list-screen");
      return (
        list !== null &&
        !list.hidden &&
        !document.querySelector(".view") &&
        !document.querySelector(sel.replace(", [role=tooltip]", ""))
      );
    }, POPUPS);
    if (on) return;
    await D.escape();
    await frames(D);
    const back = await D.run((sel) => {
      const b = document.querySelector(".view:not(.people) > header .ghost");
      if (!b || document.querySelector(sel)) return null;
      const r = b.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    }, POPUPS);
    if (back) await D.press(back.x, back.y);
  }
  throw new Error("the list does not come back");
}

const hoverRow = async (D, which) => {
  const p = await D.run((w) => {
    const list = document.querySelector(".list");
    if (w === "last" && list) list.scrollTop = list.scrollHeight;
    const box = list?.getBoundingClientRect();
    const rows = [...document.querySelectorAll(".list .row")].filter((r) => {
      const b = r.getBoundingClientRect();
      return box && b.height > 0 && b.top >= box.top && b.bottom <= box.bottom;
    });
    const row = w === "last" ? rows.at(-1) : rows[0];
    if (!row) return null;
    const r = row.getBoundingClientRect();
    return { x: r.left + 60, y: r.top + r.height / 2 };
  }, which);
  check(p !== null, `a ${which} row on view`);
  await D.move(p.x, p.y);
};

const openDetail = (D) => pressOn(D, ".list .row .subject");
const openSettings = (D, L) =>
  pressOn(D, `.list-screen .head button[aria-label="${L.settings}"]`);
const openSubPage = (n) => async (D, L) => {
  await openSettings(D, L);
  await pressOn(D, `.view.settings .sub-row:nth-of-type(${n + 1})`);
  await centre(D, '.view.settings:not([data-page="main"])');
};

/**
 * The pop-ups to check: [screen, pop-up, edge it opens near, steps from the list]. Each step
 * list ends with its pop-up open; `pickers` entries open every picker of the screen in turn.
 */
function table(L) {
  const menuOn = (which) => async (D) => {
    await hoverRow(D, which);
    await D.chord("l");
  };
  const datePickerOn = (which) => async (D) => {
    await menuOn(which)(D);
    await pressOn(D, ".menu [role=menuitem]", L.pickDate);
  };
  const picker = (screenCss, open) => ({ screenCss, open });
  return [
    ["list", "reminder menu, first row", "top", menuOn("first"), ".menu"],
    [
      "list",
      "date picker, first row",
      "top",
      datePickerOn("first"),
      ".menu .datepicker",
    ],
    ["list", "reminder menu, last row", "bottom", menuOn("last"), ".menu"],
    [
      "list",
      "date picker, last row",
      "bottom",
      datePickerOn("last"),
      ".menu .datepicker",
    ],
    [
      "list",
      "time picker in the date picker, last row",
      "bottom",
      async (D) => {
        await datePickerOn("last")(D);
        await pressOn(D, ".menu .dp-time .picker-button");
      },
      ".menu .pop",
    ],
    [
      "list",
      "tooltip of the header's last tool",
      "top right",
      async (D) => {
        const p = await centre(
          D,
          ".list-screen .head .tools button:last-child",
        );
        await D.move(p.x, p.y);
      },
      "[role=tooltip]",
    ],
    [
      "list",
      "tooltip of the last row",
      "bottom",
      async (D) => {
        await hoverRow(D, "last");
        const p = await D.run(() => {
          const rows = [...document.querySelectorAll(".list .row")];
          const box = document.querySelector(".list")?.getBoundingClientRect();
          const seen = rows.filter((r) => {
            const b = r.getBoundingClientRect();
            return box && b.height > 0 && b.bottom <= box.bottom;
          });
          const num = seen.at(-1)?.querySelector(".num");
          const r = num?.getBoundingClientRect();
          return r
            ? { x: r.left + r.width / 2, y: r.top + r.height / 2 }
            : null;
        });
        check(p !== null, "a ticket number on the last row");
        await D.move(p.x, p.y);
      },
      "[role=tooltip]",
    ],
    [
      "detail",
      "header reminder menu",
      "left",
      async (D) => {
        await openDetail(D);
        await pressOn(D, ".view.detail header .menu-anchor button");
      },
      ".menu",
    ],
    [
      "detail",
      "header date picker",
      "left",
      async (D) => {
        await openDetail(D);
        await pressOn(D, ".view.detail header .menu-anchor button");
        await pressOn(D, ".menu [role=menuitem]", L.pickDate);
      },
      ".menu .datepicker",
    ],
    [
      "detail",
      "fact pickers",
      "left and right",
      picker(".view.detail .facts", openDetail),
      ".pop",
    ],
    [
      "update sheet",
      "pickers",
      "bottom",
      picker(".sheet", async (D) => {
        await openDetail(D);
        await pressOn(D, ".view.detail .primary", L.update);
      }),
      ".pop",
    ],
    [
      "new ticket",
      "pickers",
      "left and right",
      picker(".view.create", (D) =>
        pressOn(D, `.list-screen .head button[aria-label="${L.newTicket}"]`),
      ),
      ".pop",
    ],
    [
      "settings",
      "pickers",
      "right",
      picker(".view.settings", openSettings),
      ".pop",
    ],
    [
      "days off",
      "pickers",
      "right",
      picker(".view.settings", openSubPage(1)),
      ".pop",
    ],
    [
      "roles",
      "pickers",
      "left and right",
      picker(".view.settings", openSubPage(2)),
      ".pop",
    ],
    [
      "sync",
      "pickers",
      "right",
      picker(".view.settings", openSubPage(3)),
      ".pop",
    ],
  ];
}

/**
 * Opens every pop-up of the table in `lang`; answers the table's rows (lang, screen, pop-up,
 * edge, its box, whether it lies inside the window), a row "not opened" for one that failed.
 * Keeps a screenshot of the first pop-up of each screen, or of each with `everyShot`.
 */
export async function checkPopups(D, lang, engine, everyShot = false) {
  const L = LABELS[lang];
  const rows = [];
  // The screens photographed so far: one picture a screen unless `everyShot`.
  const shot = new Set();
  const note = (screen, name, edge, found) => {
    for (const p of found) rows.push({ lang, screen, name, edge, ...p });
  };
  for (const [screen, name, edge, steps, css] of table(L)) {
    try {
      await openEach(screen, name, edge, steps, css);
    } catch (e) {
      rows.push({
        lang,
        screen,
        name,
        edge,
        kind: `not opened: ${String(e.message ?? e).split("\n")[0]}`,
        left: 0,
        top: 0,
        right: 0,
        bottom: 0,
        inside: false,
      });
    }
  }
  async function openEach(screen, name, edge, steps, css) {
    await toList(D);
    const first = !shot.has(screen);
    shot.add(screen);
    if (typeof steps === "function") {
      await steps(D);
      note(screen, name, edge, await popupsWith(D, css));
      if (first || everyShot)
        await D.shot(
          `popups-${engine}-${lang}-${screen}-${name}`.replace(
            /[^a-z0-9]+/gi,
            "-",
          ),
        );
      return;
    }
    await steps.open(D, L);
    await centre(D, steps.screenCss);
    const count = await D.run(
      (c) =>
        [
          ...document.querySelectorAll(
            `${c} .picker-button[aria-haspopup=listbox]`,
          ),
        ].filter((b) => !b.disabled && b.getClientRects().length > 0).length,
      steps.screenCss,
    );
    for (let i = 0; i < count; i++) {
      const at = () =>
        D.run(
          (c, n) => {
            const b = [
              ...document.querySelectorAll(
                `${c} .picker-button[aria-haspopup=listbox]`,
              ),
            ].filter((e) => !e.disabled && e.getClientRects().length > 0)[n];
            b?.scrollIntoView({ block: "nearest" });
            const r = b?.getBoundingClientRect();
            return r
              ? {
                  x: r.left + r.width / 2,
                  y: r.top + r.height / 2,
                  label: b.getAttribute("aria-label"),
                  expanded: b.getAttribute("aria-expanded"),
                }
              : null;
          },
          steps.screenCss,
          i,
        );
      // A field that loads late moves the pickers below it.
      if (!(await at())) continue;
      const p = await pressStill(D, at, `${name} ${i + 1}`);
      // On a busy machine a press can be lost: a field that loads after it moves the picker
      // from under it, or a render replaces the button it hit. A picker that says it is
      // closed (or, without that state, one that moved) is pressed again where it now stands;
      // one that says it is open is slow, not missed: pressed again it would close.
      if (!(await shownWithin(D, css, 3000))) {
        const now = await at();
        const moved = now && (now.x !== p.x || now.y !== p.y);
        if (
          now &&
          (now.expanded === "false" || (now.expanded === null && moved))
        )
          await pressStill(D, at, `${name} ${i + 1}`);
      }
      note(screen, `${name}: ${p.label}`, edge, await popupsWith(D, css));
      if (i === 0 && (first || everyShot))
        await D.shot(
          `popups-${engine}-${lang}-${screen}`.replace(/[^a-z0-9]+/gi, "-"),
        );
      await D.escape();
      await frames(D);
    }
  }
  return rows;
}

/** Checks that every row of `checkPopups` lies inside the window. */
export function checkInside(rows) {
  const outside = rows.filter((r) => !r.inside);
  check(
    outside.length === 0,
    `every pop-up inside the window, not: ${outside.map((r) => `${r.lang} ${r.screen} ${r.name} ${r.kind} (${r.left},${r.top})-(${r.right},${r.bottom})`).join(" | ")}`,
  );
}

/** The rows of `checkPopups` as a Markdown table. */
export function popupTable(rows) {
  const lines = [
    `| language | screen | pop-up | near | box (left,top)-(right,bottom) | inside |`,
    `|---|---|---|---|---|---|`,
    ...rows.map(
      (r) =>
        `| ${r.lang} | ${r.screen} | ${r.name} (${r.kind}) | ${r.edge} | (${r.left},${r.top})-(${r.right},${r.bottom}) | ${r.inside ? "yes" : "NO"} |`,
    ),
  ];
  return `${lines.join("\n")}\n`;
}

/**
 * Presses through a row's reminder menu as a person does (the date picker, a day, the time
 * picker and a time, Cancel, then the menu's first item): no ticket opens.
 */
export async function checkMenuKeepsPresses(D, lang) {
  const L = LABELS[lang];
  await toList(D);
  await hoverRow(D, "first");
  await D.chord("l");
  await pressOn(D, ".menu [role=menuitem]", L.pickDate);
  await pressOn(D, ".menu .dp-day:not(.outside)");
  await pressOn(D, ".menu .dp-time .picker-button");
  await pressOn(D, ".menu .pop .opt:nth-child(3)");
  await pressOn(D, ".menu .dp-actions button:first-child");
  await pressOn(D, ".menu [role=menuitem]");
  await frames(D);
  await frames(D);
  const detail = await D.run(
    () => document.querySelector(".view.detail") !== null,
  );
  check(!detail, "no ticket opened from a press in the row's menu");
}

/**
 * The update sheet's mention pop-up, as "Hi @bo" is typed: it lies below the line being
 * typed, or above it once the sheet is moved down so that there is no room below, and never
 * over it. Escape closes the pop-up alone; a second Escape closes the sheet. Answers where the
 * pop-up was each time.
 */
export async function checkMentionPopup(D, lang, engine) {
  const L = LABELS[lang];
  await toList(D);
  await openDetail(D);
  await pressOn(D, ".view.detail .primary", L.update);
  await pressOn(D, ".sheet .note-editor:not(.loading) .cm-content");
  await D.type("Hi @bo");
  const placed = async (side) => {
    await centre(D, ".note-pop .opt", null, "a person in the mention pop-up");
    let last = "";
    const at = await eventually(async () => {
      await frames(D);
      const now = await D.run(() => {
        const pop = document.querySelector(".note-pop");
        const line = [...document.querySelectorAll(".sheet .cm-line")].find(
          (l) => (l.textContent ?? "").includes("@bo"),
        );
        if (!pop || !line) return null;
        const p = pop.getBoundingClientRect();
        const t = line.getBoundingClientRect();
        return JSON.stringify({
          pop: [p.left, p.top, p.right, p.bottom].map(Math.round),
          line: [t.left, t.top, t.right, t.bottom].map(Math.round),
          inside:
            p.left >= 0 &&
            p.top >= 0 &&
            p.right <= innerWidth &&
            p.bottom <= innerHeight,
        });
      });
      const settled = now !== null && now === last;
      last = now;
      return settled && JSON.parse(now);
    }, "the mention pop-up settled");
    const [, popTop, , popBottom] = at.pop;
    const [, lineTop, , lineBottom] = at.line;
    const below = popTop >= lineBottom;
    const above = popBottom <= lineTop;
    check(
      side === "below" ? below : above,
      `${lang}: the mention pop-up ${side} the typed line, got pop ${at.pop} line ${at.line}`,
    );
    check(at.inside, `${lang}: the mention pop-up inside the window`);
    await D.shot(`mention-${engine}-${lang}-${side}`);
    // Escape closes the pop-up (both go in the same turn, were the sheet to close too).
    await D.escape();
    await eventually(
      () => D.run(() => document.querySelector(".note-pop") === null),
      `the mention pop-up ${side} closed by Escape`,
    );
    check(
      await D.run(() => document.querySelector(".sheet") !== null),
      `${lang}: Escape in the mention pop-up ${side} leaves the sheet open`,
    );
    return { side, ...at };
  };
  const found = [await placed("below")];

  // The sheet moved down until the typed line is 40 px above the window's bottom.
  await D.run(() => {
    const sheet = document.querySelector(".sheet");
    const line = document.querySelector(".sheet .cm-line");
    const gap = innerHeight - 40 - line.getBoundingClientRect().bottom;
    sheet.style.bottom = `${-gap}px`;
  });
  // The "@bo" dismissed stays dismissed: a second mention opens the pop-up again.
  await D.type(" @bo");
  found.push(await placed("above"));
  await D.escape();
  await eventually(
    () => D.run(() => document.querySelector(".sheet") === null),
    "the sheet closed by a second Escape",
  );
  return found;
}

/**
 * The update sheet in Chromium with its note editor's code held back: a picker opened before
 * the editor arrives stays open, with the focus in it, once the editor has arrived.
 */
async function checkPickerBeforeEditor(page, lang) {
  let arrive = () => undefined;
  const held = new Promise((r) => (arrive = r));
  await page.route("**/NoteEditor.js", async (r) => {
    await held;
    await r.continue();
  });
  const D = fromPage(page);
  await openDetail(D);
  await pressOn(D, ".view.detail .primary", LABELS[lang].update);
  await centre(D, ".sheet .note-editor.loading");
  await pressOn(D, ".sheet .compose-row .picker-button");
  await centre(D, ".sheet .pop");
  arrive();
  await centre(D, ".sheet .cm-content");
  await frames(D);
  await frames(D);
  check(
    await D.run(() => {
      const pop = document.querySelector(".sheet .pop");
      return pop !== null && pop.contains(document.activeElement);
    }),
    `${lang}: the picker open, with the focus in it, after the editor arrived`,
  );
  await D.shot(`picker-before-editor-${lang}`);
}

/**
 * Hovers a plan row's "Not today" until its tooltip shows, presses it, and waits for the
 * tooltip to go as its row moves away.
 */
export async function checkTooltipLeavesWithRow(D, lang) {
  const L = LABELS[lang];
  await toList(D);
  const p = await centre(D, ".list .row .row-action", L.notToday, "Not today");
  await D.move(p.x, p.y);
  await centre(D, "[role=tooltip]");
  await D.press(p.x, p.y);
  await eventually(
    () => D.run(() => document.querySelector("[role=tooltip]") === null),
    "the tooltip gone with its row",
    5000,
  );
}

/**
 * Settings › Palette: answers, per swatch, the colours its small window is drawn in (its
 * background, header band and accent) and where its header band is on the page.
 */
export async function swatchColours(D, lang) {
  await toList(D);
  await openSubPage(0)(D, LABELS[lang]);
  await centre(D, ".swatch .swatch-head");
  await frames(D);
  return D.run(() =>
    [...document.querySelectorAll(".swatch")].map((s) => {
      const style = (sel) =>
        getComputedStyle(s.querySelector(sel)).backgroundColor;
      const r = s.querySelector(".swatch-head").getBoundingClientRect();
      return {
        palette: s.getAttribute("data-swatch"),
        window: style(".swatch-window"),
        head: style(".swatch-head"),
        accent: style(".swatch-line.accent"),
        at: { x: r.left + r.width / 2, y: r.top + r.height / 2 },
      };
    }),
  );
}

/** Checks that the six swatches are drawn each in colours of its own, none blank. */
export function checkSwatches(swatches) {
  const blank = (c) =>
    c === "rgba(0, 0, 0, 0)" || c === "transparent" || c === "";
  check(swatches.length === 6, `six swatches, got ${swatches.length}`);
  for (const s of swatches)
    check(
      ![s.window, s.head, s.accent].some(blank),
      `swatch ${s.palette} coloured, got ${JSON.stringify(s)}`,
    );
  const heads = new Set(swatches.map((s) => s.head));
  check(heads.size === 6, `six header colours, got ${[...heads].join(", ")}`);
}

/**
 * Enough tickets that the list runs past the bottom, one planned for today, and people to
 * mention.
 */
function seed(backend) {
  backend.state.mentions = [
    { id: 4, name: "Bob Stone", login: "bstone" },
    { id: 7, name: "Cleo Park", login: "cpark" },
  ];
  backend.state.items = [
    ...backend.state.items,
    ...Array.from({ length: 12 }, (_, i) =>
      ticket(200 + i, "move", { subject: `Backlog task ${i + 1}` }),
    ),
  ];
  backend.state.plan = {
    entries: [planEntry(106)],
    rest: 3,
    waiting: 0,
    longest: [],
    reminders: 0,
  };
}

/** Registers the checks as Chromium scenarios with the runner's `scenario(...)`. */
export async function popupScenarios(scenario, browser) {
  const rows = [];
  for (const lang of ["en", "pl"]) {
    const start = async (page, backend) => {
      seed(backend);
      await page.evaluate((l) => localStorage.setItem("lang", l), lang);
      await page.reload();
      await page.locator('[data-key="101"]').waitFor();
      return fromPage(page);
    };
    const run = (name, body) =>
      scenario(
        browser,
        `${name}-${lang}`,
        { connected: true },
        async (page, backend) => body(await start(page, backend)),
      );
    await run("row-menu-presses", (D) => checkMenuKeepsPresses(D, lang));
    await run("tooltip-leaves-with-row", (D) =>
      checkTooltipLeavesWithRow(D, lang),
    );
    await scenario(
      browser,
      `picker-before-editor-${lang}`,
      { connected: true },
      async (page, backend) => {
        await start(page, backend);
        await checkPickerBeforeEditor(page, lang);
      },
    );
    await run("mention-popup", (D) => checkMentionPopup(D, lang, "chromium"));
    await run("palette-swatches", async (D) =>
      checkSwatches(await swatchColours(D, lang)),
    );
    await run("popups-inside", async (D) => {
      const found = await checkPopups(D, lang, "chromium", true);
      rows.push(...found);
      checkInside(found);
    });
  }
  await writeFile(path.join(shots, "popups-chromium.md"), popupTable(rows));
}
