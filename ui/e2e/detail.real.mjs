// SPDX-License-Identifier: MIT
// The ticket detail with the real program, headless, signed in to the seeded test Redmine as
// bob, on tickets this run makes in beta (no other test reads bob's lists or time, and the
// tickets go again at the end): one opened from the list with its cleaned description and
// comments with highlighted code blocks, facts, subtask, where the user left off, its files
// (the picture from the cache, a file saved to be opened), "Not my move", the pin and the read
// marks; tickets found by number and by title; up for grabs.
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { check, eventually, shots } from "./browser.mjs";
import { connected, openRealTest, signIn } from "./real-backend.mjs";

const { server, suite, browser, app } = await openRealTest();
const bob = server.user("bob");
const admin = server.user("admin");
const beta = Number(server.value("REDMINE_PROJECT_BETA_ID"));
const development = Number(server.value("REDMINE_ACTIVITY_DEFAULT_ID"));
const CLOSED = "Crash when the window is resized";
const CHILD_OF_RELEASE = "Write release notes";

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

// What this run made on the server, removed again at the end.
const made = { tickets: [], entries: [] };
async function cleanUp() {
  for (const e of made.entries)
    await server.api(admin.key, "DELETE", `/time_entries/${e}.json`);
  for (const t of made.tickets.reverse())
    await server.api(admin.key, "DELETE", `/issues/${t}.json`);
}

async function ticket(fields) {
  const body = await api(
    admin,
    "POST",
    "/issues.json",
    { issue: { project_id: beta, ...fields } },
    201,
  );
  made.tickets.push(body.issue.id);
  return body.issue.id;
}

const note = (id, text) =>
  api(admin, "PUT", `/issues/${id}.json`, { issue: { notes: text } }, 204);

// This run's tickets, written by the admin so that no seeded user's lists change: one for bob
// with a code block and two files that mentions him, its subtask and bob's time on it; a
// second one bob only watches.
const stamp = Date.now();
const SUBJECT = `Detail check ${stamp}`;
const CHILD = `Detail check child ${stamp}`;
const WATCHED = `Detail check watched ${stamp}`;
const SQL = "select id from issues where done = 0;";

let id;
let watched;
try {
  id = await ticket({
    subject: SUBJECT,
    assigned_to_id: bob.id,
    description:
      "Steps to see it:\n\n```js\nconst answer = 42;\n```\n\n<script>window.__owned = 1</script>",
    uploads: [
      {
        token: await upload(admin, "shot.png", PNG),
        filename: "shot.png",
        content_type: "image/png",
      },
      {
        token: await upload(admin, "notes.txt", Buffer.from(NOTES)),
        filename: "notes.txt",
        content_type: "text/plain",
      },
    ],
  });
  await note(id, "@bob can you check the log?");
  await ticket({ subject: CHILD, parent_issue_id: id });
  const entry = await api(
    bob,
    "POST",
    "/time_entries.json",
    {
      time_entry: {
        issue_id: id,
        hours: 1.25,
        activity_id: development,
        comments: "reading the log",
      },
    },
    201,
  );
  made.entries.push(entry.time_entry.id);
  watched = await ticket({
    subject: WATCHED,
    watcher_user_ids: [bob.id],
  });

  await signIn(app, server.url, bob.key);
} catch (e) {
  await cleanUp();
  await browser.close();
  await app.stop();
  throw e;
}

async function snapshotItem(ticketId) {
  const { body } = await app.invoke("get_snapshot");
  return body.items.find((t) => t.id === ticketId) ?? null;
}

async function shot(page, name) {
  await page.screenshot({ path: path.join(shots, `${name}.png`) });
}

const section = (page, head) =>
  page.locator(".section", {
    has: page.locator(".section-head", { hasText: head }),
  });

/** Finds the ticket in the list by its subject and opens it. */
async function openFromList(page) {
  await page.getByText(SUBJECT).first().waitFor({ timeout: 60000 });
  await page.getByPlaceholder("Search tickets").fill(SUBJECT);
  await page.locator(".row", { hasText: SUBJECT }).first().click();
  await page
    .locator('[data-view="detail"] h1.title', { hasText: SUBJECT })
    .waitFor();
}

/** Bob opened the ticket yesterday, as far as the habit records go. */
async function openedYesterday() {
  const noted = await app.invoke("note_habit", {
    kind: "opened",
    issueId: id,
    extra: null,
  });
  check(noted.status === 200, `habit noted, got ${JSON.stringify(noted)}`);
  const file = await eventually(
    () => app.findFile("habits.json"),
    "habits.json written",
  );
  const yesterday = new Date(Date.now() - 86400000)
    .toISOString()
    .replace(/\.\d+Z$/, "Z");
  const records = JSON.parse(await readFile(file, "utf8"));
  for (const e of records.entries) e.at = yesterday;
  await writeFile(file, JSON.stringify(records), "utf8");
  const { body } = await app.invoke("get_habits");
  check(
    body.some(
      (h) => h.issueId === id && h.at.startsWith(yesterday.slice(0, 10)),
    ),
    `the opening moved to yesterday, got ${JSON.stringify(body)}`,
  );
}

