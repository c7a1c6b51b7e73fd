// SPDX-License-Identifier: MIT
// The ticket detail with the real program, headless, signed in to the seeded test Redmine as
// carol: a ticket made for this run opened from the list, its cleaned description with a code
// block, the comment, subtasks and the user's logged time, its files (the picture from the
// cache, a file saved to be opened), pins, read marks, and a ticket found by its number.
import { existsSync } from "node:fs";
import { readFile } from "node:fs/promises";
import path from "node:path";

const ui = path.resolve(import.meta.dirname, "..");
const chromiumPath = process.env.CHROMIUM ?? "/usr/bin/chromium";
if (!existsSync(chromiumPath)) {
  console.log(`${chromiumPath} missing: skipped`);
  process.exit(77);
}
if (!existsSync(path.join(ui, "node_modules", "playwright-core"))) {
  console.log("the page's packages are missing (scripts/ui-build): skipped");
  process.exit(77);
}

const { check, eventually, openBrowser, shots, Suite } =
  await import("./browser.mjs");
const { connected, redmineServer, startRealBackend } =
  await import("./real-backend.mjs");

const server = await redmineServer();
const carol = server.user("carol");
const alice = server.user("alice");
const alpha = Number(server.value("REDMINE_PROJECT_ALPHA_ID"));
const development = Number(server.value("REDMINE_ACTIVITY_DEFAULT_ID"));
const CLOSED = "Crash when the window is resized";

// A 1×1 picture, enough for the server to make its preview.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);
const NOTES = "first line\nsecond line\n";

async function upload(user, name, bytes) {
  const response = await fetch(
    `${server.url}/uploads.json?filename=${encodeURIComponent(name)}`,
    {
      method: "POST",
      headers: {
        "X-Redmine-API-Key": user.key,
        "Content-Type": "application/octet-stream",
        Accept: "application/json",
      },
      body: bytes,
    },
  );
  check(response.status === 201, `${name} uploaded, got ${response.status}`);
  return (await response.json()).upload.token;
}

async function api(user, method, route, body, want) {
  const r = await server.api(user.key, method, route, body);
  check(
    r.status === want,
    `${method} ${route} answers ${want}, got ${r.status} ${JSON.stringify(r.body)}`,
  );
  return r.body;
}

// This run's own ticket: alice writes it for carol with a code block and two files, mentions
// carol in a comment, carol adds a subtask and logs time on it.
const stamp = Date.now();
const SUBJECT = `Detail check ${stamp}`;
const CHILD = `Detail check child ${stamp}`;
const made = await api(
  alice,
  "POST",
  "/issues.json",
  {
    issue: {
      project_id: alpha,
      subject: SUBJECT,
      assigned_to_id: carol.id,
      description:
        "Steps to see it:\n\n```js\nconst answer = 42;\n```\n\n<script>window.__owned = 1</script>",
      uploads: [
        {
          token: await upload(alice, "shot.png", PNG),
          filename: "shot.png",
          content_type: "image/png",
        },
        {
          token: await upload(alice, "notes.txt", Buffer.from(NOTES)),
          filename: "notes.txt",
          content_type: "text/plain",
        },
      ],
    },
  },
  201,
);
const id = made.issue.id;
await api(
  alice,
  "PUT",
  `/issues/${id}.json`,
  { issue: { notes: "@carol can you check the log?" } },
  204,
);
await api(
  carol,
  "POST",
  "/issues.json",
  { issue: { project_id: alpha, subject: CHILD, parent_issue_id: id } },
  201,
);
await api(
  carol,
  "POST",
  "/time_entries.json",
  { time_entry: { issue_id: id, hours: 1.25, activity_id: development } },
  201,
);

const suite = new Suite();
const browser = await openBrowser();
const app = await startRealBackend();

const probe = await app.invoke("set_api_key", {
  url: server.url,
  key: carol.key,
});
if (String(probe.body).includes("is not available yet")) {
  console.log("the back end does not sign in yet: skipped");
  await browser.close();
  await app.stop();
  process.exit(77);
}

async function snapshotItem(ticket) {
  const { body } = await app.invoke("get_snapshot");
  return body.items.find((t) => t.id === ticket) ?? null;
}

async function shot(page, name) {
  await page.screenshot({ path: path.join(shots, `${name}.png`) });
}

