// SPDX-License-Identifier: MIT
// What the page holds with 1,000 tickets, and what 100 snapshots with a few changed tickets
// leave behind, in Chromium against the stand-in back end: the JS heap and the DOM after a
// forced collection.
import { ticket } from "../e2e/mock-backend.mjs";
import { openListPage } from "./list-page.mjs";

const ROWS = 1000;
const CYCLES = Number(process.env.CYCLES ?? 100);
let cdp;
const { browser, backend, page } = await openListPage(async (page, context) => {
  cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
});

const measure = async () => {
  await page.evaluate(
    () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))),
  );
  for (let i = 0; i < 3; i++) await cdp.send("HeapProfiler.collectGarbage");
  const { metrics } = await cdp.send("Performance.getMetrics");
  const m = Object.fromEntries(metrics.map((x) => [x.name, x.value]));
  return {
    heap: m.JSHeapUsedSize / 2 ** 20,
    nodes: m.Nodes,
    listeners: m.JSEventListeners,
    rows: await page.evaluate(
      () => document.querySelectorAll("[data-key]").length,
    ),
  };
};
const show = (label, x) =>
  console.log(
    `${label}: JS heap ${x.heap.toFixed(2)} MiB, ${x.nodes} DOM nodes, ` +
      `${x.listeners} listeners, ${x.rows} rows`,
  );

const empty = await measure();
show("seed list", empty);
const updatedOn = (i) =>
  new Date(Date.UTC(2026, 11, 1 + (i % 14), 10)).toISOString();
backend.state.items = Array.from({ length: ROWS }, (_, i) =>
  ticket(1 + i, i % 3 === 0 ? "move" : "rest", {
    subject: `Load ticket number ${i} on the staging list`,
    updatedOn: updatedOn(i),
  }),
);
await backend.listening();
backend.emit("snapshot", backend.snapshot());
await page.waitForFunction(
  (n) => document.querySelectorAll("[data-key]").length >= n,
  Math.floor(ROWS / 3),
);
const loaded = await measure();
show(`${ROWS} tickets`, loaded);
for (let c = 1; c <= CYCLES; c++) {
  backend.state.items = backend.state.items.map((t, i) =>
    i % ROWS === (c * 37) % ROWS || i === (c * 37 + 331) % ROWS
      ? {
          ...t,
          updatedOn: new Date(Date.UTC(2026, 11, 15, 11, c)).toISOString(),
        }
      : { ...t },
  );
  backend.emit("snapshot", backend.snapshot());
  await page.evaluate(() => new Promise((r) => setTimeout(r, 30)));
}
const after = await measure();
show(`after ${CYCLES} snapshots`, after);
console.log(
  `growth: JS heap ${(after.heap - loaded.heap).toFixed(2)} MiB, ` +
    `${after.nodes - loaded.nodes} DOM nodes`,
);
if (process.env.HEAP_SNAPSHOT) {
  const chunks = [];
  cdp.on("HeapProfiler.addHeapSnapshotChunk", (e) => chunks.push(e.chunk));
  await cdp.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false });
  const { writeFile } = await import("node:fs/promises");
  await writeFile(process.env.HEAP_SNAPSHOT, chunks.join(""));
}
await browser.close();
await backend.close();
