// SPDX-License-Identifier: MIT
// Writing to the seeded test Redmine from the page, as alice (the other tests count carol's
// tickets and time): a ticket created with files through an answer that got lost, one update
// with a note, a mention, a picture, status, assignee and time, updates queued while the way to
// the server is cut and sent when it is back, held changes sent anyway or discarded, and drafts
// per ticket across closing, hiding and a restart. The program talks to the server through a
// proxy of this test, which cuts the way or swallows answers; every check of what landed asks
// the server itself. What the test made is removed at the end.
import http from "node:http";
import path from "node:path";
import { check, eventually, shots } from "./browser.mjs";
import {
  connected,
  deliverEvent,
  hidePage,
  openRealTest,
  signIn,
  startRealBackend,
  tapEvents,
} from "./real-backend.mjs";

const opening = await openRealTest();
const { server, suite, browser } = opening;
const alice = server.user("alice");
const admin = server.user("admin");
const alpha = Number(server.value("REDMINE_PROJECT_ALPHA_ID"));
const stamp = Date.now();
const SUBJECT = `Page editing ${stamp}`;
const SECOND = `Page editing second ${stamp}`;

// The smallest PNG: one transparent pixel.
const PNG =
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGMAAQAABQABDQottAAAAABJRU5ErkJggg==";
const TEXT = Buffer.from("first line\nsecond line\n").toString("base64");

/**
 * A proxy between the program and the Redmine: forwards every request, or, while `down`, takes
 * no connection at all. `fail` makes the next matching request either never reach the server
 * ("gateway") or reach it and lose the answer ("lost"); both answer 502.
 */
async function startProxy(target) {
  const to = new URL(target);
  const sockets = new Set();
  const rules = [];
  const seen = [];
  const server = http.createServer((req, res) => {
    const body = [];
    req.on("data", (c) => body.push(c));
    req.on("end", () => {
      seen.push(`${req.method} ${req.url}`);
      const at = rules.findIndex(
        (r) => r.method === req.method && r.path.test(req.url),
      );
      const rule = at >= 0 ? rules.splice(at, 1)[0] : null;
      const gateway = () => {
        res.writeHead(502, { "Content-Length": 0 });
        res.end();
      };
      if (rule?.mode === "gateway") return gateway();
      const up = http.request(
        {
          host: to.hostname,
          port: to.port,
          method: req.method,
          path: req.url,
          headers: req.headers,
        },
        (answer) => {
          const parts = [];
          answer.on("data", (c) => parts.push(c));
          answer.on("end", () => {
            if (rule?.mode === "lost") return gateway();
            const headers = { ...answer.headers };
            delete headers["transfer-encoding"];
            const all = Buffer.concat(parts);
            headers["content-length"] = String(all.length);
            res.writeHead(answer.statusCode ?? 502, headers);
            res.end(all);
          });
        },
      );
      up.on("error", gateway);
      up.end(Buffer.concat(body));
    });
  });
  server.on("connection", (s) => {
    sockets.add(s);
    s.on("close", () => sockets.delete(s));
  });
  const listen = (port) =>
    new Promise((resolve, reject) => {
      server.once("error", reject);
      server.listen(port, "127.0.0.1", () => {
        server.off("error", reject);
        resolve(server.address().port);
      });
    });
  const port = await listen(0);
  return {
    url: `http://127.0.0.1:${port}`,
    seen,
    fail(method, pathPattern, mode) {
      rules.push({ method, path: pathPattern, mode });
    },
    /** No more connections, and the open ones cut. */
    async down() {
      const closed = new Promise((r) => server.close(r));
      for (const s of sockets) s.destroy();
      await closed;
    },
    async up() {
      await listen(port);
    },
    close() {
      for (const s of sockets) s.destroy();
      server.close();
    },
  };
}

const api = (key, method, route, body) => server.api(key, method, route, body);

async function issueOnServer(id) {
  const { status, body } = await api(
    admin.key,
    "GET",
    `/issues/${id}.json?include=journals,attachments`,
  );
  check(status === 200, `#${id} readable, got ${status}`);
  return body.issue;
}

async function timeOnServer(id) {
  const { body } = await api(
    admin.key,
    "GET",
    `/time_entries.json?issue_id=${id}&limit=100`,
  );
  return body.time_entries;
}

