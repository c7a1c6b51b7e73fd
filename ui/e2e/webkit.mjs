// SPDX-License-Identifier: MIT
// The page in the program's own window: a desktop of the test's own (Xvfb, a private session
// bus, openbox, an unlocked keyring), Debian's WebKitWebDriver starting the real program with
// its test option, and a small WebDriver client over plain HTTP.
//
//   const desk = await startDesktop({ scale: 2 });
//   const app = await openProgram(desk, { lang: "pl" });   // app.wd drives the page
//   await app.click('[data-key="42"]');
//   await app.close(); await desk.close();
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import {
  mkdir,
  mkdtemp,
  readdir,
  readFile,
  readlink,
  rm,
  writeFile,
} from "node:fs/promises";
import net from "node:net";
import zlib from "node:zlib";
import os from "node:os";
import path from "node:path";
import { buildDir, check, eventually, shots } from "./browser.mjs";

export { check, eventually, shots };

/** Exit code that CTest reads as "skipped". */
export const SKIP = 77;
export const DRIVER = process.env.WEBKIT_DRIVER ?? "/usr/bin/WebKitWebDriver";
/** The program's application id: its bus name and the name of its folders. */
export const APP_ID = "pl.dravolt.zqtray";

export const PROGRAM =
  process.env.QO_APP ?? path.join(buildDir, "app", "korvatix-ridi");

