// SPDX-License-Identifier: MIT
// The real back end for browser tests: `korvatix-ridi --headless --bridge 127.0.0.1:0` in a
// fresh home folder, its public-holiday service a dead loopback address, its loopback bridge,
// and the seeded test Redmine it talks to.
//
//   const { server, suite, browser, app } = await openRealTest();  // app.url opens the page
//   await signIn(app, server.url, server.user("carol").key);
//   await app.stop();
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp, readFile, readdir, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import {
  buildDir,
  chromiumPath,
  eventually,
  openBrowser,
  Suite,
} from "./browser.mjs";

/** Exit code that CTest reads as "skipped". */
export const SKIP = 77;

/** Where nothing listens: the program's public-holiday service, so no test goes out. */
export const DEAD_SERVICE = "http://127.0.0.1:9/";

/**
 * The opening of every test with the real program: skipped (exit 77) without Chromium or the
 * page's packages; then the test Redmine, a suite, the browser and the program, headless.
 */
export async function openRealTest() {
  const skip = (why) => {
    console.log(`${why}: skipped`);
    process.exit(SKIP);
  };
  if (!existsSync(chromiumPath)) skip(`${chromiumPath} missing`);
  const ui = path.resolve(import.meta.dirname, "..");
  if (!existsSync(path.join(ui, "node_modules", "playwright-core")))
    skip("the page's packages are missing (scripts/ui-build)");
  const server = await redmineServer();
  const suite = new Suite();
  const browser = await openBrowser();
  let app;
  try {
    app = await startRealBackend();
  } catch (e) {
    await browser.close();
    throw e;
  }
  return { server, suite, browser, app };
}

/** Signs the program in to `url` with `key` as the page's Connect does; throws when refused. */
export async function signIn(app, url, key) {
  const { status, body } = await app.invoke("set_api_key", { url, key });
  if (status !== 200)
    throw new Error(
      `signing in to ${url} failed: ${status} ${JSON.stringify(body)}`,
    );
  return body;
}

/** The test Redmine's env file: KEY=VALUE lines, `#` lines are comments. */
export async function redmineServer(
  file = process.env.QO_REDMINE_ENV ??
    path.join(buildDir, "redmine", "server.env"),
) {
  let text;
  try {
    text = await readFile(file, "utf8");
  } catch {
    throw new Error(`no test Redmine: ${file} is missing`);
  }
  const values = new Map();
  for (const line of text.split("\n")) {
    const m = /^([A-Z0-9_]+)=(.*)$/.exec(line.trim());
    if (m) values.set(m[1], m[2]);
  }
  const value = (key) => {
    const v = values.get(key);
    if (v === undefined) throw new Error(`${file} has no ${key}`);
    return v;
  };
  return {
    url: value("REDMINE_URL"),
    value,
    /** A seeded user: {id, login, password, key}. */
    user(login) {
      const p = `REDMINE_${login.toUpperCase()}_`;
      return {
        id: Number(value(`${p}ID`)),
        login: value(`${p}LOGIN`),
        password: value(`${p}PASSWORD`),
        key: value(`${p}KEY`),
      };
    },
    /** The id of a seeded ticket by its name, e.g. issue("RICH"). */
    issue: (name) => Number(value(`REDMINE_ISSUE_${name}_ID`)),
    /** A request to the Redmine REST API with a user's key; answers {status, body}. */
    async api(key, method, route, body) {
      const response = await fetch(`${value("REDMINE_URL")}${route}`, {
        method,
        headers: {
          "X-Redmine-API-Key": key,
          "Content-Type": "application/json",
          Accept: "application/json",
        },
        ...(body === undefined ? {} : { body: JSON.stringify(body) }),
      });
      const t = await response.text();
      return { status: response.status, body: t ? JSON.parse(t) : null };
    },
  };
}

function withoutDesktop(env) {
  const out = { ...env };
  delete out.DISPLAY;
  delete out.WAYLAND_DISPLAY;
  return out;
}

/**
 * Starts the program headless with its bridge on a free loopback port. Answers
 * {url, origin, token, home, log, invoke, findFile, stop}; `url` opens the page. A `home` of an
 * earlier run stopped with `stop({ keepHome: true })` starts the program again on its files.
 */
