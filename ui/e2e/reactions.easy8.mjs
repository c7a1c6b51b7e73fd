// SPDX-License-Identifier: MIT
// Comment reactions with the real program, headless, signed in to a fake Easy8 on loopback:
// the chips of each comment as the server has them, taking the user's own reaction back, adding
// one with a skin tone from the pop-up, in English and Polish.
import { existsSync } from "node:fs";
import path from "node:path";
import {
  check,
  chromiumPath,
  eventually,
  openBrowser,
  shots,
  Suite,
} from "./browser.mjs";
import { KEY, startFakeEasy8 } from "./fake-easy8.mjs";
import { connected, signIn, SKIP, startRealBackend } from "./real-backend.mjs";

const ui = path.resolve(import.meta.dirname, "..");
if (
  !existsSync(chromiumPath) ||
  !existsSync(path.join(ui, "node_modules", "playwright-core"))
) {
  console.log("Chromium or the page's packages are missing: skipped");
  process.exit(SKIP);
}

const easy8 = await startFakeEasy8();
const suite = new Suite();
const browser = await openBrowser();
const app = await startRealBackend();
const mutations = (name) =>
  easy8.queries.filter((q) => q.query.includes(name)).map((q) => q.variables);

try {
  await signIn(app, easy8.url, KEY);
  const snap = await connected(app, 60000);
  check(snap.server === "easy8", `an Easy8 server, got ${snap.server}`);

  await suite.scenario(
    browser,
    "reactions-easy8",
    { url: app.url },
    async (page) => {
      const openComments = async (all) => {
        await page.locator(`[data-key="${easy8.issueId}"]`).first().click();
        await page.getByRole("button", { name: all }).click();
      };
      const comment = (text) =>
        page.locator("article.comment", { hasText: text });
      await openComments("All 2");
      const first = comment("every second page");
      const second = comment("new drum");

      // Ann's and Bob's thumbs on the first comment; Bob's fire on the second, where reactions
      // are off: a plain chip and no add button.
      const thumbs = first.getByRole("button", { name: "👍 2" });
      await thumbs.waitFor();
      check(
        (await thumbs.getAttribute("aria-pressed")) === "true",
        "own thumbs pressed",
      );
      check(
        (await thumbs.getAttribute("data-tip")) ===
          "Click to remove your reaction\nAnn Smith, Bob Stone",
        `the chip's names, got ${await thumbs.getAttribute("data-tip")}`,
      );
      await second.getByText("🔥").waitFor();
      check(
        (await second.getByRole("button").count()) === 0,
        "no buttons where reactions are off",
      );
      await page.screenshot({ path: path.join(shots, "reactions-en.png") });

      // Taking the own reaction back.
      await thumbs.click();
      await first.getByRole("button", { name: "👍 1" }).waitFor();
      check(
        JSON.stringify(mutations("removeEasyReaction")) ===
          JSON.stringify([{ id: "9001" }]),
        `the own reaction removed by its id, got ${JSON.stringify(mutations("removeEasyReaction"))}`,
      );

      // A thumbs up with a skin tone from the pop-up.
      await first.getByRole("button", { name: "Add reaction" }).click();
      const pop = page.getByRole("dialog", { name: "Add reaction" });
      await pop.getByRole("button", { name: "👍", exact: true }).hover();
      const tones = pop.getByRole("group", { name: "Skin tone" });
      await tones.waitFor();
      await page.screenshot({ path: path.join(shots, "reactions-pop-en.png") });
      await tones.getByRole("button", { name: "👍🏽" }).click();
      await first.getByRole("button", { name: "👍🏽 1" }).waitFor();
      check(
        JSON.stringify(mutations("addEasyJournalReaction")) ===
          JSON.stringify([{ journalId: "501", unicode: "1f44d-1f3fd" }]),
        `the toned thumbs added, got ${JSON.stringify(mutations("addEasyJournalReaction"))}`,
      );
      check(
        (await page.evaluate(() => localStorage.getItem("reaction-tone"))) ===
          "1f3fd",
        "the tone kept",
      );
      check(
        easy8.reactions.get(501).list.some((r) => r.unicode === "1f44d-1f3fd"),
        "the server has the reaction",
      );

      // Polish, on the server's reactions as they are now; the pop-up keeps the tone.
      await page.evaluate(() => localStorage.setItem("lang", "pl"));
      await page.reload();
      await openComments("Pokaż wszystkie (2)");
      await comment("every second page")
        .getByRole("button", { name: "👍🏽 1" })
        .waitFor();
      await comment("every second page")
        .getByRole("button", { name: "Dodaj reakcję" })
        .click();
      await page
        .getByRole("dialog", { name: "Dodaj reakcję" })
        .getByRole("button", { name: "👏🏽" })
        .waitFor();
      await page.screenshot({ path: path.join(shots, "reactions-pl.png") });
      await page.keyboard.press("Escape");
      await page.getByRole("dialog").waitFor({ state: "detached" });
      await eventually(
        async () => (await page.locator('[data-view="detail"]').count()) === 1,
        "Escape closes only the pop-up",
      );
    },
  );
} finally {
  await browser.close();
  await app.stop();
  await easy8.close();
}
process.exit(suite.finish("reactions"));