/** Ends the script as skipped when a tool of the road is missing. */
export function skipWithoutTools() {
  for (const tool of [DRIVER, PROGRAM, "/usr/bin/Xvfb", "/usr/bin/openbox"])
    if (!existsSync(tool)) {
      console.log(`${tool} missing: skipped`);
      process.exit(SKIP);
    }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A child whose output goes to the desktop's log; `stop()` ends it and waits. */
function child(cmd, args, env, log, options = {}) {
  const p = spawn(cmd, args, {
    env,
    stdio: [options.stdin ?? "ignore", "pipe", "pipe"],
  });
  const done = new Promise((resolve) =>
    p.on("exit", (code, signal) => resolve(code ?? signal)),
  );
  p.on("error", (e) => log.push(`${cmd}: ${e.message}`));
  for (const s of [p.stdout, p.stderr])
    s.setEncoding("utf8").on("data", (t) => {
      if (!options.quiet) log.push(...t.split("\n").filter(Boolean));
      if (log.length > 600) log.splice(0, log.length - 600);
    });
  return {
    process: p,
    done,
    async stop() {
      if (p.exitCode !== null || p.signalCode !== null) return;
      p.kill("SIGTERM");
      const t = setTimeout(() => p.kill("SIGKILL"), 10000);
      await done;
      clearTimeout(t);
    },
  };
}

/** A loopback port that was free a moment ago. */
export async function freePort() {
  const s = net.createServer();
  await new Promise((r) => s.listen(0, "127.0.0.1", r));
  const { port } = s.address();
  await new Promise((r) => s.close(r));
  return port;
}

/**
 * A desktop of its own: Xvfb on a display it picks itself, a session bus that starts no
 * services, openbox, and the login keyring unlocked. `env` is the session for the programs
 * started in it; `log` collects their output. `scale` is the GDK scale of the programs.
 */
export async function startDesktop({ scale = 1, screen = "1280x800x24" } = {}) {
  const dir = await mkdtemp(path.join(os.tmpdir(), "qo-webkit-"));
  const log = [];
  const children = [];
  const close = async () => {
    for (const c of children.reverse()) await c.stop();
    await rm(dir, { recursive: true, force: true });
  };
  try {
    // Xvfb writes the display it took, so parallel tests never race for one.
    const xvfb = spawn(
      "Xvfb",
      ["-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-br"],
      { stdio: ["ignore", "pipe", "pipe"] },
    );
    const xdone = new Promise((resolve) => xvfb.on("exit", resolve));
    children.push({
      stop: async () => {
        if (xvfb.exitCode === null) xvfb.kill("SIGTERM");
        await xdone;
      },
    });
    xvfb.stderr.setEncoding("utf8").on("data", (t) => log.push(t.trim()));
    const display = await new Promise((resolve, reject) => {
      let out = "";
      xvfb.stdout.setEncoding("utf8").on("data", (t) => {
        out += t;
        if (out.includes("\n")) resolve(`:${out.trim()}`);
      });
      void xdone.then(() => reject(new Error(`Xvfb ended: ${log.join("\n")}`)));
    });

    const bus = path.join(dir, "bus");
    await writeFile(
      path.join(dir, "bus.conf"),
      `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" ` +
        `"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n` +
        `<busconfig><type>session</type><listen>unix:path=${bus}</listen>` +
        `<auth>EXTERNAL</auth><policy context="default">` +
        `<allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>` +
        `<allow own="*"/></policy></busconfig>\n`,
    );
    const home = path.join(dir, "home");
    const runtime = path.join(dir, "runtime");
    await mkdir(home, { recursive: true });
    await mkdir(runtime, { recursive: true, mode: 0o700 });
    const env = {
      PATH: process.env.PATH,
      DISPLAY: display,
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${bus}`,
      HOME: home,
      XDG_DATA_HOME: path.join(dir, "data"),
      XDG_CACHE_HOME: path.join(dir, "cache"),
      XDG_STATE_HOME: path.join(dir, "state"),
      XDG_CONFIG_HOME: path.join(dir, "config"),
      XDG_RUNTIME_DIR: runtime,
      NO_AT_BRIDGE: "1",
      LANG: "en_US.UTF-8",
      ...(scale !== 1 ? { GDK_SCALE: String(scale) } : {}),
    };
    children.push(
      child(
        "dbus-daemon",
        ["--nofork", `--config-file=${path.join(dir, "bus.conf")}`],
        env,
        log,
      ),
    );
    await eventually(() => existsSync(bus), "the session bus", 20000);
    children.push(child("openbox", ["--sm-disable"], env, log));
    // The login keyring, made with a password and unlocked, keeps the program's key.
    const keyring = child(
      "gnome-keyring-daemon",
      ["--foreground", "--unlock", "--components=secrets"],
      env,
      log,
      { stdin: "pipe" },
    );
    keyring.process.stdin.on("error", () => undefined);
    keyring.process.stdin.end("qo-test");
    children.push(keyring);
    await eventually(
      () => busHasName(env, "org.freedesktop.secrets"),
      "the keyring on the bus",
      20000,
    );
    await eventually(
      () => busHasName(env, "org.freedesktop.secrets") && windowManager(env),
      "the window manager",
      20000,
    );
    return {
      dir,
      display,
      env,
      log,
      scale,
      children,
      /** Starts a helper in the session (`extra` added to its environment); it ends with the desktop. */
      run(cmd, args, options = {}, extra = {}) {
        const c = child(cmd, args, { ...env, ...extra }, log, options);
        children.push(c);
        return c;
      },
      close,
    };
  } catch (e) {
    await close();
    throw new Error(`${e.message}\n${log.join("\n")}`, { cause: e });
  }
}

/** Runs a short command in the session; answers {code, out}. */
export function runIn(env, cmd, args, input) {
  return new Promise((resolve) => {
    const p = spawn(cmd, args, { env, stdio: ["pipe", "pipe", "pipe"] });
    let out = "";
    p.stdout.setEncoding("utf8").on("data", (t) => (out += t));
    p.stderr.setEncoding("utf8").on("data", (t) => (out += t));
    p.on("error", () => resolve({ code: -1, out }));
    p.on("exit", (code) => resolve({ code, out }));
    p.stdin.on("error", () => undefined);
    p.stdin.end(input ?? "");
  });
}

/**
 * xdotool in the session: the X server's own pointer and keyboard. Answers its output; fails
 * on a non-zero exit.
 */
export async function xdotool(desk, ...args) {
  const { code, out } = await runIn(desk.env, "xdotool", args.map(String));
  check(code === 0, `xdotool ${args.join(" ")}: ${out}`);
  return out.trim();
}

/**
 * The screen as the X server has it (xwd of the root window): {width, height, px} with px
 * 0xRRGGBB numbers, or null.
 */
export async function screenPixels(display) {
  const data = await new Promise((resolve) => {
    const p = spawn("xwd", ["-root", "-silent", "-display", display], {
      stdio: ["ignore", "pipe", "ignore"],
    });
    const parts = [];
    p.stdout.on("data", (b) => parts.push(b));
    p.on("error", () => resolve(null));
    p.on("exit", (code) => resolve(code === 0 ? Buffer.concat(parts) : null));
  });
  if (!data || data.length < 100) return null;
  const be = (field) => data.readUInt32BE(field * 4);
  const [header, width, height, order, bpp, bpl, ncolors] = [
    be(0),
    be(4),
    be(5),
    be(7),
    be(11),
    be(12),
    be(19),
  ];
  const step = bpp / 8;
  if ((bpp !== 24 && bpp !== 32) || bpl < width * step) return null;
  const off = header + ncolors * 12;
  if (data.length < off + bpl * height) return null;
  const px = new Uint32Array(width * height);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const i = off + y * bpl + x * step;
      px[y * width + x] =
        order === 0
          ? data[i] | (data[i + 1] << 8) | (data[i + 2] << 16)
          : step === 4
            ? (data[i + 1] << 16) | (data[i + 2] << 8) | data[i + 3]
            : (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    }
  return { width, height, px };
}

/** Writes `rect` ({x, y, width, height} in screen pixels) of a screen as a PNG file. */
export async function writePng(screen, rect, file) {
  const { x, y, width, height } = rect;
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let r = 0; r < height; r++) {
    const row = r * (width * 3 + 1);
    for (let c = 0; c < width; c++) {
      const sx = x + c;
      const sy = y + r;
      const v =
        sx >= 0 && sy >= 0 && sx < screen.width && sy < screen.height
          ? screen.px[sy * screen.width + sx]
          : 0;
      raw[row + 1 + c * 3] = (v >> 16) & 255;
      raw[row + 2 + c * 3] = (v >> 8) & 255;
      raw[row + 3 + c * 3] = v & 255;
    }
  }
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(type, 4, "latin1");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), body])), 0);
    return Buffer.concat([head, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 2; // truecolour
  await writeFile(
    file,
    Buffer.concat([
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      chunk("IHDR", ihdr),
      chunk("IDAT", zlib.deflateSync(raw)),
      chunk("IEND", Buffer.alloc(0)),
    ]),
  );
}

async function busHasName(env, name) {
  const { code, out } = await runIn(env, "dbus-send", [
    "--session",
    "--print-reply",
    "--dest=org.freedesktop.DBus",
    "/org/freedesktop/DBus",
    "org.freedesktop.DBus.NameHasOwner",
    `string:${name}`,
  ]);
  return code === 0 && out.includes("boolean true");
}

async function windowManager(env) {
  const { out } = await runIn(env, "xprop", [
    "-root",
    "_NET_SUPPORTING_WM_CHECK",
  ]);
  return out.includes("window id");
}

/** One call of the session bus itself with a text argument; answers dbus-send's output. */
async function busCall(env, method, arg) {
  const { out } = await runIn(env, "dbus-send", [
    "--session",
    "--print-reply",
    "--dest=org.freedesktop.DBus",
    "/org/freedesktop/DBus",
    `org.freedesktop.DBus.${method}`,
    `string:${arg}`,
  ]);
  return out;
}

/** Whether a program holds the application's name on the desktop's session bus. */
async function ownsAppName(env) {
  return /boolean true/.test(await busCall(env, "NameHasOwner", APP_ID));
}

/** The process that holds the application's name on the desktop's session bus, or null. */
async function appNameOwner(env) {
  const owner = /string "([^"]+)"/.exec(
    await busCall(env, "GetNameOwner", APP_ID),
  );
  if (!owner) return null;
  const pid = /uint32 (\d+)/.exec(
    await busCall(env, "GetConnectionUnixProcessID", owner[1]),
  );
  return pid ? Number(pid[1]) : null;
}

/** A WebDriver session over plain HTTP; every command answers its `value` or throws. */
export class WebDriver {
  constructor(base, session) {
    this.base = base;
    this.session = session;
  }

  static async request(base, method, route, body) {
    const response = await fetch(`${base}${route}`, {
      method,
      headers: { "Content-Type": "application/json" },
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
    });
    const text = await response.text();
    const parsed = text ? JSON.parse(text) : {};
    if (!response.ok || parsed.value?.error)
      throw new Error(
        `${method} ${route}: ${parsed.value?.error ?? response.status} ${parsed.value?.message ?? ""}`,
      );
    return parsed.value;
  }

  cmd(method, route, body) {
    return WebDriver.request(
      this.base,
      method,
      `/session/${this.session}${route}`,
      body,
    );
  }

  /** Runs `fn` (a function or its source) in the page with `args`; answers its value. */
  script(fn, ...args) {
    const body =
      typeof fn === "function" ? `return (${fn})(...arguments);` : fn;
    return this.cmd("POST", "/execute/sync", { script: body, args });
  }

  /** Awaits the promise `fn` answers in the page. */
  scriptAsync(fn, ...args) {
    const body = `const done = arguments[arguments.length - 1];
      Promise.resolve((${fn})(...Array.from(arguments).slice(0, -1)))
        .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ err: String(e) }));`;
    return this.cmd("POST", "/execute/async", { script: body, args }).then(
      (r) => {
        if (r && "err" in r) throw new Error(r.err);
        return r?.ok;
      },
    );
  }

  async find(css) {
    const v = await this.cmd("POST", "/element", {
      using: "css selector",
      value: css,
    });
    return Object.values(v)[0];
  }

  /** The element's rectangle {x, y, width, height} in the page's CSS pixels. */
  rect(element) {
    return this.cmd("GET", `/element/${element}/rect`);
  }

  click(element) {
    return this.cmd("POST", `/element/${element}/click`, {});
  }

  /** A chain of pointer actions (the WebDriver "pointer" source, mouse). */
  pointer(actions) {
    return this.cmd("POST", "/actions", {
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions,
        },
      ],
    });
  }

  /** A turn of the mouse wheel over (x, y) of the page, `dy` CSS pixels down. */
  wheel(x, y, dy) {
    return this.cmd("POST", "/actions", {
      actions: [
        {
          type: "wheel",
          id: "wheel",
          actions: [
            {
              type: "scroll",
              x: Math.round(x),
              y: Math.round(y),
              deltaX: 0,
              deltaY: dy,
              duration: 0,
            },
          ],
        },
      ],
    });
  }

  /** Keys typed as a person types them; `\uE009` is Control, `\uE00C` Escape. */
  keys(text) {
    const down = [...text].map((value) => ({ type: "keyDown", value }));
    const up = [...text].reverse().map((value) => ({ type: "keyUp", value }));
    return this.cmd("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: [...down, ...up] }],
    });
  }

  /** The PNG of the view, as the driver draws it. */
  async screenshot(file) {
    const data = await this.cmd("GET", "/screenshot");
    await writeFile(file, Buffer.from(data, "base64"));
  }

  /** The window's rectangle {x, y, width, height} on the screen, in logical pixels. */
  windowRect() {
    return this.cmd("GET", "/window/rect");
  }
}

/** Whether the process `pid` listens on the TCP `port` (it, not another test's driver). */
async function listensOn(pid, port) {
  const hex = `:${port.toString(16).toUpperCase().padStart(4, "0")}`;
  const inodes = new Set();
  for (const table of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    const text = await readFile(table, "utf8").catch(() => "");
    for (const line of text.split("\n").slice(1)) {
      const f = line.trim().split(/\s+/);
      if (f[1]?.endsWith(hex) && f[3] === "0A") inodes.add(f[9]);
    }
  }
  const fds = await readdir(`/proc/${pid}/fd`).catch(() => []);
  for (const fd of fds) {
    const link = await readlink(`/proc/${pid}/fd/${fd}`).catch(() => "");
    const m = /^socket:\[(\d+)\]$/.exec(link);
    if (m && inodes.has(m[1])) return true;
  }
  return false;
}

/**
 * WebKitWebDriver on a free loopback port, with `extra` in its environment (the program it
 * starts inherits it); another port when a parallel test took the first.
 */
export async function startDriver(desk, extra = {}) {
  for (let attempt = 0; ; attempt++) {
    const port = await freePort();
    const driver = desk.run(
      DRIVER,
      [`--port=${port}`, "--host=127.0.0.1"],
      {},
      extra,
    );
    const up = await eventually(
      async () =>
        driver.process.exitCode !== null ||
        (await listensOn(driver.process.pid, port)),
      "WebKitWebDriver listening",
      20000,
    ).then(() => driver.process.exitCode === null);
    if (up) return { driver, base: `http://127.0.0.1:${port}`, port };
    if (attempt >= 4) throw new Error("WebKitWebDriver did not start");
  }
}

