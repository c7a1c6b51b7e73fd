// SPDX-License-Identifier: MIT
// Shortcuts in the Linux window: WebKitGTK's user agent may claim macOS, and the page must still
// write Ctrl+… everywhere.
import path from "node:path";
import { check, shots } from "./browser.mjs";
import { planEntry } from "./mock-backend.mjs";

/** The user agent WebKitGTK sends on Linux when it claims macOS for sites' sake. */
export const WEBKITGTK_USER_AGENT =
  "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15";

/** No Mac key symbol anywhere in what the page shows or holds as a tooltip. */
async function noMacKeys(page, where) {
  const found = await page.evaluate(() => {
    const marks = /[⌘⇧⌥⌫↵]/;
    const texts = [document.body.innerText];
    for (const e of document.querySelectorAll("[data-tip]"))
      texts.push(e.getAttribute("data-tip"));
    return texts.filter((t) => marks.test(t ?? ""));
  });
  check(
    found.length === 0,
    `no Mac keys on ${where}, got ${found.join(" | ")}`,
  );
}

export async function keyScenarios(scenario, browser) {
  for (const lang of ["en", "pl"])
    await scenario(
      browser,
      `linux-keys-${lang}`,
      { connected: true, context: { userAgent: WEBKITGTK_USER_AGENT } },
      async (page, backend) => {
        await page.evaluate((l) => localStorage.setItem("lang", l), lang);
        backend.state.plan = {
          entries: [planEntry(106)],
          rest: 0,
          waiting: 0,
          longest: [],
          reminders: 0,
        };
        await page.reload();
        await page.locator('[data-key="101"]').waitFor();
        // The plan's row may come a moment after the list's.
        await page
          .locator('[data-tip*="\t(Ctrl+Backspace)"]')
          .first()
          .waitFor();
        check(
          (await page.locator('[data-tip*="\t(Ctrl+Backspace)"]').count()) ===
            1,
          "Not today ends its tooltip with (Ctrl+Backspace)",
        );
        await page.locator('[data-tip*="\t(Ctrl+Backspace)"]').click();
        await page.locator(".toast kbd", { hasText: "Ctrl+Z" }).waitFor();
        await noMacKeys(page, "the list");

        await page.locator('[data-key="101"]').click();
        await page.locator('[data-tip$="(Ctrl+L)"]').waitFor();
        await page.locator('[data-tip$="(Ctrl+Shift+C)"]').waitFor();
        await page.locator('[data-tip="Ctrl+C"]').waitFor();
        await noMacKeys(page, "the detail");

        await page
          .getByRole("button", {
            name: lang === "en" ? "Update" : "Aktualizuj",
            exact: true,
          })
          .click();
        await page.locator(".sheet kbd", { hasText: "Ctrl+Enter" }).waitFor();
        await page.locator('.note-toolbar [data-tip$="(Ctrl+B)"]').waitFor();
        await noMacKeys(page, "the update sheet");
        await page.screenshot({
          path: path.join(shots, `linux-keys-${lang}.png`),
        });
      },
    );
}
