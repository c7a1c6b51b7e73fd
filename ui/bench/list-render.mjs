// SPDX-License-Identifier: MIT
// How long the list takes from a `snapshot` event with 1,000 tickets to the list drawn, in
// Chromium against the stand-in back end. Prints the median of several rounds; target: the
// rows on screen drawn within 50 ms.
import { ticket } from "../e2e/mock-backend.mjs";
import { openListPage } from "./list-page.mjs";
import { atMost } from "./target.mjs";

const ROWS = 1000;
const ROUNDS = Number(process.env.ROUNDS ?? 7);
const { browser, backend, page } = await openListPage(async (page) => {
  // The clock starts when the page receives the event.
  await page.addInitScript(() => {
    const add = EventSource.prototype.addEventListener;
    EventSource.prototype.addEventListener = function (name, fn, options) {
      if (name !== "snapshot") return add.call(this, name, fn, options);
      const timed = (e) => {
        window.__arrived = performance.now();
        fn(e);
      };
      return add.call(this, name, timed, options);
    };
  });
});

const firstFrame = [];
const allRows = [];
for (let round = 0; round < ROUNDS; round++) {
  const base = 10000 + round * ROWS;
  backend.state.items = Array.from({ length: ROWS }, (_, i) =>
    ticket(base + i, "move", { subject: `Load ${i}` }),
  );
  await page.evaluate(
    ({ first, rows }) => {
      window.__arrived = null;
      window.__drawn = new Promise((resolve) => {
        let top = null;
        // A frame's callback after the change runs once that frame's layout and paint are done.
        const drawnAfter = (set) =>
          requestAnimationFrame(() =>
            setTimeout(() => set(performance.now() - window.__arrived)),
          );
        const tick = () => {
          if (top === null && document.querySelector(`[data-key="${first}"]`)) {
            top = -1;
            drawnAfter((ms) => (top = ms));
          }
          if (top > 0 && document.querySelectorAll("[data-key]").length >= rows)
            drawnAfter((ms) => resolve([top, ms]));
          else requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      });
    },
    { first: base, rows: ROWS },
  );
  await backend.listening();
  backend.emit("snapshot", backend.snapshot());
  const [top, all] = await page.evaluate(() => window.__drawn);
  // The first round warms the page's code up.
  if (round > 0) {
    firstFrame.push(top);
    allRows.push(all);
  }
}
await browser.close();
await backend.close();

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const per100 = (ms) => ((ms / ROWS) * 100).toFixed(2);
const top = median(firstFrame);
const all = median(allRows);
console.log(
  `list, ${ROWS} tickets: snapshot event to the list drawn ${top.toFixed(1)} ms ` +
    `(${per100(top)} ms per 100 rows); every row in place ${all.toFixed(1)} ms ` +
    `(${per100(all)} ms per 100 rows)`,
);
atMost(
  "ui list render",
  `snapshot event to the rows on screen drawn, ${ROWS} tickets`,
  top,
  50,
  "ms",
);