/** The language and the folders under `home` of a program in the session's language `lang`. */
export function programEnv(home, lang = "en") {
  return {
    LANG: lang === "pl" ? "pl_PL.UTF-8" : "en_US.UTF-8",
    LANGUAGE: lang,
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_STATE_HOME: path.join(home, "state"),
    XDG_CONFIG_HOME: path.join(home, "config"),
  };
}

/**
 * The real program in the desktop, started by WebKitWebDriver with its test option; answers a
 * `Program`. `lang` ("en" or "pl") is the session's language; each program has folders of its
 * own under `home` (a fresh one unless given: the `home` of an earlier program starts it again
 * on that one's files).
 */
export async function openProgram(desk, { lang = "en", env = {}, home } = {}) {
  const own = home ?? (await mkdtemp(path.join(desk.dir, "program-")));
  const { driver, base } = await startDriver(desk, {
    ...programEnv(own, lang),
    ...env,
  });
  const created = await WebDriver.request(base, "POST", "/session", {
    capabilities: {
      alwaysMatch: {
        "webkitgtk:browserOptions": {
          binary: PROGRAM,
          args: ["--automation"],
        },
      },
    },
  });
  const wd = new WebDriver(base, created.sessionId);
  const app = new Program(desk, wd, driver, own);
  await eventually(
    () =>
      wd
        .script(() => document.readyState === "complete" && !!document.body)
        .catch(() => false),
    "the page loaded",
    30000,
  );
  return app;
}