/** alice's journals that carry a note. */
const notesOf = (issue) =>
  issue.journals.filter((j) => j.user.id === alice.id && j.notes);

/** The local date as Redmine writes it. */
function today() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

/** Files as pasted from the clipboard: [{name, type, data (base64)}]. */
async function paste(page, files) {
  await page.evaluate((list) => {
    const dt = new DataTransfer();
    for (const f of list) {
      const bytes = Uint8Array.from(atob(f.data), (c) => c.charCodeAt(0));
      dt.items.add(new File([bytes], f.name, { type: f.type }));
    }
    document.dispatchEvent(
      new ClipboardEvent("paste", { clipboardData: dt, bubbles: true }),
    );
  }, files);
}

async function shot(page, name) {
  await page.screenshot({ path: path.join(shots, `${name}.png`) });
}

/** Waits until the program's mirror holds ticket `id`. */
async function mirrored(app, id) {
  await eventually(
    async () => {
      const { body } = await app.invoke("get_snapshot");
      return body.items?.some((t) => t.id === id);
    },
    `#${id} in the program's lists`,
    120000,
  );
}

/** Opens a ticket's detail from the list by its subject. */
async function openTicket(page, id, subject) {
  const search = page.getByPlaceholder("Search tickets");
  const detail = page.locator('[data-view="detail"]');
  // A page that starts again may come back on the detail it showed last.
  await eventually(
    async () => (await search.isVisible()) || (await detail.isVisible()),
    "the list or a detail",
    180000,
  );
  if (await detail.isVisible()) {
    if ((await detail.getByRole("heading", { name: subject }).count()) > 0)
      return;
    await page.keyboard.press("Escape");
    await detail.waitFor({ state: "detached" });
  }
  await search.fill(subject);
  await page.locator(`.row[data-key="${id}"]`).first().click();
  await page.locator('[data-view="detail"]').waitFor();
  await page.getByRole("heading", { name: subject }).waitFor();
}

/** The note editor's text, without its placeholder. */
const editorText = (editor) =>
  editor.evaluate((el) => {
    const copy = el.cloneNode(true);
    for (const p of copy.querySelectorAll(".cm-placeholder")) p.remove();
    return copy.textContent ?? "";
  });

/** The update sheet of the open detail. */
async function openSheet(page, id) {
  await page.getByRole("button", { name: "Update", exact: true }).click();
  await page.getByText(`Reply to #${id}`).waitFor();
  return page.locator(".note-host .cm-content");
}

/** Picks an option of the picker `label` inside `scope`. */
async function pick(page, scope, label, option) {
  await scope.getByRole("button", { name: new RegExp(`^${label}`) }).click();
  await page.getByRole("option", { name: new RegExp(option) }).click();
}

/** One queued update through the sheet while the server can't be reached. */
async function queueNote(page, id, subject, note, time) {
  await openTicket(page, id, subject);
  const editor = await openSheet(page, id);
  check((await editorText(editor)) === "", `no draft left on #${id}`);
  await editor.click();
  await page.keyboard.type(note);
  if (time) await page.getByLabel("Time spent").fill(time);
  await page.getByRole("button", { name: /^Send/ }).click();
  await page.getByText(`Reply to #${id}`).waitFor({ state: "detached" });
  const waiting = page.locator(".waiting-item", { hasText: note });
  await waiting.getByText("Waits for the connection").waitFor();
  await page.keyboard.press("Escape");
  await page.locator('[data-view="detail"]').waitFor({ state: "detached" });
}

const proxy = await startProxy(server.url);
let app = opening.app;
const made = new Set();

