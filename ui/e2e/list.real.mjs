// SPDX-License-Identifier: MIT
// The page as a new user meets it: the real program, headless, signs in to the seeded test
// Redmine as carol; connect, the list and its sections, footer, search, keyboard, pins, the
// saved page store, "Not today", held changes, the away notice and Polish.
import path from "node:path";
import { check, sectionHeads, shots } from "./browser.mjs";
import {
  connected,
  deliverEvent,
  hidePage,
  openRealTest,
  signIn,
  snapshotWhen,
  startRealBackend,
  tapEvents,
} from "./real-backend.mjs";

const { server, suite, browser, app } = await openRealTest();
const carol = server.user("carol");
const alice = server.user("alice");
const RICH = "Login form rejects valid passwords";
const CLOSED = "Crash when the window is resized";

// The sections in their precedence, as the list draws them.
const ORDER = [
  "Plan for today",
  "Reminders",
  "Pinned",
  "Updated",
  "Your move",
  "Up for grabs",
  "In progress",
  "Waiting for a reply",
  "Everything else",
  "Scheduled",
  "In Redmine",
];

function inOrder(heads, order) {
  let at = -1;
  for (const h of heads) {
    const i = order.indexOf(h);
    if (i <= at) return false;
    at = i;
  }
  return true;
}

/** The tickets of each section on screen: heading to the row ids under it. */
async function sectionRows(page) {
  return page.$$eval(".list .section", (sections) =>
    sections.map((s) => ({
      head: (
        s.querySelector(".section-head")?.firstChild?.textContent ?? ""
      ).trim(),
      ids: [...s.querySelectorAll(".row[data-key]")].map((r) =>
        Number(r.getAttribute("data-key")),
      ),
    })),
  );
}

async function snapshotOf(app) {
  const { body } = await app.invoke("get_snapshot");
  return body;
}

async function shot(page, name) {
  await page.screenshot({ path: path.join(shots, `${name}.png`) });
}

/** The moments at which tickets count as arrived for the away notice, newest first. */
function arrivals(snap) {
  return snap.items
    .flatMap((t) =>
      t.bucket === "move" && t.needsYou
        ? [Date.parse(t.needsYou.at)]
        : t.bucket === "updated" && t.unread
          ? [Date.parse(t.unread.at)]
          : [],
    )
    .sort((a, b) => b - a);
}

/** An away moment after which exactly n tickets arrived, or null when ties prevent it. */
function awayFor(snap, n) {
  const at = arrivals(snap);
  if (at.length < n || (at.length > n && at[n] === at[n - 1])) return null;
  return new Date(at[n - 1]).toISOString();
}

const opened = { init: tapEvents, url: app.url };

