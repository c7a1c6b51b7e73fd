// SPDX-License-Identifier: MIT
// The built page in headless Chromium at the popover's size, against the stand-in back end,
// with the list shown; `prepare` runs on the page before it loads.
import { chromium } from "playwright-core";
import path from "node:path";
import { startBackend } from "../e2e/mock-backend.mjs";

export async function openListPage(prepare = async () => {}) {
  const dist = path.resolve(import.meta.dirname, "..", "dist");
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking"],
  });
  const backend = await startBackend(dist, { connected: true });
  const context = await browser.newContext({
    viewport: { width: 420, height: 640 },
  });
  const page = await context.newPage();
  await prepare(page, context);
  await page.goto(backend.url);
  await page.getByText("Printer on the second floor").waitFor();
  return { browser, backend, context, page };
}
