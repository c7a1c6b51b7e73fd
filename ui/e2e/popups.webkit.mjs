// SPDX-License-Identifier: MIT
// The pop-ups in the program's own window, in both languages at scale 1 and 2: every menu,
// picker and tooltip opened near each edge lies wholly inside the 420 × 640 window (the table
// goes to popups-webkit.md beside the screenshots); a press in a row's reminder menu opens no
// ticket; a tooltip goes once its row moves away; the update sheet's mention pop-up lies beside
// the line being typed and Escape closes it alone; each palette swatch is drawn, on the screen,
// in its own colours.
import { writeFile } from "node:fs/promises";
import path from "node:path";
import {
  checkInside,
  checkMentionPopup,
  checkMenuKeepsPresses,
  checkPopups,
  checkSwatches,
  checkTooltipLeavesWithRow,
  fromProgram,
  popupTable,
  swatchColours,
} from "./popups.mjs";
import {
  check,
  openProgram,
  screenPixels,
  shots,
  skipWithoutTools,
  startDesktop,
  WebKitSuite,
} from "./webkit.mjs";
import { KEY, startFakeEasy8 } from "./fake-easy8.mjs";

skipWithoutTools();
const suite = new WebKitSuite();
const server = await startFakeEasy8({ more: 16 });
const rows = [];

/** The colour the screen shows at a point of the page, as "rgb(r, g, b)". */
async function shownAt(app, { x, y }) {
  const win = await app.wd.windowRect();
  const s = app.desk.scale;
  const screen = await screenPixels(app.desk.display);
  check(screen !== null, "a picture of the screen");
  const v =
    screen.px[
      Math.round((win.y + y) * s) * screen.width + Math.round((win.x + x) * s)
    ];
  return `rgb(${(v >> 16) & 255}, ${(v >> 8) & 255}, ${v & 255})`;
}

// A desktop of its own for each program: one still ending never meets the next.
for (const scale of [1, 2]) {
  for (const lang of ["en", "pl"]) {
    const desk = await startDesktop({
      scale,
      screen: scale === 1 ? "1280x800x24" : "2560x1600x24",
    });
    try {
      const name = (what) => `${what}-${lang}-${scale}`;
      const app = await suite.scenario(
        name("webkit-popups"),
        () => openProgram(desk, { lang }),
        async (app) => {
          await app.signIn(server.url, KEY);
          await app.waitFor(`[data-key="${server.issueId}"]`);
          const D = fromProgram(app);
          await checkMenuKeepsPresses(D, lang);
          await checkTooltipLeavesWithRow(D, lang);
          await checkMentionPopup(D, lang, `webkit-${scale}`);

          const swatches = await swatchColours(D, lang);
          checkSwatches(swatches);
          await app.screenshot(name("webkit-palette"));
          for (const s of swatches) {
            const shown = await shownAt(app, s.at);
            check(
              shown === s.head,
              `swatch ${s.palette} drawn in ${s.head} on the screen, got ${shown}`,
            );
          }

          const found = await checkPopups(D, lang, `webkit-${scale}`);
          rows.push(
            ...found.map((r) => ({ ...r, lang: `${r.lang} ×${scale}` })),
          );
          checkInside(found);
        },
      );
      await app?.close();
    } finally {
      await desk.close();
    }
  }
}

await writeFile(path.join(shots, "popups-webkit.md"), popupTable(rows));
await server.close();
process.exit(suite.finish("webkit pop-ups"));
