// SPDX-License-Identifier: MIT
// A file chooser the page opens over the program's own window: Days off, From a calendar,
// Choose file. While GTK's chooser is up the popover stays shown; when a file is chosen, or the
// chooser is cancelled, the popover has the focus again and the page shows the outcome. In both
// languages at scale 1 and 2.
//
// A WebDriver session never lets a page open a chooser (it answers every one itself), so the
// driven program only signs in, picks the calendar and measures where the page puts its
// buttons; the same program is then started again normally on those files, and the X server's
// own pointer and keyboard go through the same steps.
import { mkdir, readdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import {
  check,
  eventually,
  openProgram,
  PROGRAM,
  programEnv,
  runIn,
  screenPixels,
  shots,
  skipWithoutTools,
  startDesktop,
  WebKitSuite,
  writePng,
  xdotool,
} from "./webkit.mjs";
import { KEY, startFakeEasy8 } from "./fake-easy8.mjs";

skipWithoutTools();
await mkdir(shots, { recursive: true });
const suite = new WebKitSuite();
const server = await startFakeEasy8({ redmine: true });

const LABELS = {
  en: { settings: "Settings" },
  pl: { settings: "Ustawienia" },
};

/** The visible windows of the process `pid` named `name` (a regular expression), as X ids. */
async function windowsNamed(desk, pid, name) {
  const { out } = await runIn(desk.env, "xdotool", [
    "search",
    "--all",
    "--onlyvisible",
    "--pid",
    pid,
    "--name",
    name,
  ]);
  return out.split("\n").filter(Boolean);
}

/** The window that has the focus, as an X id, or "". */
async function focused(desk) {
  const { code, out } = await runIn(desk.env, "xdotool", ["getwindowfocus"]);
  return code === 0 ? out.trim() : "";
}

/** Whether window `id` is a dialog for window `owner`. */
async function isDialogOf(desk, id, owner) {
  const { out } = await runIn(desk.env, "xprop", [
    "-id",
    id,
    "_NET_WM_WINDOW_TYPE",
    "WM_TRANSIENT_FOR",
  ]);
  const transient = /window id # (0x[0-9a-f]+)/.exec(out);
  return (
    out.includes("_NET_WM_WINDOW_TYPE_DIALOG") &&
    transient !== null &&
    Number(transient[1]) === Number(owner)
  );
}

/** The pixels of `rect` of a screen, as one string. */
function pixelsOf(screen, rect) {
  const rows = [];
  for (let y = rect.y; y < rect.y + rect.height; y++)
    rows.push(
      Buffer.from(
        screen.px.slice(
          y * screen.width + rect.x,
          y * screen.width + rect.x + rect.width,
        ).buffer,
      ),
    );
  return Buffer.concat(rows).toString("base64");
}

/**
 * The screen once two pictures in a row agree on `rect` (nothing moves there), with `rect`
 * kept as <name>.png.
 */
async function settledShot(desk, rect, name, drawn = () => true) {
  let last = null;
  let now = null;
  await eventually(
    async () => {
      const s = await screenPixels(desk.display);
      if (!s) return false;
      now = { screen: s, key: pixelsOf(s, rect) };
      const same = last !== null && last.key === now.key;
      last = now;
      return same && drawn(s);
    },
    `the screen settled for ${name}`,
    60000,
  );
  await writePng(now.screen, rect, path.join(shots, `${name}.png`));
  return now.screen;
}

/** Whether any file under `dir` holds `text`. */
async function someFileHolds(dir, text) {
  const entries = await readdir(dir, {
    recursive: true,
    withFileTypes: true,
  }).catch(() => []);
  for (const e of entries) {
    if (!e.isFile()) continue;
    const body = await readFile(
      path.join(e.parentPath ?? e.path, e.name),
      "utf8",
    ).catch(() => "");
    if (body.includes(text)) return true;
  }
  return false;
}

function ics(year) {
  const day = (m, d) =>
    `${year}${String(m).padStart(2, "0")}${String(d).padStart(2, "0")}`;
  const event = (m, d, what) =>
    `BEGIN:VEVENT\r\nUID:${day(m, d)}@test\r\nDTSTART;VALUE=DATE:${day(m, d)}\r\nSUMMARY:${what}\r\nEND:VEVENT\r\n`;
  return (
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" +
    event(12, 24, "Eve") +
    event(12, 25, "Christmas") +
    event(12, 26, "Boxing Day") +
    "END:VCALENDAR\r\n"
  );
}

for (const [scale, lang] of [
  [1, "en"],
  [1, "pl"],
  [2, "en"],
  [2, "pl"],
]) {
  const desk = await startDesktop({
    scale,
    screen: scale === 1 ? "1280x800x24" : "2560x1600x24",
  });
  const name = (what) => `webkit-chooser-${what}-${lang}-${scale}`;
  const L = LABELS[lang];
  let home = null;
  let spots = null;
  // Signed in, the calendar picked, the buttons measured in the page's CSS pixels.
  const driven = await suite.scenario(
    name("measure"),
    () => openProgram(desk, { lang }),
    async (app) => {
      home = app.home;
      await app.signIn(server.url, KEY);
      await app.waitFor(`[data-key="${server.issueId}"]`);
      await app.invoke("set_calendar_choice", { choice: "days" });
      const centre = (r) => ({
        x: (r.left + r.right) / 2,
        y: (r.top + r.bottom) / 2,
      });
      const settingsCss = `.list-screen .head button[aria-label="${L.settings}"]`;
      const [settings] = await app.rects(settingsCss);
      await app.click(settingsCss);
      const rowCss = '.view.settings .sub-row[data-page="daysOff"]';
      await app.waitFor(rowCss);
      const [row] = await app.rects(rowCss);
      await app.click(rowCss);
      await app.waitFor('input[type="file"]');
      const [input] = await app.rects('input[type="file"]');
      const [status] = await app.rects(".view.settings .setting .setting-text");
      // The input's own button is at its start; the calendar's state is said under the first
      // row's label, above the input.
      spots = {
        settings: centre(settings),
        daysOff: centre(row),
        choose: { x: input.left + 12, y: (input.top + input.bottom) / 2 },
        status: {
          x: status.left,
          y: status.top,
          width: status.right - status.left,
          height: input.top - status.top,
        },
      };
    },
  );
  await driven?.close();

  if (spots) {
    const calendar = path.join(desk.dir, "holidays.ics");
    await writeFile(calendar, ics(new Date().getFullYear()));
    let program = null;
    await suite.scenario(
      name("choose"),
      async () => {
        program = desk.run(PROGRAM, [], {}, programEnv(home, lang));
        return null;
      },
      async () => {
        const pid = program.process.pid;
        // Without a notification area the window shows at start.
        const [popover] = await eventually(
          async () => {
            const w = await windowsNamed(desk, pid, "^Korvatix Ridi$");
            return w.length === 1 ? w : null;
          },
          "the popover shown",
          60000,
        );
        const geometry = await xdotool(
          desk,
          "getwindowgeometry",
          "--shell",
          popover,
        );
        const g = Object.fromEntries(
          geometry
            .split("\n")
            .map((l) => l.split("="))
            .map(([k, v]) => [k, Number(v)]),
        );
        const rect = { x: g.X, y: g.Y, width: g.WIDTH, height: g.HEIGHT };
        check(
          rect.width === 420 * scale && rect.height === 640 * scale,
          `the popover 420 × 640 at the scale, got ${JSON.stringify(rect)}`,
        );
        const whole = { x: 0, y: 0, width: 1280 * scale, height: 800 * scale };
        const press = async ({ x, y }) => {
          await xdotool(
            desk,
            "mousemove",
            Math.round(rect.x + x * scale),
            Math.round(rect.y + y * scale),
          );
          await xdotool(desk, "click", 1);
        };
        press.away = () =>
          xdotool(
            desk,
            "mousemove",
            rect.x + rect.width / 2,
            rect.y + rect.height - 10,
          );
        // The page drawn: its text gives the window many colours.
        await settledShot(desk, rect, name("list"), (s) => {
          const colours = new Set();
          for (let y = rect.y; y < rect.y + rect.height; y += 2)
            for (let x = rect.x; x < rect.x + rect.width; x += 2)
              colours.add(s.px[y * s.width + x]);
          return colours.size > 50;
        });
        await press(spots.settings);
        await settledShot(desk, rect, name("settings"));
        await press(spots.daysOff);
        // The state line's pixels on the screen.
        const status = {
          x: Math.round(rect.x + spots.status.x * scale),
          y: Math.round(rect.y + spots.status.y * scale),
          width: Math.round(spots.status.width * scale),
          height: Math.round(spots.status.height * scale),
        };
        await xdotool(
          desk,
          "mousemove",
          Math.round(rect.x + spots.choose.x * scale),
          Math.round(rect.y + spots.choose.y * scale),
        );
        const before = pixelsOf(
          await settledShot(desk, rect, name("days-off")),
          status,
        );

        /** Opens the chooser from the page; answers its X id once it has the focus. */
        const openChooser = async (what) => {
          await press(spots.choose);
          const chooser = await eventually(
            async () => {
              const f = await focused(desk);
              return f && f !== popover && (await isDialogOf(desk, f, popover))
                ? f
                : null;
            },
            "the chooser up with the focus",
            30000,
          );
          // The chooser drawn whole: the focus it took has reached the program long since.
          await settledShot(desk, whole, name(`${what}-up`));
          check(
            (await windowsNamed(desk, pid, "^Korvatix Ridi$")).includes(
              popover,
            ),
            "the popover still shown while the chooser is up",
          );
          return chooser;
        };
        /** Waits until the chooser has gone and the popover has the focus again. */
        const popoverBack = async (chooser) => {
          await eventually(
            async () => !(await windowsNamed(desk, pid, ".")).includes(chooser),
            "the chooser gone",
            30000,
          );
          await eventually(
            async () =>
              (await windowsNamed(desk, pid, "^Korvatix Ridi$")).includes(
                popover,
              ) && (await focused(desk)) === popover,
            "the popover shown with the focus",
            30000,
          );
          // The pointer off the input, whose tooltip would hide the page.
          await press.away();
        };

        // Cancelled: the popover comes back as it was.
        let chooser = await openChooser("cancel");
        await xdotool(desk, "key", "Escape");
        await popoverBack(chooser);
        const cancelled = await settledShot(desk, rect, name("cancelled"));
        check(
          pixelsOf(cancelled, status) === before,
          "the calendar's state unchanged by a cancelled chooser",
        );
        check(
          !(await someFileHolds(path.join(home, "data"), "holidays.ics")),
          "no calendar kept from a cancelled chooser",
        );

        // A file chosen by its path: the page shows the calendar taken.
        chooser = await openChooser("chosen");
        await xdotool(desk, "key", "ctrl+l");
        await xdotool(desk, "type", "--delay", 30, calendar);
        await settledShot(desk, whole, name("typed"));
        await xdotool(desk, "key", "Return");
        await popoverBack(chooser);
        await eventually(
          () => someFileHolds(path.join(home, "data"), "holidays.ics"),
          "the calendar kept",
          30000,
        );
        await eventually(async () => {
          const s = await settledShot(desk, rect, name("chosen"));
          return pixelsOf(s, status) !== before ? s : null;
        }, "the page shows the calendar taken");
      },
    );
    await program?.stop();
  }
  await desk.close();
}

await server.close();
process.exit(suite.finish("webkit chooser"));