/** What a scenario does with the program's window; `wd` is the raw session. */
export class Program {
  constructor(desk, wd, driver, home) {
    this.desk = desk;
    this.wd = wd;
    this.driver = driver;
    /** The program's folders: data, cache, state and config. */
    this.home = home;
  }

  /** The program's log as written so far. */
  log() {
    return readFile(
      path.join(this.home, "state", APP_ID, "logs", "Korvatix Ridi.log"),
      "utf8",
    ).catch(() => "");
  }

  /** A command of the back end, from the page as the page calls it; answers its value. */
  invoke(name, args = {}) {
    return this.wd.scriptAsync(
      async (n, a) => {
        const answer = await fetch("ipc://localhost/call", {
          method: "POST",
          body: JSON.stringify({ cmd: n, args: a }),
        });
        const reply = JSON.parse(await answer.text());
        if ("err" in reply) throw new Error(JSON.stringify(reply.err));
        return reply.ok;
      },
      name,
      args,
    );
  }

  /** Signs in to `url` with `key` as the Connect screen does; the list then fills. */
  async signIn(url, key) {
    await this.invoke("set_api_key", { url, key });
  }

  /** Waits for an element shown on `css` (and, when given, holding `text`); answers its id. */
  waitFor(css, { text, timeoutMs = 20000 } = {}) {
    return eventually(
      () =>
        this.wd
          .script(
            (c, t) => {
              const hit = [...document.querySelectorAll(c)].find(
                (e) =>
                  e.getClientRects().length > 0 &&
                  (t === null || (e.textContent ?? "").includes(t)),
              );
              return hit ?? null;
            },
            css,
            text ?? null,
          )
          .catch(() => null),
      `${css}${text ? ` with "${text}"` : ""} on view`,
      timeoutMs,
    );
  }