/** Waits for the list, finds the ticket in it by its subject and opens it. */
async function openFromList(page) {
  const search = page.getByPlaceholder("Search tickets");
  await page.getByText("Your move").first().waitFor({ timeout: 60000 });
  await search.fill(SUBJECT);
  await page.locator(".row", { hasText: SUBJECT }).first().click();
  await page
    .locator('[data-view="detail"] h1.title', { hasText: SUBJECT })
    .waitFor();
}

try {
  // The first refresh of a full account can take minutes while other tests load the machine.
  await connected(app, 300000);
  await eventually(
    () => snapshotItem(id),
    "the new ticket in the mirror",
    120000,
  );

  await suite.scenario(
    browser,
    "real-detail",
    { url: app.url },
    async (page) => {
      await page.getByText("Your move").first().waitFor({ timeout: 60000 });
      await openFromList(page);
      const view = page.locator('[data-view="detail"]');

      // The description: cleaned of its script, its code block with a copy button.
      const code = view.locator(".html .code-block pre");
      await code.waitFor();
      check(
        (await code.textContent()).includes("const answer = 42;"),
        "the code block's text",
      );
      check(
        (await view.locator("script").count()) === 0 &&
          !(await page.evaluate(() => "__owned" in window)),
        "no script from the server",
      );
      await view.locator(".code-block .copy-code").click();
      await view
        .locator(".code-block .copy-code", { hasText: "Copied" })
        .waitFor();

      // The comment, the facts, the subtask and the logged time.
      await view
        .locator(".comment", { hasText: "can you check the log?" })
        .waitFor();
      await view.locator(".comment b", { hasText: "Alice Anders" }).waitFor();
      await view.getByText("Subtasks").waitFor();
      await view.getByText(CHILD).waitFor();
      const entry = await app.invoke("last_own_entry", { issueId: id });
      check(
        entry.body?.hours === 1.25,
        `the last own entry, got ${JSON.stringify(entry.body)}`,
      );

      // The picture from the cache; the text file saved below the cache folder to be opened.
      await view
        .locator('.file.tile img[src^="data:image/png;base64,"]')
        .waitFor();
      await view.locator(".file", { hasText: "notes.txt" }).click();
      const saved = await eventually(
        () => app.findFile("notes.txt"),
        "notes.txt saved",
        20000,
      );
      check(
        saved.includes(`${path.sep}cache${path.sep}`) &&
          (await readFile(saved, "utf8")) === NOTES,
        `the saved copy below the cache, got ${saved}`,
      );
      check((await view.locator(".error").count()) === 0, "no error shown");
      await shot(page, "real-detail");

      // Opening marked it read.
      check(!(await snapshotItem(id)).unread, "the ticket is read once opened");

      // Pinning it puts it at the top of the list.
      await view.getByRole("button", { name: "Pin", exact: true }).click();
      await view.getByRole("button", { name: "Unpin" }).waitFor();
      await page.keyboard.press("Escape");
      await page
        .locator(".section", { hasText: "Pinned" })
        .locator(".row", { hasText: SUBJECT })
        .waitFor();
    },
  );

  await suite.scenario(
    browser,
    "real-detail-search",
    { url: app.url },
    async (page) => {
      await page.getByText("Your move").first().waitFor({ timeout: 60000 });
      const search = page.getByPlaceholder("Search tickets");
      // A closed ticket is in none of carol's lists: the server finds it.
      await search.fill(`#${server.issue("CLOSED")}`);
      await page.getByText("In Redmine").waitFor();
      await page.getByText(CLOSED).waitFor();
      await page.locator(".row", { hasText: CLOSED }).first().click();
      await page
        .locator('[data-view="detail"] h1.title', { hasText: CLOSED })
        .waitFor();
      await shot(page, "real-detail-search");
    },
  );

  // Marking all read through the back end clears every unread mark of the list.
  const all = await app.invoke("mark_all_read");
  check(
    all.status === 200,
    `mark_all_read answers, got ${JSON.stringify(all)}`,
  );
  const { body } = await app.invoke("get_snapshot");
  check(
    body.items.every((t) => !t.unread),
    "every ticket read",
  );
} finally {
  await browser.close();
  const code = await app.stop();
  if (suite.failed > 0) console.log(app.log.slice(-40).join("\n"));
  console.log(`back end ended with ${code}`);
}
process.exit(suite.finish("ticket detail with the real back end"));