export async function startRealBackend({
  binary = process.env.QO_APP ?? path.join(buildDir, "app", "korvatix-ridi"),
  env = {},
  timeoutMs = 30000,
  home: earlier,
} = {}) {
  const home = earlier ?? (await mkdtemp(path.join(os.tmpdir(), "qo-page-")));
  const args = [
    "--headless",
    "--bridge",
    "127.0.0.1:0",
    "--holiday-service",
    DEAD_SERVICE,
  ];
  const child = spawn(binary, args, {
    env: withoutDesktop({
      ...process.env,
      LANG: "en_US.UTF-8",
      HOME: home,
      XDG_DATA_HOME: path.join(home, "data"),
      XDG_CACHE_HOME: path.join(home, "cache"),
      XDG_STATE_HOME: path.join(home, "state"),
      XDG_CONFIG_HOME: path.join(home, "config"),
      ...env,
    }),
    stdio: ["ignore", "pipe", "pipe"],
  });
  const log = [];
  let exited = null;
  const exit = new Promise((resolve) =>
    child.on("exit", (code, signal) => {
      exited = code ?? 128;
      resolve(code ?? (signal === "SIGTERM" ? 0 : 128));
    }),
  );
  const bridge = new Promise((resolve, reject) => {
    let buffer = "";
    const take = (chunk) => {
      buffer += chunk;
      let nl;
      while ((nl = buffer.indexOf("\n")) >= 0) {
        const line = buffer.slice(0, nl);
        buffer = buffer.slice(nl + 1);
        log.push(line);
        if (log.length > 400) log.shift();
        const m = /^bridge (http:\/\/127\.0\.0\.1:\d+)\/ token (\S+)/.exec(
          line,
        );
        if (m) resolve({ origin: m[1], token: m[2] });
      }
    };
    child.stdout.setEncoding("utf8").on("data", take);
    child.stderr.setEncoding("utf8").on("data", take);
    child.on("error", reject);
    void exit.then((code) =>
      reject(
        new Error(`${binary} ended with ${code} before its bridge was up`),
      ),
    );
    setTimeout(
      () => reject(new Error(`${binary} gave no bridge line in time`)),
      timeoutMs,
    );
  });

  const stop = async ({ keepHome = false } = {}) => {
    if (exited === null) {
      child.kill("SIGTERM");
      const killer = setTimeout(() => child.kill("SIGKILL"), 20000);
      await exit;
      clearTimeout(killer);
    }
    if (!keepHome) await rm(home, { recursive: true, force: true });
    return exited;
  };

  let origin;
  let token;
  try {
    ({ origin, token } = await bridge);
  } catch (e) {
    await stop();
    throw e;
  }

  return {
    origin,
    token,
    url: `${origin}/?token=${token}`,
    home,
    log,
    /** A command through the bridge: {status, body}, the body parsed as JSON. */
    async invoke(name, args = {}) {
      const response = await fetch(`${origin}/invoke/${name}`, {
        method: "POST",
        headers: {
          "Content-Type": "application/json",
          "X-Bridge-Token": token,
        },
        body: JSON.stringify(args),
      });
      const text = await response.text();
      let body = text;
      try {
        body = JSON.parse(text);
      } catch {
        // kept as text
      }
      return { status: response.status, body };
    },
    /** The path of the first file called `name` under the home folder, or null. */
    async findFile(name) {
      const walk = async (dir) => {
        const entries = await readdir(dir, { withFileTypes: true }).catch(
          () => [],
        );
        for (const e of entries) {
          const p = path.join(dir, e.name);
          if (e.isFile() && e.name === name) return p;
          if (e.isDirectory()) {
            const found = await walk(p);
            if (found) return found;
          }
        }
        return null;
      };
      return walk(home);
    },
    /** SIGTERM, the wait for the end, the home folder removed unless kept; the exit code. */
    stop,
  };
}

/**
 * Lets a test hand the page an event that only the desktop makes (the popover shown after an
 * absence): every event stream the page opens is remembered, and `deliverEvent` plays the event
 * into them as if the back end had sent it.
 */
export async function tapEvents(context) {
  await context.addInitScript(() => {
    const Real = window.EventSource;
    const sources = [];
    window.__qoEventSources = sources;
    window.EventSource = class extends Real {
      constructor(...args) {
        super(...args);
        sources.push(this);
      }
    };
  });
}

export async function deliverEvent(page, name, payload) {
  await page.evaluate(
    ([n, data]) => {
      for (const s of window.__qoEventSources ?? [])
        s.dispatchEvent(new MessageEvent(n, { data }));
    },
    [name, JSON.stringify(payload)],
  );
}

/**
 * Hides the page as the popover's hiding does, which hands the page's store to the back end;
 * waits until the back end's copy (ui-tray.json) satisfies `accept` and answers it.
 */
export async function hidePage(
  page,
  app,
  accept,
  what = "the page's store saved",
) {
  await page.evaluate(() => {
    Object.defineProperty(document, "visibilityState", {
      value: "hidden",
      configurable: true,
    });
    document.dispatchEvent(new Event("visibilitychange"));
  });
  const file = await eventually(
    () => app.findFile("ui-tray.json"),
    "ui-tray.json written",
  );
  return eventually(async () => {
    const kept = JSON.parse((await readFile(file, "utf8")) || "{}");
    return accept(kept) ? kept : null;
  }, what);
}

/** Waits until the back end's snapshot satisfies `accept`; answers it, or fails naming `what`. */
export async function snapshotWhen(app, accept, what, timeoutMs = 120000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const { status, body } = await app.invoke("get_snapshot");
    const snap = typeof body === "string" ? JSON.parse(body) : body;
    if (status === 200 && accept(snap)) return snap;
    if (Date.now() > end)
      throw new Error(
        `no snapshot ${what} in time: ${JSON.stringify(snap?.state)}`,
      );
    await new Promise((r) => setTimeout(r, 250));
  }
}

/** Waits until the back end's snapshot is past `needsKey` and has tickets; answers it. */
export function connected(app, timeoutMs = 120000) {
  return snapshotWhen(
    app,
    (snap) => snap?.state?.kind !== "needsKey" && snap.items?.length > 0,
    "with tickets",
    timeoutMs,
  );
}