try {
  await signIn(app, proxy.url, alice.key);
  await connected(app);
  const opened = () => ({ url: app.url });

  let first = null;
  await suite.scenario(browser, "real-create", opened(), async (page) => {
    await page.getByRole("button", { name: "New ticket" }).first().click();
    await page.locator('[data-view="create"]').waitFor();
    const form = page.locator('[data-view="create"]');
    await pick(page, form, "Project", "Alpha");
    await page.getByLabel("Title").fill(SUBJECT);
    await page
      .getByLabel("Description")
      .fill("Made by the page's editing test.");
    await pick(page, form, "Assign to", "Nobody");
    await paste(page, [
      { name: "notes.txt", type: "text/plain", data: TEXT },
      { name: "diagram.png", type: "image/png", data: PNG },
    ]);
    await page.locator(".staged", { hasText: "diagram.png" }).waitFor();
    // The ticket is made but its answer is lost, and so is the first look for it.
    proxy.fail("POST", /^\/issues\.json/, "lost");
    proxy.fail("GET", /^\/issues\.json\?author_id=/, "gateway");
    await page.getByRole("button", { name: "Create", exact: true }).click();
    await page.getByText("Not sure the ticket was created.").waitFor({
      timeout: 60000,
    });
    await shot(page, "real-create-unsure");
    await page.getByRole("button", { name: "Check and create" }).click();
    const done = page.getByText(/^✓ Created #\d+$/);
    await done.waitFor({ timeout: 60000 });
    first = Number((await done.textContent()).replace(/\D/g, ""));
    made.add(first);

    const { body } = await api(
      admin.key,
      "GET",
      `/issues.json?project_id=${alpha}&status_id=*&subject=~${encodeURIComponent(SUBJECT)}`,
    );
    const ids = body.issues.map((i) => i.id);
    for (const id of ids) made.add(id);
    check(
      ids.length === 1 && ids[0] === first,
      `one ticket made, got ${JSON.stringify(ids)} for #${first}`,
    );
    const issue = await issueOnServer(first);
    check(
      issue.author.id === alice.id && issue.assigned_to === undefined,
      "made by alice for nobody",
    );
    check(
      issue.attachments
        .map((a) => a.filename)
        .sort()
        .join() === "diagram.png,notes.txt",
      `both files attached, got ${issue.attachments.map((a) => a.filename)}`,
    );
    check(
      proxy.seen.filter((r) => r.startsWith("POST /issues.json")).length === 1,
      "the ticket was posted once",
    );
    await page.locator('[data-view="create"]').waitFor({ state: "detached" });
    check(
      (await page.evaluate(() => localStorage.getItem("new-ticket-draft"))) ===
        null,
      "no draft is left",
    );
  });

  await suite.scenario(browser, "real-update", opened(), async (page) => {
    check(first !== null, "a ticket was made before");
    await app.invoke("refresh");
    await mirrored(app, first);
    await openTicket(page, first, SUBJECT);
    const before = await issueOnServer(first);
    const editor = await openSheet(page, first);
    await editor.click();
    await page.keyboard.type("Uploads look right, @Bo");
    await page
      .getByRole("listbox", { name: "Mention someone" })
      .getByRole("option", { name: /Bob Brown/ })
      .click();
    // A click on the list picks (the login is looked up first, then replaces the typed start).
    await eventually(
      async () => (await editorText(editor)).endsWith("@bob "),
      "the mention written with bob's login",
    );
    await page.keyboard.type("please check the picture.");
    await paste(page, [{ name: "screen.png", type: "image/png", data: PNG }]);
    await page.locator(".staged", { hasText: "screen.png" }).waitFor();
    const sheet = page.getByRole("dialog", { name: `Reply to #${first}` });
    await pick(page, sheet, "Status", "In Progress");
    await pick(page, sheet, "Assign to", "Alice Anders");
    await page.getByRole("button", { name: "30m" }).click();
    await shot(page, "real-update-sheet");
    await page.getByRole("button", { name: /^Send/ }).click();
    await page.getByText(`Reply to #${first}`).waitFor({ state: "detached" });

    // The detail answers the server's new state.
    const detail = page.locator('[data-view="detail"]');
    await detail.getByText("In Progress").first().waitFor();
    await detail.getByText("Alice Anders").first().waitFor();
    await detail.locator(".comment", { hasText: "please check" }).waitFor();
    await detail.locator(".file", { hasText: "screen.png" }).waitFor();
    check(
      (await detail.locator(".waiting-item").count()) === 0,
      "nothing waits",
    );
    await shot(page, "real-update-detail");

    const after = await issueOnServer(first);
    const added = after.journals.slice(before.journals.length);
    check(added.length === 1, `one journal, got ${added.length}`);
    const journal = added[0];
    check(
      journal.user.id === alice.id &&
        journal.notes.startsWith("Uploads look right, @bob please check") &&
        journal.notes.includes("](screen.png)"),
      `the note with the mention and the picture, got ${JSON.stringify(journal.notes)}`,
    );
    const changed = new Set(journal.details.map((x) => x.name));
    check(
      changed.has("status_id") &&
        changed.has("assigned_to_id") &&
        journal.details.some(
          (x) => x.property === "attachment" && x.new_value === "screen.png",
        ),
      `status, assignee and the file in the journal, got ${JSON.stringify(journal.details)}`,
    );
    check(
      after.status.name === "In Progress" && after.assigned_to?.id === alice.id,
      "status and assignee on the server",
    );
    check(
      after.attachments.length === before.attachments.length + 1,
      "one attachment more",
    );
    const time = await timeOnServer(first);
    check(
      time.length === 1 &&
        time[0].hours === 0.5 &&
        time[0].user.id === alice.id,
      `one time entry of 0.5 h, got ${JSON.stringify(time)}`,
    );
  });

  await suite.scenario(browser, "real-offline", opened(), async (page) => {
    check(first !== null, "a ticket was made before");
    const before = await issueOnServer(first);
    await proxy.down();
    await queueNote(page, first, SUBJECT, "Written while offline", "15m");
    await page.getByText("1 change waiting").waitFor();
    await shot(page, "real-offline-waiting");
    check(
      (await issueOnServer(first)).journals.length === before.journals.length,
      "nothing reached the server",
    );

    await proxy.up();
    await app.invoke("refresh");
    await page
      .getByText("1 change waiting")
      .waitFor({ state: "detached", timeout: 120000 });
    const after = await issueOnServer(first);
    const notes = notesOf(after).filter(
      (j) => j.notes === "Written while offline",
    );
    check(notes.length === 1, `the note sent once, got ${notes.length}`);
    const time = (await timeOnServer(first)).filter((t) => t.hours === 0.25);
    check(
      time.length === 1 && time[0].spent_on === today(),
      `the queued time logged for today, got ${JSON.stringify(time)}`,
    );
  });

  let second = null;
  await suite.scenario(browser, "real-held", opened(), async (page) => {
    check(first !== null, "a ticket was made before");
    const other = await api(alice.key, "POST", "/issues.json", {
      issue: { project_id: alpha, subject: SECOND },
    });
    check(other.status === 201, `second ticket made, got ${other.status}`);
    second = other.body.issue.id;
    made.add(second);
    await app.invoke("refresh");
    await mirrored(app, second);

    await proxy.down();
    await queueNote(page, first, SUBJECT, "Discard me");
    await queueNote(page, second, SECOND, "Send me anyway");
    // Someone else writes on both tickets meanwhile.
    for (const id of [first, second]) {
      const r = await api(admin.key, "PUT", `/issues/${id}.json`, {
        issue: { notes: "Changed meanwhile" },
      });
      check(r.status === 204, `changed #${id}, got ${r.status}`);
    }
    await proxy.up();
    await app.invoke("refresh");

    const held = page.locator(".waiting-item", {
      hasText: "The ticket changed in the meantime.",
    });
    await page.getByText("2 changes waiting").click({ timeout: 120000 });
    const sheet = page.getByRole("dialog", { name: "Waiting to be sent" });
    await sheet.waitFor();
    await eventually(
      async () => (await held.count()) === 2,
      "both changes held",
      120000,
    );
    await shot(page, "real-held-changes");
    await sheet
      .locator(".waiting-item", { hasText: "Send me anyway" })
      .getByRole("button", { name: "Send anyway" })
      .click();
    await sheet
      .locator(".waiting-item", { hasText: "Send me anyway" })
      .waitFor({ state: "detached", timeout: 120000 });
    await sheet
      .locator(".waiting-item", { hasText: "Discard me" })
      .getByRole("button", { name: "Discard change" })
      .click();
    await sheet.waitFor({ state: "detached" });

    const sent = notesOf(await issueOnServer(second));
    check(
      sent.length === 1 && sent[0].notes === "Send me anyway",
      `the held change sent once, got ${JSON.stringify(sent.map((j) => j.notes))}`,
    );
    check(
      !notesOf(await issueOnServer(first)).some(
        (j) => j.notes === "Discard me",
      ),
      "the discarded change never went out",
    );
    const { body } = await app.invoke("outbox");
    check(Array.isArray(body) && body.length === 0, "the outbox is empty");
  });

  // Drafts: per ticket, kept when the sheet closes, when the page hides and across a restart
  // into a fresh page store.
  const DRAFT_TITLE = `Draft title ${stamp}`;
  const tapped = () => ({ ...opened(), init: tapEvents });
  await suite.scenario(browser, "real-drafts", tapped(), async (page) => {
    check(first !== null && second !== null, "two tickets were made before");
    await openTicket(page, first, SUBJECT);
    let editor = await openSheet(page, first);
    await editor.click();
    await page.keyboard.type("Half a thought");
    await page.getByRole("button", { name: "1h" }).click();
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.keyboard.press("Escape");

    await openTicket(page, second, SECOND);
    editor = await openSheet(page, second);
    check(
      (await editorText(editor)) === "",
      "another ticket's sheet starts empty",
    );
    await editor.click();
    await page.keyboard.type("Other words");
    await page.keyboard.press("Escape");
    await page.getByText(`Reply to #${second}`).waitFor({ state: "detached" });
    editor = await openSheet(page, second);
    await editor.getByText("Other words").waitFor();
    await page.getByRole("button", { name: "Discard draft" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByText(`Reply to #${second}`).waitFor({ state: "detached" });
    await page.keyboard.press("Escape");

    // The new-ticket form keeps its draft when the popover hides while it is open.
    await page.getByRole("button", { name: "New ticket" }).first().click();
    await page.getByLabel("Title").fill(DRAFT_TITLE);
    await deliverEvent(page, "popover-hidden", null);
    await eventually(
      () =>
        page.evaluate(
          (title) =>
            JSON.parse(localStorage.getItem("new-ticket-draft") ?? "{}")
              .subject === title,
          DRAFT_TITLE,
        ),
      "the new-ticket draft stored on hiding",
    );
    await page.keyboard.press("Escape");
    await page.locator('[data-view="create"]').waitFor({ state: "detached" });

    // Hiding hands the store to the program, which keeps it over a restart.
    await hidePage(
      page,
      app,
      (kept) =>
        kept[`reply-draft-${first}`] !== undefined &&
        kept[`reply-draft-${second}`] !== undefined &&
        kept["new-ticket-draft"] !== undefined,
      "the drafts handed over",
    );
  });

  const home = app.home;
  await app.stop({ keepHome: true });
  app = await startRealBackend({ home });
  await connected(app);
  await suite.scenario(
    browser,
    "real-drafts-restart",
    opened(),
    async (page) => {
      check(first !== null && second !== null, "two tickets were made before");
      await openTicket(page, first, SUBJECT);
      let editor = await openSheet(page, first);
      await editor.getByText("Half a thought").waitFor();
      check(
        (await page.getByLabel("Time spent").inputValue()) === "1h",
        "the draft's time is back",
      );
      await shot(page, "real-draft-restored");
      await page.getByRole("button", { name: "Discard draft" }).click();
      check(
        (await editorText(editor)) === "" &&
          (await page.evaluate(
            (id) => localStorage.getItem(`reply-draft-${id}`),
            first,
          )) === null,
        "Discard draft empties the sheet and the store",
      );
      await page.keyboard.press("Escape");
      await openTicket(page, second, SECOND);
      editor = await openSheet(page, second);
      await editor.getByText("Other words").waitFor();
      check(
        !(await editorText(editor)).includes("Half a thought"),
        "each ticket keeps its own draft",
      );
      await page.keyboard.press("Escape");
      await page
        .getByText(`Reply to #${second}`)
        .waitFor({ state: "detached" });
      await page.keyboard.press("Escape");
      await page.getByRole("button", { name: "New ticket" }).first().click();
      await page.getByRole("button", { name: "Discard draft" }).waitFor();
      check(
        (await page.getByLabel("Title").inputValue()) === DRAFT_TITLE,
        "the new-ticket draft is back",
      );
    },
  );
} finally {
  await browser.close();
  const code = await app.stop();
  proxy.close();
  if (suite.failed > 0) console.log(app.log.slice(-60).join("\n"));
  console.log(`back end ended with ${code}`);
  for (const id of made) {
    for (const t of await timeOnServer(id).catch(() => []))
      await api(admin.key, "DELETE", `/time_entries/${t.id}.json`).catch(
        () => undefined,
      );
    await api(admin.key, "DELETE", `/issues/${id}.json`).catch(() => undefined);
  }
}
process.exit(suite.finish("editing with the real back end"));