  /** Waits until no element on `css` is shown. */
  waitGone(css, timeoutMs = 20000) {
    return eventually(
      () =>
        this.wd
          .script(
            (c) =>
              ![...document.querySelectorAll(c)].some(
                (e) => e.getClientRects().length > 0,
              ),
            css,
          )
          .catch(() => false),
      `${css} gone`,
      timeoutMs,
    );
  }

  /**
   * A click as a person makes it: the pointer to the element's centre, pressed, released. An
   * element the page drew again between finding it and the click is found again: the click
   * goes to what is on screen then.
   */
  async click(css, options) {
    for (let tries = 1; ; tries++) {
      const el = await this.waitFor(css, options);
      const id = Object.values(el)[0];
      try {
        await this.wd.click(id);
        return id;
      } catch (e) {
        if (tries >= 5 || !/stale element/i.test(String(e?.message ?? e)))
          throw e;
      }
    }
  }

  /** A pointer click at a point of the page, in its CSS pixels. */
  clickAt(x, y) {
    return this.wd.pointer([
      { type: "pointerMove", x: Math.round(x), y: Math.round(y), duration: 0 },
      { type: "pointerDown", button: 0 },
      { type: "pointerUp", button: 0 },
    ]);
  }

  /** The bounding rectangles of the elements on `css`, in the page's CSS pixels. */
  rects(css) {
    return this.wd.script(
      (c) =>
        [...document.querySelectorAll(c)]
          .filter((e) => e.getClientRects().length > 0)
          .map((e) => {
            const r = e.getBoundingClientRect();
            return {
              left: r.left,
              top: r.top,
              right: r.right,
              bottom: r.bottom,
            };
          }),
      css,
    );
  }

