// SPDX-License-Identifier: MIT
// The program's own window driven through WebKitWebDriver: a normal start refuses the driver;
// with its test option the program hands over the popover's page, signed in to a fake Redmine,
// in both languages at scale 1 and 2, where element rectangles and the window's place are read
// and the window is photographed.
import {
  check,
  eventually,
  openProgram,
  PROGRAM,
  screenPixels,
  skipWithoutTools,
  startDesktop,
  startDriver,
  WebDriver,
  WebKitSuite,
} from "./webkit.mjs";
import { KEY, startFakeEasy8 } from "./fake-easy8.mjs";
import { execFileSync } from "node:child_process";

skipWithoutTools();
const suite = new WebKitSuite();
// The desktop here sets no interface font: GTK's own default names the alias Sans.
const DESKTOP_FONT = execFileSync("fc-match", ["-f", "%{family[0]}", "Sans"], {
  encoding: "utf8",
});
const server = await startFakeEasy8({ redmine: true });

// Started without the option the program shows its window but never lets the driver in.
{
  const desk = await startDesktop();
  try {
    const { base } = await startDriver(desk);
    const session = WebDriver.request(base, "POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary: PROGRAM, args: [] },
        },
      },
    }).then(
      () => "created",
      (e) => `refused: ${e.message}`,
    );
    // The window comes up (something is drawn on the black screen); the driver's request is
    // still unanswered a while later.
    await eventually(
      async () => {
        const s = await screenPixels(desk.display);
        return s && s.px.some((v) => v !== 0);
      },
      "the program's window drawn",
      60000,
    );
    const outcome = await Promise.race([
      session,
      new Promise((r) => setTimeout(() => r("pending"), 15000)),
    ]);
    check(
      outcome !== "created",
      `no session with a normal start, got ${outcome}`,
    );
    suite.passed++;
    console.log("ok   normal-start-refuses-automation");
  } catch (e) {
    suite.failed++;
    console.log(`FAIL normal-start-refuses-automation: ${e.message}`);
  } finally {
    await desk.close();
  }
}

for (const scale of [1, 2]) {
  const desk = await startDesktop({
    scale,
    screen: scale === 1 ? "1280x800x24" : "2560x1600x24",
  });
  try {
    for (const lang of ["en", "pl"]) {
      const app = await suite.scenario(
        `window-${lang}-${scale}`,
        () => openProgram(desk, { lang }),
        async (app) => {
          await app.signIn(server.url, KEY);
          await app.waitFor(`[data-key="${server.issueId}"]`);
          // The popover is 420 × 640 logical pixels wherever the window manager put it.
          const win = await app.wd.windowRect();
          check(
            win.width === 420 && win.height === 640,
            `the window 420 × 640, got ${JSON.stringify(win)}`,
          );
          // The row may move between sections as the plan arrives: read it once it stands.
          const row = await eventually(async () => {
            const r = await app.rects(`[data-key="${server.issueId}"]`);
            return r.length > 0 ? r : null;
          }, "the ticket's row on view");
          check(
            row.length === 1 && row[0].left >= 0 && row[0].right <= 420,
            `the ticket's row inside the window, got ${JSON.stringify(row)}`,
          );
          // The shell's command channel takes the page's POSTs to its own paths only.
          const channel = await app.wd.scriptAsync(async () => {
            const outcome = async (path, init) => {
              try {
                const answer = await fetch(`ipc://localhost/${path}`, init);
                return `answered ${await answer.text()}`;
              } catch {
                return "refused";
              }
            };
            return {
              get: await outcome("call", { method: "GET" }),
              elsewhere: await outcome("nowhere", {
                method: "POST",
                body: "{}",
              }),
              malformed: await outcome("call", { method: "POST", body: "[1]" }),
            };
          });
          check(
            channel.get === "refused" &&
              channel.elsewhere === "refused" &&
              channel.malformed === 'answered {"err":"malformed call"}',
            `the channel refuses what is not a call, got ${JSON.stringify(channel)}`,
          );
          const shown = await app.wd.script(
            () => document.documentElement.lang,
          );
          check(
            shown === lang,
            `the page in the session's language, got ${shown}`,
          );
          const dpr = await app.wd.script(() => devicePixelRatio);
          check(
            dpr === scale,
            `device pixels per CSS pixel ${scale}, got ${dpr}`,
          );
          // The text is set in the desktop's font by the name fontconfig gives it here.
          const family = await app.wd.script(
            () => getComputedStyle(document.body).fontFamily,
          );
          const first = family.split(",")[0].trim().replace(/^"|"$/g, "");
          check(
            first === DESKTOP_FONT,
            `the page's text in the desktop's font ${DESKTOP_FONT}, got ${family}`,
          );
          // Under the pointer the row shows its pin, drawn by its mask. The strips above the
          // list can still arrive and move the row: each try points at where it is now.
          const pin = await eventually(async () => {
            const [now] = await app.rects(`[data-key="${server.issueId}"]`);
            if (!now) return null;
            await app.wd.pointer([
              {
                type: "pointerMove",
                x: Math.round((now.left + now.right) / 2),
                y: Math.round((now.top + now.bottom) / 2),
                duration: 0,
              },
            ]);
            return app.wd.script((key) => {
              const el = document.querySelector(
                `[data-key="${key}"] .pin-icon`,
              );
              if (!el) return null;
              const button = getComputedStyle(el.parentElement);
              const style = getComputedStyle(el);
              const r = el.getBoundingClientRect();
              const mask = style.maskImage || style.webkitMaskImage || "";
              return button.opacity === "1"
                ? { width: r.width, height: r.height, mask }
                : null;
            }, server.issueId);
          }, "the row's pin under the pointer");
          check(
            pin.width === 12 &&
              pin.height === 12 &&
              pin.mask.includes("data:image/svg+xml"),
            `the row's pin drawn 12 × 12 by its mask, got ${JSON.stringify(pin)}`,
          );
          await app.screenshot(`webkit-list-${lang}-${scale}`);
        },
      );
      await app?.close();
    }
  } finally {
    await desk.close();
  }
}

await server.close();
process.exit(suite.finish("webkit window"));
