// SPDX-License-Identifier: MIT
// How long the list takes from a `snapshot` event with 1,000 new tickets to the rows on screen
// drawn, in Chromium against the stand-in back end: the moment the last of those rows' text is
// painted, as the browser's element timing reports it. Beside each round, the floor: the same
// rows' markup, as the list holds it once every row is in place, put on the page at once in a
// list box of its own, to those rows on screen painted. Judges the median of the rounds' ratios
// to their floors; the time itself is printed beside it against its old mark.
import { ticket } from "../e2e/mock-backend.mjs";
import { openListPage } from "./list-page.mjs";
import { atMost, shown } from "./target.mjs";

const ROWS = 1000;
const ROUNDS = Number(process.env.ROUNDS ?? 13);
// The list's drawing over its floor, at most: the list draws what is on screen no later than
// the browser draws the same rows put on the page at once. Measured at x0.45-0.66 (a median of
// the rounds) on a busy machine, where single rounds ranged x0.2-1.9.
const RATIO_LIMIT = 1;
const { browser, backend, page } = await openListPage(async (page) => {
  await page.addInitScript(() => {
    // The clock starts when the page receives the event.
    const add = EventSource.prototype.addEventListener;
    EventSource.prototype.addEventListener = function (name, fn, options) {
      if (name !== "snapshot") return add.call(this, name, fn, options);
      const timed = (e) => {
        window.__arrived = performance.now();
        fn(e);
      };
      return add.call(this, name, timed, options);
    };
    // Each row's subject is timed when it is painted, keyed by its ticket.
    window.__painted = new Map();
    new PerformanceObserver((list) => {
      for (const e of list.getEntries())
        window.__painted.set(e.identifier, e.renderTime || e.loadTime);
    }).observe({ type: "element", buffered: true });
    const mark = (node) => {
      if (node.nodeType !== 1) return;
      for (const row of [node, ...node.querySelectorAll("[data-key]")]) {
        const subject = row.dataset?.key && row.querySelector(".subject");
        if (subject) subject.setAttribute("elementtiming", row.dataset.key);
      }
    };
    new MutationObserver((changes) => {
      for (const c of changes) for (const n of c.addedNodes) mark(n);
    }).observe(document, { childList: true, subtree: true });
  });
});

const onScreen = [];
const allRows = [];
const floors = [];
const ratios = [];
for (let round = 0; round < ROUNDS; round++) {
  const base = 10000 + round * ROWS;
  backend.state.items = Array.from({ length: ROWS }, (_, i) =>
    ticket(base + i, "move", { subject: `Load ${i}` }),
  );
  await page.evaluate(
    ({ first, rows }) => {
      window.__arrived = null;
      window.__drawn = new Promise((resolve) => {
        let screen = null;
        // The new rows within the list's box, once the first is in place and no slot for rows
        // not drawn yet is on screen; null until then.
        const rowsOnScreen = () => {
          if (!document.querySelector(`[data-key="${first}"]`)) return null;
          const list = document.querySelector(".list").getBoundingClientRect();
          const within = (el) => {
            const r = el.getBoundingClientRect();
            return r.bottom > list.top && r.top < list.bottom;
          };
          if ([...document.querySelectorAll(".row-slot")].some(within))
            return null;
          return [...document.querySelectorAll("[data-key]")]
            .filter(within)
            .map((el) => el.dataset.key);
        };
        const tick = () => {
          screen ??= rowsOnScreen();
          const painted = (screen ?? []).map((k) => window.__painted.get(k));
          if (screen && painted.every((t) => t !== undefined)) {
            const drawn = Math.max(...painted) - window.__arrived;
            if (document.querySelectorAll("[data-key]").length >= rows)
              // A frame's callback after the last change runs once that frame is drawn.
              return requestAnimationFrame(() =>
                setTimeout(() =>
                  resolve([drawn, performance.now() - window.__arrived]),
                ),
              );
          }
          requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      });
    },
    { first: base, rows: ROWS },
  );
  await backend.listening();
  backend.emit("snapshot", backend.snapshot());
  const [screen, all] = await page.evaluate(() => window.__drawn);
  const floor = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const list = document.querySelector(".list");
        const markup = list.innerHTML;
        const stand = list.cloneNode(false);
        window.__painted = new Map();
        const start = performance.now();
        list.replaceWith(stand);
        stand.innerHTML = markup;
        const box = stand.getBoundingClientRect();
        const keys = [...stand.querySelectorAll("[data-key]")]
          .filter((el) => {
            const r = el.getBoundingClientRect();
            return r.bottom > box.top && r.top < box.bottom;
          })
          .map((el) => el.dataset.key);
        const tick = () => {
          const painted = keys.map((k) => window.__painted.get(k));
          if (!painted.every((t) => t !== undefined))
            return requestAnimationFrame(tick);
          // The page's own list goes back for the next round.
          stand.replaceWith(list);
          resolve(Math.max(...painted) - start);
        };
        requestAnimationFrame(tick);
      }),
  );
  // The first round warms the page's code up.
  if (round > 0) {
    onScreen.push(screen);
    allRows.push(all);
    floors.push(floor);
    ratios.push(screen / floor);
  }
}
await browser.close();
await backend.close();

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const screen = median(onScreen);
const all = median(allRows);
const floor = median(floors);
const ratio = median(ratios);
console.log(
  `list, ${ROWS} tickets: snapshot event to the rows on screen drawn ${screen.toFixed(1)} ms ` +
    `(rounds ${onScreen.map((x) => x.toFixed(0)).join(" ")}); ` +
    `every row in place ${all.toFixed(1)} ms`,
);
console.log(
  `the floor, the rows' markup put on the page at once to those on screen drawn: ` +
    `${floor.toFixed(1)} ms (rounds ${floors.map((x) => x.toFixed(0)).join(" ")}); ` +
    `the list over its floor x${ratio.toFixed(2)} ` +
    `(rounds ${ratios.map((x) => x.toFixed(2)).join(" ")}); against 50 ms: ` +
    `${screen.toFixed(1)} ms`,
);
atMost(
  "ui list render",
  `snapshot event to the rows on screen drawn, ${ROWS} tickets, over its floor`,
  ratio,
  RATIO_LIMIT,
  "x",
);
shown(
  "ui list render",
  `snapshot event to the rows on screen drawn, ${ROWS} tickets`,
  screen,
  50,
  "ms",
);
