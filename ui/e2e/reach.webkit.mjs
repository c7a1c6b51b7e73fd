// SPDX-License-Identifier: MIT
// Every screen in the program's own window, in both languages: the X mouse wheel over the
// scrolling area brings its last control wholly into view and on top at its centre, so a person
// can reach everything a screen holds at the popover's size.
import {
  check,
  eventually,
  openProgram,
  runIn,
  skipWithoutTools,
  startDesktop,
  WebKitSuite,
} from "./webkit.mjs";
import { KEY, startFakeEasy8 } from "./fake-easy8.mjs";
import { CONTROLS, LABELS, longNote, reachOf } from "./reach.mjs";

skipWithoutTools();
const suite = new WebKitSuite();
const server = await startFakeEasy8({
  redmine: true,
  more: 24,
  description: Array.from(
    { length: 30 },
    (_, i) => `Step ${i + 1}: paper jams again.`,
  ).join("\n\n"),
});

/**
 * Where the last shown control of `region` stands: its centre, whether it is in view and on top
 * there, the scroll position of its nearest scrolling ancestor and a point over that ancestor.
 */
function lastControl(app, region) {
  // The page runs the text of the script: the shared test goes along with it.
  const find = (r, selector) => {
    const root = [...document.querySelectorAll(r)].find(
      (e) => e.getClientRects().length > 0,
    );
    if (!root) return null;
    const e = [...root.querySelectorAll(selector)]
      .filter(
        (c) =>
          !c.disabled &&
          c.getClientRects().length > 0 &&
          getComputedStyle(c).visibility !== "hidden",
      )
      .at(-1);
    if (!e) return null;
    const { reached } = reachOf(e);
    let s = e.parentElement;
    while (s && s !== document.body) {
      const o = getComputedStyle(s).overflowY;
      if ((o === "auto" || o === "scroll") && s.scrollHeight > s.clientHeight)
        break;
      s = s.parentElement;
    }
    const area = (s ?? document.scrollingElement).getBoundingClientRect();
    return {
      reached,
      name: (e.getAttribute("aria-label") ?? e.textContent ?? e.tagName)
        .trim()
        .slice(0, 40),
      scrollTop: s && s !== document.body ? s.scrollTop : scrollY,
      wheel: {
        x: (Math.max(area.left, 0) + Math.min(area.right, innerWidth)) / 2,
        y: (Math.max(area.top, 0) + Math.min(area.bottom, innerHeight)) / 2,
      },
    };
  };
  return app.wd.script(
    `const reachOf = ${reachOf}; return (${find})(...arguments);`,
    region,
    CONTROLS,
  );
}

/**
 * Turns the X wheel over `region`'s scrolling area, one notch at a time and each time waiting
 * for the area to move, until the last control is reached; answers its name.
 */
async function wheelToLastControl(app, region) {
  await app.waitFor(region);
  const win = await app.wd.windowRect();
  const s = app.desk.scale;
  let at = await lastControl(app, region);
  check(at !== null, `${region} has a control`);
  for (let turn = 0; turn < 60 && !at.reached; turn++) {
    const before = at.scrollTop;
    await runIn(app.desk.env, "xdotool", [
      "mousemove",
      String(Math.round((win.x + at.wheel.x) * s)),
      String(Math.round((win.y + at.wheel.y) * s)),
      "click",
      "5",
    ]);
    at = await eventually(
      async () => {
        const now = await lastControl(app, region);
        return now !== null && (now.reached || now.scrollTop !== before)
          ? now
          : null;
      },
      `the wheel moves ${region} (last control "${at.name}")`,
      5000,
    );
  }
  check(at.reached, `the wheel brings "${at.name}" of ${region} into reach`);
  return at.name;
}

/** Clicks the shown button whose text is `text`. */
async function clickButton(app, text) {
  const el = await app.waitFor("button", { text });
  await app.wd.click(Object.values(el)[0]);
}

/** The screens, each as: name, how to open it from the list, the region to reach through. */
function screens(L, subPages) {
  const settings = (app) => app.click(`button[aria-label="${L.settings}"]`);
  const detail = async (app) => {
    await app.click(`[data-key="${server.issueId}"]`);
    await app.waitFor(".detail-body", { text: "Step 30" });
  };
  return [
    ["list", async () => undefined, ".list"],
    ["detail", detail, ".detail-body"],
    [
      "update sheet",
      async (app) => {
        await app.wd.script(
          (key, note) =>
            localStorage.setItem(key, JSON.stringify({ note, time: "" })),
          `reply-draft-${server.issueId}`,
          longNote,
        );
        await detail(app);
        await clickButton(app, L.update);
        // the editor comes in late and makes the sheet taller: reach it once it holds the draft
        await app.waitFor('[data-testid="note-editor"]', { text: "line 30" });
      },
      '[data-testid="update-sheet"] .sheet',
    ],
    [
      "new ticket",
      (app) => app.click(`button[aria-label="${L.newTicket}"]`),
      ".view.create",
    ],
    ["settings", settings, ".view.settings"],
    ...subPages.map((p) => [
      `settings ${p}`,
      async (app) => {
        await settings(app);
        await app.click(`.setting.sub-row[data-page="${p}"]`);
        await app.waitFor(`.view.settings[data-page="${p}"]`);
      },
      ".view.settings",
    ]),
  ];
}

const desk = await startDesktop();
for (const lang of ["en", "pl"]) {
  const app = await suite.scenario(
    `webkit-reach-${lang}`,
    () => openProgram(desk, { lang }),
    async (app) => {
      await app.signIn(server.url, KEY);
      await app.waitFor(`[data-key="${server.issueId}"]`);
      await app.click(`button[aria-label="${LABELS[lang].settings}"]`);
      await app.waitFor(".setting.sub-row");
      const subPages = await app.wd.script(() =>
        [...document.querySelectorAll(".setting.sub-row")].map(
          (e) => e.dataset.page,
        ),
      );
      check(subPages.length > 0, "settings lists its pages");
      const failed = [];
      for (const [name, open, region] of screens(LABELS[lang], subPages)) {
        await app.wd.cmd("POST", "/refresh", {});
        await app.waitFor(`[data-key="${server.issueId}"]`);
        const shot = `webkit-reach-${lang}-${name.replace(/ /g, "-")}`;
        try {
          await open(app);
          await wheelToLastControl(app, region);
          await app.screenshot(shot);
        } catch (e) {
          failed.push(`${name}: ${String(e).split("\n")[0]}`);
          await app.screenshot(`${shot}-failed`).catch(() => undefined);
        }
      }
      check(failed.length === 0, `every screen reached: ${failed.join(" | ")}`);
    },
  );
  await app?.close();
}
await desk.close();
await server.close();
process.exit(suite.finish("webkit reach"));