  /** The window's rectangle on the screen in the screen's pixels {x, y, width, height}. */
  async windowPixels() {
    const r = await this.wd.windowRect();
    const s = this.desk.scale;
    return { x: r.x * s, y: r.y * s, width: r.width * s, height: r.height * s };
  }

  /**
   * Saves the window as the screen shows it, at the desktop's scale, as <name>.png in the
   * screenshot folder; answers the path.
   */
  async screenshot(name) {
    await mkdir(shots, { recursive: true });
    const file = path.join(shots, `${name}.png`);
    const screen = await screenPixels(this.desk.display);
    if (!screen) throw new Error("no screenshot of the display");
    await writePng(screen, await this.windowPixels(), file);
    return file;
  }

  /**
   * Ends the session (and with it the program) and the driver, and waits until the program has
   * left the session bus: one started before that would only hand its start to this one.
   */
  async close() {
    await this.wd.cmd("DELETE", "").catch(() => undefined);
    await this.driver.stop();
    // The driver does not always end the program it started: then it gets SIGTERM, as a
    // desktop's log-out sends it.
    const left = (ms) =>
      eventually(
        async () => !(await ownsAppName(this.desk.env)),
        "the program left the session bus",
        ms,
      );
    await left(10000).catch(async () => {
      const pid = await appNameOwner(this.desk.env);
      if (pid) process.kill(pid, "SIGTERM");
      await left(60000);
    });
  }
}

/**
 * Runs named scenarios one after another, keeping a screenshot of each failure; `finish()`
 * answers the exit code.
 */
export class WebKitSuite {
  passed = 0;
  failed = 0;

  async scenario(name, open, body) {
    let app = null;
    try {
      app = await open();
      await body(app);
      this.passed++;
      console.log(`ok   ${name}`);
    } catch (e) {
      this.failed++;
      console.log(
        `FAIL ${name}: ${e instanceof Error ? (e.stack ?? e.message).split("\n").slice(0, 4).join(" | ") : String(e)}`,
      );
      if (app) await app.screenshot(`${name}-failed`).catch(() => undefined);
    }
    return app;
  }

  finish(label) {
    console.log(`screenshots: ${shots}`);
    console.log(`${label}: ${this.passed} passed, ${this.failed} failed`);
    return this.failed === 0 ? 0 : 1;
  }
}

export { sleep };