try {
  await suite.scenario(browser, "real-connect", opened, async (page) => {
    await page.getByText("Connect to Easy8 or Redmine").waitFor();
    // A pasted ticket link of the server: the key goes to the server's root.
    await page
      .getByLabel("Easy8 or Redmine address")
      .fill(`${server.url}/issues/${server.issue("RICH")}`);
    const host = new URL(server.url).host;
    await page
      .getByText(`Stored in your system keychain. Sent only to ${host}.`)
      .waitFor();
    check(
      (await page.getByText("This address uses http").count()) === 0,
      "no plain-http warning for a loopback server",
    );
    const connect = page.getByRole("button", { name: "Connect" });
    check(await connect.isDisabled(), "Connect waits for a key");

    await page.getByLabel("API key").fill("0".repeat(40));
    await connect.click();
    await page.getByText("That key was rejected").waitFor({ timeout: 30000 });
    check(
      (await snapshotOf(app)).state.kind === "needsKey",
      "a rejected key connects nothing",
    );

    await page.getByLabel("API key").fill(carol.key);
    await connect.click();
    await page.getByText(RICH).first().waitFor({ timeout: 240000 });
    await shot(page, "real-connected");
  });

  // The later scenarios need the connection even when the screen above failed.
  if ((await snapshotOf(app)).state.kind === "needsKey")
    await signIn(app, server.url, carol.key);
  let snap = await connected(app);
  const bucketOf = new Map(snap.items.map((t) => [t.id, t.bucket]));

  let pinned = null;
  // The ticket the held-changes scenario makes; removed at the end.
  let madeTicket = null;
  await suite.scenario(browser, "real-list", opened, async (page) => {
    await page.getByText(RICH).first().waitFor({ timeout: 180000 });
    const heads = await sectionHeads(page);
    check(heads.includes("Your move"), `Your move shown, got ${heads}`);
    check(inOrder(heads, ORDER), `sections in precedence, got ${heads}`);

    // Each bucket section holds only tickets of its bucket, and no ticket shows twice.
    const rows = await sectionRows(page);
    const bucketSection = {
      Updated: "updated",
      "Your move": "move",
      "In progress": "progress",
      "Everything else": "rest",
    };
    const seen = new Set();
    for (const { head, ids } of rows) {
      for (const id of ids) {
        check(!seen.has(id), `#${id} listed once`);
        seen.add(id);
        const want = bucketSection[head];
        if (want)
          check(
            bucketOf.get(id) === want,
            `#${id} under ${head} is ${bucketOf.get(id)}`,
          );
      }
    }
    // A subject with markup is drawn as text.
    const unicode = page
      .locator(".row[data-key]", { hasText: "<b>not bold</b>" })
      .first();
    if ((await unicode.count()) === 0)
      await page.getByRole("button", { name: /^Everything else/ }).click();
    check(
      (await unicode.locator(".subject").textContent())?.includes(
        "Grüße, naïve café ✓ 🚀 <b>not bold</b>",
      ) && (await unicode.locator(".subject b").count()) === 0,
      "server text shown as text",
    );
    const status = page.locator(".foot .status");
    check(
      /^Updated (just now|\d+ min ago)$/.test(
        (await status.textContent())?.trim() ?? "",
      ),
      `sync text, got ${await status.textContent()}`,
    );
    await shot(page, "real-list");

    // Search: local matches at once, the server's hits under their own header.
    const search = page.getByPlaceholder("Search tickets");
    await search.fill("release");
    await page.getByText("Write release notes").first().waitFor();
    await page.getByText("Release 1.0").first().waitFor();
    await page.locator(".section-head", { hasText: "In Redmine" }).waitFor();
    await search.fill(`#${server.issue("CLOSED")}`);
    const hits = page.locator(".section", {
      has: page.locator(".section-head", { hasText: "In Redmine" }),
    });
    await hits.getByText(CLOSED).waitFor({ timeout: 30000 });
    await shot(page, "real-search");
    await search.press("Escape");
    check((await search.inputValue()) === "", "Escape clears the search");

    // Keyboard: the selection walks the rows; Enter opens, Escape comes back.
    await page.locator("body").click({ position: { x: 5, y: 5 } });
    await page.keyboard.press("ArrowDown");
    const first = await page.locator(".row.selected").getAttribute("data-key");
    await page.keyboard.press("ArrowDown");
    const second = await page.locator(".row.selected").getAttribute("data-key");
    check(first !== null && second !== first, "ArrowDown moves the selection");
    await page.keyboard.press("ArrowUp");
    check(
      (await page.locator(".row.selected").getAttribute("data-key")) === first,
      "ArrowUp moves it back",
    );
    await page.keyboard.press("Enter");
    await page.locator('[data-view="detail"]').waitFor();
    await page.keyboard.press("Escape");
    await page.locator('[data-view="detail"]').waitFor({ state: "detached" });

    // Ctrl+P pins the selected ticket: out of Your move into Pinned (a plan row stays put).
    const moveRow = page
      .locator(".section", {
        has: page.locator(".section-head", { hasText: "Your move" }),
      })
      .locator(".row[data-key]")
      .first();
    pinned = await moveRow.getAttribute("data-key");
    await moveRow.locator(".row-button").focus();
    await page.keyboard.press("Control+p");
    const pins = page.locator(".section", {
      has: page.locator(".section-head", { hasText: "Pinned" }),
    });
    await pins.locator(`[data-key="${pinned}"]`).waitFor();
    check(
      (await page.locator(`.row[data-key="${pinned}"]`).count()) === 1,
      "the pinned ticket left Your move",
    );
    await shot(page, "real-pinned");

    // Hiding the page hands its store to the back end.
    await hidePage(
      page,
      app,
      (kept) => kept.pinned === JSON.stringify([Number(pinned)]),
      "the pin saved in ui-tray.json",
    );
  });

  await suite.scenario(browser, "real-ui-state", opened, async (page) => {
    // A fresh browser store: the page takes the back end's copy before it draws.
    check(pinned !== null, "a ticket was pinned before");
    const pins = page.locator(".section", {
      has: page.locator(".section-head", { hasText: "Pinned" }),
    });
    await pins.locator(`[data-key="${pinned}"]`).waitFor({ timeout: 30000 });
    check(
      (await page.evaluate(() => localStorage.getItem("ui-imported"))) === "1",
      "ui-imported marked",
    );
    // Unpin again for the scenarios below.
    await pins.locator(`[data-key="${pinned}"] .pin`).click();
    await pins.waitFor({ state: "detached" });
  });

  await suite.scenario(browser, "real-not-today", opened, async (page) => {
    const plan = page.locator(".section.plan");
    await plan.waitFor({ timeout: 180000 });
    const row = plan.locator(".row[data-key]").first();
    const id = await row.getAttribute("data-key");
    await row.getByRole("button", { name: "Not today" }).click();
    await page.getByText(/^Ticket hidden until (tomorrow|Monday)\.$/).waitFor();
    await plan
      .locator(`.row[data-key="${id}"]`)
      .waitFor({ state: "detached" })
      .catch(async () => {
        // The plan may leave only the section's header.
        check((await plan.count()) === 0, `#${id} left the plan`);
      });
    await shot(page, "real-not-today");
    await page.locator("body").click({ position: { x: 5, y: 5 } });
    await page.keyboard.press("Control+z");
    await page
      .locator(`.section.plan .row[data-key="${id}"]`)
      .waitFor({ timeout: 15000 });
  });

  await suite.scenario(browser, "real-held", opened, async (page) => {
    await page.getByText(RICH).first().waitFor({ timeout: 180000 });
    await page.locator(".list").hover();
    // Another user gives carol a ticket while her pointer rests on the list.
    const subject = `Held while pointing ${Date.now()}`;
    const made = await server.api(alice.key, "POST", "/issues.json", {
      issue: {
        project_id: Number(server.value("REDMINE_PROJECT_ALPHA_ID")),
        subject,
        assigned_to_id: carol.id,
      },
    });
    check(made.status === 201, `ticket made, got ${made.status}`);
    madeTicket = made.body.issue.id;
    await app.invoke("refresh");
    await page
      .locator(".foot .status", { hasText: /^\d+ tickets? updated, Show$/ })
      .waitFor({ timeout: 180000 });
    check(
      (await page.getByText(subject).count()) === 0,
      "the new ticket waits while the pointer is in the list",
    );
    await shot(page, "real-held");
    await page.mouse.move(410, 5);
    await page.getByText(subject).first().waitFor({ timeout: 10000 });
  });

  snap = await connected(app);
  await suite.scenario(browser, "real-away", opened, async (page) => {
    await page.getByText(RICH).first().waitFor({ timeout: 180000 });
    for (const [n, text] of [
      [1, "While you were away: 1 new ticket, Show"],
      [2, "While you were away: 2 new tickets, Show"],
    ]) {
      const since = awayFor(snap, n);
      check(since !== null, `an away moment with ${n} arrivals`);
      await deliverEvent(page, "popover-shown", since);
      await page.locator(".foot .status", { hasText: text }).waitFor();
    }
    await shot(page, "real-away");
    await page.getByRole("button", { name: "Show", exact: true }).click();
    await page.locator(".foot .status", { hasText: /^Updated / }).waitFor();
    check((await page.locator(".row .fresh").count()) >= 2, "arrivals marked");
  });

  await suite.scenario(browser, "real-polish", opened, async (page) => {
    await page.getByText(RICH).first().waitFor({ timeout: 180000 });
    await page.evaluate(() => localStorage.setItem("lang", "pl"));
    await page.reload();
    await page.getByText("Twój ruch").first().waitFor();
    await page.getByPlaceholder("Szukaj zgłoszeń").waitFor();
    const status = page.locator(".foot .status");
    check(
      /^Odświeżono /.test((await status.textContent()) ?? ""),
      `Polish sync text, got ${await status.textContent()}`,
    );
    for (const [n, text] of [
      [1, "Gdy Cię nie było: 1 nowe zgłoszenie, Pokaż"],
      [2, "Gdy Cię nie było: 2 nowe zgłoszenia, Pokaż"],
      [5, "Gdy Cię nie było: 5 nowych zgłoszeń, Pokaż"],
      [22, "Gdy Cię nie było: 22 nowe zgłoszenia, Pokaż"],
    ]) {
      const since = awayFor(snap, n);
      check(since !== null, `an away moment with ${n} arrivals`);
      await deliverEvent(page, "popover-shown", since);
      await status.filter({ hasText: text }).waitFor();
    }
    await shot(page, "real-polish");
  });

  // A user of its own, locked by the admin once connected: the footer offers a new key.
  const admin = server.user("admin");
  const login = `page${Date.now()}`;
  const made = await server.api(admin.key, "POST", "/users.json", {
    user: {
      login,
      firstname: "Page",
      lastname: "Tester",
      mail: `${login}@example.net`,
      password: `${login}-secret`,
    },
  });
  const user = made.body?.user;
  const key = user
    ? (await server.api(admin.key, "GET", `/users/${user.id}.json`)).body?.user
        ?.api_key
    : undefined;
  const second = await startRealBackend();
  try {
    await suite.scenario(
      browser,
      "real-key-rejected",
      { url: second.url },
      async (page) => {
        check(typeof key === "string", `a user made, got ${made.status}`);
        await page.getByLabel("Easy8 or Redmine address").fill(server.url);
        await page.getByLabel("API key").fill(key);
        await page.getByRole("button", { name: "Connect" }).click();
        // The list shows while the first cycle still runs. The user is locked only once the
        // back end has finished it, so that the cycle the refresh starts is the one that
        // meets the lock, whatever the first one was doing.
        await snapshotWhen(
          second,
          (snap) => snap.state.kind === "ok",
          "after the first cycle",
          180000,
        );
        await page.getByText("Nothing needs you right now").waitFor();
        const locked = await server.api(
          admin.key,
          "PUT",
          `/users/${user.id}.json`,
          { user: { status: 3 } },
        );
        check(locked.status === 204, `user locked, got ${locked.status}`);
        await second.invoke("refresh");
        await snapshotWhen(
          second,
          (snap) => snap.state.kind === "keyRejected",
          "with the key rejected",
          180000,
        );
        await page
          .locator(".foot .status", { hasText: "API key rejected" })
          .waitFor();
        await shot(page, "real-key-rejected");
        await page.getByRole("button", { name: "Change key" }).click();
        await page.locator('[data-view="settings"]').waitFor();
      },
    );
  } finally {
    await second.stop();
    if (user) await server.api(admin.key, "DELETE", `/users/${user.id}.json`);
  }

  if (madeTicket !== null)
    await server
      .api(admin.key, "DELETE", `/issues/${madeTicket}.json`)
      .catch(() => undefined);
} finally {
  await browser.close();
  const code = await app.stop();
  if (suite.failed > 0) console.log(app.log.slice(-40).join("\n"));
  console.log(`back end ended with ${code}`);
}
process.exit(suite.finish("page with the real back end"));
