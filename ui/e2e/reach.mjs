// SPDX-License-Identifier: MIT
// Every screen at the popover's size, in both languages: the wheel brings its last control into
// view and a pointer click at that spot lands on it. Clicks go to screen coordinates, never
// through the locator, so a region that the browser could only scroll by script fails here.
import path from "node:path";
import { check, shots } from "./browser.mjs";
import { ticket } from "./mock-backend.mjs";

export const CONTROLS =
  'button, input:not([type="hidden"]), select, textarea, a[href], [role="switch"]';

export const LABELS = {
  en: { settings: "Settings", newTicket: "New ticket", update: "Update" },
  pl: {
    settings: "Ustawienia",
    newTicket: "Nowe zgłoszenie",
    update: "Aktualizuj",
  },
};

/**
 * In the page, self-contained: the centre of `e`, and whether it is wholly in view and on top
 * at that centre.
 */
export function reachOf(e) {
  const r = e.getBoundingClientRect();
  const x = r.left + r.width / 2;
  const y = r.top + r.height / 2;
  const hit = document.elementFromPoint(x, y);
  const onTop =
    hit !== null &&
    (e.contains(hit) || hit.closest("label")?.contains(e) === true);
  const inView =
    r.top >= 0 &&
    r.bottom <= innerHeight &&
    r.left >= 0 &&
    r.right <= innerWidth;
  return { x, y, reached: onTop && inView };
}

/**
 * Wheels over `region` until its last enabled control is wholly in view and on top at its
 * centre, then clicks it there (after a screenshot to `shotPath`, when given). Answers the
 * control's text for the messages.
 */
export async function wheelToLastControl(page, region, shotPath = null) {
  await region.waitFor();
  const control = await region.evaluateHandle((root, selector) => {
    const shown = [...root.querySelectorAll(selector)].filter(
      (e) =>
        !e.disabled &&
        e.getClientRects().length > 0 &&
        getComputedStyle(e).visibility !== "hidden",
    );
    return shown.at(-1) ?? null;
  }, CONTROLS);
  const name = await control.evaluate((e) =>
    e
      ? (e.getAttribute("aria-label") ?? e.textContent ?? e.tagName).trim()
      : null,
  );
  check(name !== null, "the screen has a control");
  for (let turn = 0; turn < 40; turn++) {
    const at = await control.evaluate(reachOf);
    if (at.reached) {
      if (shotPath) await page.screenshot({ path: shotPath });
      await page.mouse.click(at.x, at.y);
      return name;
    }
    const box = await region.boundingBox();
    const view = page.viewportSize();
    const top = Math.max(box.y, 0);
    const bottom = Math.min(box.y + box.height, view.height);
    await page.mouse.move(view.width / 2, (top + bottom) / 2);
    await page.mouse.wheel(0, 200);
    await page.waitForTimeout(50);
  }
  throw new Error(`the wheel does not bring "${name}" into reach`);
}

/** Enough tickets, waiting changes and text that the screens run past the bottom edge. */
function fill(backend) {
  const now = new Date().toISOString();
  backend.state.items = [
    ...backend.state.items,
    ...Array.from({ length: 24 }, (_, i) =>
      ticket(200 + i, "rest", { subject: `Backlog task ${i + 1}` }),
    ),
  ];
  backend.state.outbox = Array.from({ length: 8 }, (_, i) => ({
    id: i + 1,
    issueId: 200 + i,
    subject: `Backlog task ${i + 1}`,
    text: "On it",
    parts: [{ field: "status", value: "Done" }],
    hours: 1,
    held: null,
    queuedAt: now,
  }));
  backend.state.descriptionHtml = Array.from(
    { length: 30 },
    (_, i) => `<p>Step ${i + 1}: paper jams again.</p>`,
  ).join("");
}

export const longNote = Array.from(
  { length: 30 },
  (_, i) => `- line ${i + 1}`,
).join("\n");

/** The screens, each as: name, how to open it from the list, the regions to reach through. */
function screens(L) {
  const settings = (page) =>
    page.getByRole("button", { name: L.settings, exact: true }).click();
  const subPage = (n) => async (page) => {
    await settings(page);
    await page.locator(".setting.sub-row").nth(n).click();
    await page.locator(`.view.settings:not([data-page="main"])`).waitFor();
  };
  return [
    ["list", async () => undefined, [".list", ".list-screen"]],
    [
      "outbox",
      (page) => page.locator(".foot .waiting").click(),
      ['.sheet[role="dialog"]'],
    ],
    [
      "detail",
      (page) => page.locator('[data-key="101"]').click(),
      [".detail-body", '.view.detail[data-view="detail"]'],
    ],
    [
      "update sheet",
      async (page) => {
        await page.evaluate(
          (note) =>
            localStorage.setItem(
              "reply-draft-101",
              JSON.stringify({ note, time: "" }),
            ),
          longNote,
        );
        await page.locator('[data-key="101"]').click();
        await page.getByRole("button", { name: L.update, exact: true }).click();
      },
      ['[data-testid="update-sheet"] .sheet'],
    ],
    [
      "new ticket",
      (page) =>
        page.getByRole("button", { name: L.newTicket, exact: true }).click(),
      [".view.create"],
    ],
    [
      "feedback",
      (page) => page.locator(".foot .ghost").first().click(),
      ['[data-testid="feedback-sheet"] .sheet'],
    ],
    ["settings", settings, [".view.settings"]],
    ...[0, 1, 2, 3, 4, 5].map((n) => [
      `settings page ${n + 1}`,
      subPage(n),
      [".view.settings"],
    ]),
  ];
}

const shot = (name, region) =>
  `${name}-${region}`.replace(/[^a-z0-9]+/gi, "-").replace(/-$/, "");

/** Registers the scenarios with the runner's `scenario(browser, name, options, body)`. */
export async function reachScenarios(scenario, browser, { dist, feedback }) {
  for (const lang of ["en", "pl"]) {
    const L = LABELS[lang];
    await scenario(
      browser,
      `reach-${lang}`,
      { connected: true, feedback, dist },
      async (page, backend) => {
        fill(backend);
        await page.evaluate((l) => localStorage.setItem("lang", l), lang);
        const failed = [];
        for (const [name, open, regions] of screens(L)) {
          for (const region of regions) {
            await page.reload();
            await page.locator('[data-key="101"]').waitFor();
            try {
              await open(page);
              await wheelToLastControl(
                page,
                page.locator(region).first(),
                path.join(shots, `reach-${lang}-${shot(name, region)}.png`),
              );
            } catch (e) {
              failed.push(`${name} (${region}): ${String(e).split("\n")[0]}`);
              await page.screenshot({
                path: path.join(
                  shots,
                  `reach-${lang}-${shot(name, region)}-failed.png`,
                ),
              });
            }
          }
        }
        check(
          failed.length === 0,
          `every screen reached: ${failed.join(" | ")}`,
        );
      },
    );
    await scenario(browser, `reach-connect-${lang}`, {}, async (page) => {
      await page.evaluate((l) => localStorage.setItem("lang", l), lang);
      await page.reload();
      await wheelToLastControl(page, page.locator("form.connect"));
    });
  }
}
