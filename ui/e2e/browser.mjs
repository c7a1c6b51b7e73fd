// SPDX-License-Identifier: MIT
// What every browser test of the page shares: Debian's Chromium, the screenshot folder, checks
// and scenarios that count their outcome and keep a screenshot of a failure. Playwright is
// loaded only when a browser opens, so that a test can first see whether it is installed.
import { mkdir } from "node:fs/promises";
import path from "node:path";

const ui = path.resolve(import.meta.dirname, "..");

/** The C++ build folder: the screenshots go beside it, the program comes from it. */
export const buildDir = path.resolve(
  ui,
  "..",
  process.env.BUILD_DIR ?? "build",
);
export const shots =
  process.env.UI_SHOTS ?? path.join(buildDir, "ui-screenshots");
export const chromiumPath = process.env.CHROMIUM ?? "/usr/bin/chromium";

const FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
  "--disable-quic",
];

/** The popover's size and the page's language as the tests see them. */
export const CONTEXT = {
  viewport: { width: 420, height: 640 },
  locale: "en-US",
};

export function check(cond, what) {
  if (!cond) throw new Error(`expected: ${what}`);
}

/** Waits until `probe` answers a truthy value; answers it, or fails naming `what`. */
export async function eventually(probe, what, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`expected in time: ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

export async function openBrowser() {
  await mkdir(shots, { recursive: true });
  const { chromium } = await import("playwright-core");
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: FLAGS,
  });
}

export async function sectionHeads(page) {
  return page.$$eval(".section-head", (els) =>
    els.map((e) => (e.firstChild?.textContent ?? "").trim()),
  );
}

/** Runs scenarios one after another and keeps the tally. */
export class Suite {
  passed = 0;
  failed = 0;

  /**
   * Runs `body(page, context)` in a fresh browser context opened at `url`. Page errors fail
   * the scenario; a failure leaves `<name>-failed.png`. `init(context)` runs before the page
   * opens; `keep` leaves the context open for the caller; `options` adds to the context's.
   */
  async scenario(browser, name, { url, init, keep = false, options }, body) {
    const context = await browser.newContext({ ...CONTEXT, ...options });
    if (init) await init(context);
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    try {
      await page.goto(url);
      await body(page, context);
      check(errors.length === 0, `no page errors, got ${errors.join("; ")}`);
      this.passed++;
      console.log(`ok   ${name}`);
    } catch (e) {
      this.failed++;
      console.log(
        `FAIL ${name}: ${e instanceof Error ? e.message.split("\n").slice(0, 3).join(" | ") : String(e)}`,
      );
      if (!page.isClosed())
        await page
          .screenshot({ path: path.join(shots, `${name}-failed.png`) })
          .catch(() => undefined);
    } finally {
      if (!keep) await context.close();
    }
    return context;
  }

  /** Prints the tally and answers the exit code. */
  finish(label) {
    console.log(`screenshots: ${shots}`);
    console.log(`${label}: ${this.passed} passed, ${this.failed} failed`);
    return this.failed === 0 ? 0 : 1;
  }
}