let finished = false;
try {
  await connected(app, 300000);
  await eventually(
    async () => (await snapshotItem(id)) && (await snapshotItem(watched)),
    "the new tickets in the mirror",
    120000,
  );
  // The first sync counts everything as read: new comments after it are unread.
  await note(id, `Found it:\n\n\`\`\`sql\n${SQL}\n\`\`\``);
  await note(watched, "The watchers may like to know.");
  await app.invoke("refresh");
  await eventually(
    async () =>
      (await snapshotItem(id))?.unread && (await snapshotItem(watched))?.unread,
    "the new comments unread",
    120000,
  );
  // The poll loop ends each cycle: the snapshot does not stay "syncing".
  let state = null;
  await eventually(
    async () => {
      state = (await app.invoke("get_snapshot")).body.state;
      return state.kind !== "syncing";
    },
    "the snapshot past syncing after the refresh",
    60000,
  ).catch((e) => {
    throw new Error(`${e.message}, last ${JSON.stringify(state)}`);
  });
  await openedYesterday();

  await suite.scenario(
    browser,
    "real-detail",
    { url: app.url },
    async (page) => {
      await openFromList(page);
      const view = page.locator('[data-view="detail"]');

      // The description: cleaned of its script, its code block highlighted, with a copy button.
      const code = view.locator(".html .code-block pre").first();
      await code.waitFor();
      check(
        (await code.textContent()).includes("const answer = 42;"),
        "the code block's text",
      );
      await eventually(
        async () => (await code.locator('[class*="hljs-keyword"]').count()) > 0,
        "the code block highlighted",
      );
      check(
        (await view.locator("script").count()) === 0 &&
          !(await page.evaluate(() => "__owned" in window)),
        "no script from the server",
      );
      await view.locator(".code-block .copy-code").first().click();
      await view
        .locator(".code-block .copy-code", { hasText: "Copied" })
        .waitFor();

      // What changed since the last look; the latest comment with its code block, then both.
      await view.getByText("Since you last looked").waitFor();
      const latest = view.locator(".comment");
      await latest.locator(".code-block pre", { hasText: SQL }).waitFor();
      await eventually(
        async () =>
          (await latest.locator('.code-block [class*="hljs-"]').count()) > 0,
        "the comment's code block highlighted",
      );
      await view.getByRole("button", { name: "All 2" }).click();
      await view
        .locator(".comment", { hasText: "can you check the log?" })
        .waitFor();
      await view
        .locator(".comment b", { hasText: "Redmine Admin" })
        .first()
        .waitFor();

      // The facts, the subtask and where bob left off: his time from yesterday's look.
      const facts = view.locator(".facts");
      for (const [label, value] of [
        ["Assignee", "You"],
        ["Author", "Redmine Admin"],
        ["Status", "New"],
        ["Priority", "Normal"],
      ])
        await facts
          .locator(".fact", { hasText: label })
          .filter({ hasText: value })
          .first()
          .waitFor();
      await view.getByText("Subtasks").waitFor();
      await view.locator(".subtask", { hasText: CHILD }).waitFor();
      await view.getByText("0 of 1 closed").waitFor();
      await view.getByText("Where you left off").waitFor();
      await view.getByText("Your time: 1.25 h · reading the log").waitFor();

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

      // The comment noted: not bob's move until the next change, and back.
      const move = view.locator(".move-line");
      await move.getByText("Your move").waitFor();
      await move.getByRole("button", { name: "Not my move" }).click();
      await move.getByText("Not your move, back on the next change").waitFor();
      // The page answers at once; the back end's mark follows.
      await eventually(
        async () => (await snapshotItem(id)).accepted,
        "the ticket accepted",
      );
      await move.getByRole("button", { name: "Undo" }).click();
      await move.getByText("Your move").waitFor();
      await eventually(
        async () => !(await snapshotItem(id)).accepted,
        "the mark taken back",
      );

      // Pinning it puts it at the top of the list.
      await view.getByRole("button", { name: "Pin", exact: true }).click();
      await view.getByRole("button", { name: "Unpin" }).waitFor();
      await page.keyboard.press("Escape");
      await section(page, "Pinned")
        .locator(".row", { hasText: SUBJECT })
        .waitFor();
    },
  );

  await suite.scenario(
    browser,
    "real-detail-search",
    { url: app.url },
    async (page) => {
      await page.getByText(SUBJECT).first().waitFor({ timeout: 60000 });
      const search = page.getByPlaceholder("Search tickets");
      const found = section(page, "In Redmine");
      // Tickets in none of bob's lists: the server finds them by title and by number.
      await search.fill("release notes");
      await found.getByText(CHILD_OF_RELEASE).waitFor({ timeout: 30000 });
      await search.fill(`#${server.issue("CLOSED")}`);
      await found.getByText(CLOSED).waitFor({ timeout: 30000 });
      await found.locator(".row", { hasText: CLOSED }).first().click();
      await page
        .locator('[data-view="detail"] h1.title', { hasText: CLOSED })
        .waitFor();
      await shot(page, "real-detail-search");
    },
  );

  await suite.scenario(
    browser,
    "real-mark-all-read",
    { url: app.url },
    async (page) => {
      // The watched ticket's new comment is under Updated until all is marked read.
      const updated = section(page, "Updated");
      await updated
        .locator(".row", { hasText: WATCHED })
        .waitFor({ timeout: 60000 });
      await updated.getByRole("button", { name: "Mark all read" }).click();
      await updated.waitFor({ state: "detached", timeout: 30000 });
      const { body } = await app.invoke("get_snapshot");
      check(
        body.items.every((t) => !t.unread),
        "every ticket read",
      );
      // A Redmine server has no sprints: nothing is up for grabs.
      const grabs = await app.invoke("up_for_grabs");
      check(
        grabs.status === 200 &&
          Array.isArray(grabs.body) &&
          grabs.body.length === 0,
        `no tickets up for grabs, got ${JSON.stringify(grabs)}`,
      );
      check(
        (await section(page, "Up for grabs").count()) === 0,
        "no Up for grabs section",
      );
    },
  );
  finished = true;
} finally {
  await cleanUp();
  await browser.close();
  const code = await app.stop();
  if (suite.failed > 0 || !finished) console.log(app.log.slice(-40).join("\n"));
  console.log(`back end ended with ${code}`);
}
process.exit(suite.finish("ticket detail with the real back end"));
