// SPDX-License-Identifier: MIT
// The widget is moved by its header in the program's own window, with the X server's own
// pointer (the window manager moves the window): a press and drag on the header moves it, a
// press on a header button does not, a double click toggles maximising. At scale 1 and 2.
import {
  check,
  eventually,
  openProgram,
  PROGRAM,
  programEnv,
  runIn,
  skipWithoutTools,
  startDesktop,
  WebKitSuite,
  xdotool,
} from "./webkit.mjs";
import { KEY, startFakeEasy8 } from "./fake-easy8.mjs";

skipWithoutTools();
const suite = new WebKitSuite();
const server = await startFakeEasy8({ redmine: true });

for (const scale of [1, 2]) {
  const desk = await startDesktop({
    scale,
    screen: scale === 1 ? "1280x800x24" : "2560x1600x24",
  });
  const app = await suite.scenario(
    `widget-drag-${scale}`,
    () => openProgram(desk),
    async (app) => {
      await app.signIn(server.url, KEY);
      await app.waitFor(`[data-key="${server.issueId}"]`);
      await app.invoke("set_widget", { on: true });
      await app.waitFor('header.head[data-drag="deep"]');
      await app.screenshot(`webkit-widget-${scale}`);

      // Screen pixels of a point of the page.
      const win0 = await app.wd.windowRect();
      const at = (x, y) => [
        Math.round((win0.x + x) * scale),
        Math.round((win0.y + y) * scale),
      ];
      const [grip] = await app.rects("header.head h1");
      const [gx, gy] = at(grip.left + 4, (grip.top + grip.bottom) / 2);

      // A press and drag on the header: the window follows the pointer.
      await xdotool(desk, "mousemove", gx, gy);
      await xdotool(desk, "mousedown", 1);
      for (let step = 1; step <= 5; step++)
        await xdotool(desk, "mousemove", gx + step * 30, gy + step * 20);
      await xdotool(desk, "mouseup", 1);
      const moved = await eventually(async () => {
        const r = await app.wd.windowRect();
        return r.x !== win0.x || r.y !== win0.y ? r : null;
      }, "the window moved");
      const dx = (moved.x - win0.x) * scale;
      const dy = (moved.y - win0.y) * scale;
      check(
        Math.abs(dx - 150) <= 2 * scale && Math.abs(dy - 100) <= 2 * scale,
        `moved by the pointer's 150, 100 pixels, got ${dx}, ${dy}`,
      );

      // A press on a header button (Refresh) leaves the window where it is.
      const button = (await app.rects("header.head button"))[1];
      const bx = Math.round(
        (moved.x + (button.left + button.right) / 2) * scale,
      );
      const by = Math.round(
        (moved.y + (button.top + button.bottom) / 2) * scale,
      );
      await xdotool(desk, "mousemove", bx, by);
      await xdotool(desk, "mousedown", 1);
      await xdotool(desk, "mousemove", bx + 60, by + 60);
      await xdotool(desk, "mouseup", 1);
      const still = await app.wd.windowRect();
      check(
        still.x === moved.x && still.y === moved.y,
        `a button's press moves nothing, got ${JSON.stringify(still)}`,
      );

      // A double click on the header maximises the window, another one restores it.
      const [mx, my] = [
        Math.round((moved.x + grip.left + 4) * scale),
        Math.round((moved.y + (grip.top + grip.bottom) / 2) * scale),
      ];
      await xdotool(desk, "mousemove", mx, my);
      await xdotool(desk, "click", "--repeat", 2, "--delay", 60, 1);
      const big = await eventually(async () => {
        const r = await app.wd.windowRect();
        return r.width > 420 ? r : null;
      }, "the window maximised");
      await app.screenshot(`webkit-widget-maximised-${scale}`);
      const [t2] = await app.rects("header.head h1");
      const [ux, uy] = [
        Math.round((big.x + t2.left + 4) * scale),
        Math.round((big.y + (t2.top + t2.bottom) / 2) * scale),
      ];
      await app.wd.script(() => {
        window.__presses = [];
        document.addEventListener(
          "mousedown",
          (e) => window.__presses.push([e.detail, e.target.tagName]),
          true,
        );
      });
      await xdotool(desk, "mousemove", ux, uy);
      await xdotool(desk, "click", "--repeat", 2, "--delay", 60, 1);
      await eventually(async () => {
        const r = await app.wd.windowRect();
        return r.width === 420 && r.height === 640;
      }, "the window restored").catch(async (e) => {
        const presses = await app.wd.script(() => window.__presses);
        throw new Error(
          `${e.message}: presses ${JSON.stringify(presses)} at ${ux},${uy}`,
          { cause: e },
        );
      });

      // Hidden by Escape and opened again by a second launch: the widget comes back where the
      // user moved it, not where the program last put it.
      const before = await app.wd.windowRect();
      await xdotool(desk, "key", "Escape");
      await eventually(
        () => app.wd.script(() => document.visibilityState === "hidden"),
        "the widget hidden",
      );
      const again = await runIn(
        { ...desk.env, ...programEnv(app.home) },
        PROGRAM,
        [],
      );
      check(again.code === 0, `a second launch: ${again.out}`);
      await eventually(
        () => app.wd.script(() => document.visibilityState === "visible"),
        "the widget shown again",
      );
      // The window manager keeps a window it maps wholly on the screen.
      const screenHeight = await app.wd.script(() => screen.height);
      const want = {
        x: before.x,
        y: Math.min(before.y, screenHeight - before.height),
      };
      const back = await app.wd.windowRect();
      check(
        back.x === want.x && back.y === want.y,
        `shown again at ${JSON.stringify(want)}, got ${JSON.stringify(back)}`,
      );
    },
  );
  await app?.close();
  await desk.close();
}

await server.close();
process.exit(suite.finish("webkit drag"));
