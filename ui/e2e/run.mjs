// SPDX-License-Identifier: MIT
// Browser tests of the page in Debian's Chromium, against the stand-in back end.
// Screenshots go to build/ui-screenshots beside the C++ build.
import { mkdtemp, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { check, openBrowser, sectionHeads, shots, Suite } from "./browser.mjs";
import { keyScenarios } from "./keys.mjs";
import { planEntry, startBackend, ticket } from "./mock-backend.mjs";
import { popupScenarios } from "./popups.mjs";
import { reachScenarios } from "./reach.mjs";

const ui = path.resolve(import.meta.dirname, "..");
const dist = path.join(ui, "dist");
const suite = new Suite();

/** The page built as a build that names an update service (the built page names none). */
async function buildWithUpdateService(url) {
  const out = await mkdtemp(path.join(os.tmpdir(), "qo-page-"));
  const { build } = await import("vite");
  process.env.QO_UPDATE_SERVICE_URL = url;
  try {
    await build({
      root: ui,
      logLevel: "warn",
      build: { outDir: out, emptyOutDir: true },
    });
  } finally {
    delete process.env.QO_UPDATE_SERVICE_URL;
  }
  return out;
}

async function scenario(browser, name, options, body) {
  const backend = await startBackend(options.dist ?? dist, options);
  try {
    await suite.scenario(
      browser,
      name,
      { url: backend.url, options: options.context },
      (page) => body(page, backend),
    );
  } finally {
    await backend.close();
  }
}

const browser = await openBrowser();

await scenario(browser, "connect", {}, async (page, backend) => {
  await page.getByText("Connect to Easy8 or Redmine").waitFor();
  const address = page.getByLabel("Easy8 or Redmine address");
  check(
    await page.getByRole("button", { name: /Open my account/ }).isDisabled(),
    "account link disabled",
  );
  await address.fill("http://tickets.example.com/issues/5");
  await page
    .getByText("This address uses http, so the key is sent unencrypted.")
    .waitFor();
  await address.fill("https://tickets.example.com/issues/5");
  await page
    .getByText(
      "Stored in your system keychain. Sent only to tickets.example.com.",
    )
    .waitFor();
  check(
    await page.getByRole("button", { name: "Connect" }).isDisabled(),
    "connect needs a key",
  );
  await page.getByLabel("API key").fill("wrong");
  await page.getByRole("button", { name: "Connect" }).click();
  await page.getByText("The key was rejected.").waitFor();
  await page.screenshot({ path: path.join(shots, "connect.png") });
  await page.getByLabel("API key").fill("good-key");
  await page.getByRole("button", { name: "Connect" }).click();
  await page.getByText("Printer on the second floor").waitFor();
  const call = backend.calls.find(
    (c) => c.name === "set_api_key" && c.args.key === "good-key",
  );
  check(
    call?.args.url === "https://tickets.example.com/issues/5",
    "address sent as typed",
  );
  await page.screenshot({ path: path.join(shots, "list-after-connect.png") });
});

await scenario(browser, "list", { connected: true }, async (page, backend) => {
  await page.getByText("Printer on the second floor").waitFor();
  const heads = await sectionHeads(page);
  check(
    JSON.stringify(heads) ===
      JSON.stringify([
        "Updated",
        "Your move",
        "In progress",
        "Everything else",
      ]),
    `sections in order, got ${JSON.stringify(heads)}`,
  );
  await page.getByText("1 more change").waitFor();
  await page.getByText(/Updated \d+ min ago/).waitFor();
  await page.screenshot({ path: path.join(shots, "list.png") });

  // Search: accents ignored, server hits under their own header, Escape clears.
  const search = page.getByPlaceholder("Search tickets");
  await search.fill("lodz");
  await page.getByText("Łódź office network").waitFor();
  await page.getByText("In Redmine").waitFor();
  await page.getByText("No other tickets").waitFor();
  await search.fill("warehouse");
  await page.getByText("Warehouse scanner").waitFor();
  await search.press("Escape");
  check((await search.inputValue()) === "", "Escape clears the search");
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => true);
  check(
    backend.calls.some((c) => c.name === "hide_window"),
    "second Escape hides the window",
  );

  // Keyboard selection and pinning.
  await page.locator("body").click({ position: { x: 5, y: 5 } });
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Control+p");
  await page.locator(".section-head", { hasText: "Pinned" }).waitFor();
  const pinCall = backend.calls.filter((c) => c.name === "set_pinned").at(-1);
  check(pinCall && pinCall.args.ids.length === 1, "pins sent to the back end");
  await page.screenshot({ path: path.join(shots, "list-pinned.png") });
});

await scenario(
  browser,
  "held-changes",
  { connected: true },
  async (page, backend) => {
    await page.getByText("Printer on the second floor").waitFor();
    await page.locator(".list").hover();
    const items = backend.state.items.map((t) =>
      t.id === 106
        ? { ...t, status: "Resolved", updatedOn: new Date().toISOString() }
        : t,
    );
    backend.state.items = items;
    await backend.listening();
    backend.emit("snapshot", backend.snapshot());
    await page.getByText("1 ticket updated,").waitFor();
    check(
      (await page.getByText("Resolved").count()) === 0,
      "change held under the pointer",
    );
    await page.getByRole("button", { name: "Show" }).click();
    await page
      .getByText("Resolved, Website")
      .or(page.getByText("Resolved · Website"))
      .first()
      .waitFor();
  },
);

// Rows slide only after the user's own action, and never when reduced motion is asked for.
async function pinMoves(page) {
  await page.getByText("Printer on the second floor").waitFor();
  await page.locator("body").click({ position: { x: 5, y: 5 } });
  for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowDown");
  // The row animations started are counted, not those still running: on a busy machine a
  // slide can be over before the page is asked.
  await page.evaluate(() => {
    window.rowSlides = 0;
    const animate = Element.prototype.animate;
    Element.prototype.animate = function (...args) {
      if (this.closest("[data-key]")) window.rowSlides++;
      return animate.apply(this, args);
    };
  });
  await page.keyboard.press("Control+p");
  await page.locator(".section-head", { hasText: "Pinned" }).waitFor();
  return page.evaluate(
    () =>
      new Promise((r) =>
        requestAnimationFrame(() =>
          requestAnimationFrame(() => r(window.rowSlides)),
        ),
      ),
  );
}

await scenario(
  browser,
  "motion",
  { connected: true },
  async (page, backend) => {
    check((await pinMoves(page)) > 0, "a pin slides the rows");
    await page.waitForTimeout(700);
    // A snapshot from the back end reorders Your move: the rows jump.
    await page.mouse.move(410, 5);
    backend.state.items = [...backend.state.items].reverse();
    await backend.listening();
    backend.emit("snapshot", backend.snapshot());
    await page.waitForTimeout(300);
    check(
      (await page.evaluate(() => document.getAnimations().length)) === 0,
      "no motion for a pushed snapshot",
    );
  },
);

await scenario(
  browser,
  "motion-reduced",
  { connected: true, context: { reducedMotion: "reduce" } },
  async (page) => {
    check((await pinMoves(page)) === 0, "reduced motion: the rows jump");
  },
);

await scenario(
  browser,
  "polish",
  { connected: true },
  async (page, backend) => {
    await page.getByText("Printer on the second floor").waitFor();
    await page.evaluate(() => localStorage.setItem("lang", "pl"));
    await page.reload();
    await page.getByText("Twój ruch").waitFor();
    await page.getByPlaceholder("Szukaj zgłoszeń").waitFor();
    check(
      backend.calls.some(
        (c) => c.name === "set_language" && c.args.lang === "pl",
      ),
      "back end told Polish",
    );
    for (const [n, text] of [
      [1, "Jeszcze 1 zmiana"],
      [2, "Jeszcze 2 zmiany"],
      [5, "Jeszcze 5 zmian"],
      [22, "Jeszcze 22 zmiany"],
    ]) {
      const updated = Array.from({ length: n + 2 }, (_, i) =>
        ticket(500 + i, "updated", {
          unread: {
            lines: [],
            summary: "skomentował",
            actor: "Ewa",
            at: new Date().toISOString(),
            high: false,
            tip: null,
          },
        }),
      );
      backend.state.items = updated;
      await backend.listening();
      backend.emit("snapshot", backend.snapshot());
      await page.getByText(text, { exact: true }).waitFor();
    }
    await page.getByText(/Odświeżono \d+ min temu/).waitFor();
    await page.screenshot({ path: path.join(shots, "list-polish.png") });
  },
);

await scenario(
  browser,
  "away-notice",
  { connected: true },
  async (page, backend) => {
    await page.getByText("Printer on the second floor").waitFor();
    await backend.listening();
    backend.emit(
      "popover-shown",
      new Date(Date.now() - 90 * 60000).toISOString(),
    );
    await page.getByText("While you were away: 4 new tickets,").waitFor();
    await page.screenshot({ path: path.join(shots, "away.png") });
    await page.getByRole("button", { name: "Show", exact: true }).click();
    await page.getByText(/Updated \d+ min ago/).waitFor();
    check(
      (await page.locator(".fresh").count()) >= 4,
      "arrived tickets marked fresh",
    );
    check(
      (await page.getByText("1 more change").count()) === 0,
      "Updated unfolded to show them",
    );
  },
);

await scenario(
  browser,
  "plan-grabs-outbox",
  { connected: true, quiet: true },
  async (page, backend) => {
    const entry = planEntry(106);
    backend.state.plan = {
      entries: [entry],
      rest: 3,
      waiting: 0,
      longest: [],
      reminders: 0,
    };
    backend.state.grabs = [
      ticket(300, "rest", {
        subject: "Unowned sprint task",
        assignee: null,
        assigneeIsMe: false,
      }),
    ];
    backend.state.outbox = [
      {
        id: 1,
        issueId: 104,
        subject: "Ticket 104",
        text: "On it",
        parts: [{ field: "status", value: "Done" }],
        hours: 1.5,
        held: null,
        queuedAt: new Date().toISOString(),
      },
      {
        id: 2,
        issueId: 105,
        subject: "Ticket 105",
        text: "",
        parts: [],
        hours: null,
        held: { kind: "refused", message: "Closed tickets can't change" },
        queuedAt: new Date().toISOString(),
      },
    ];
    await page.reload();
    await page
      .locator(".section-head", { hasText: "Plan for today" })
      .waitFor();
    await page.getByText("3 more tickets in the queue").waitFor();
    await page.getByText("Unowned sprint task").waitFor();
    await page.getByText("2 changes waiting").waitFor();
    await page.screenshot({ path: path.join(shots, "plan-grabs.png") });

    await page.getByRole("button", { name: "Take" }).click();
    await page.getByText("Unowned sprint task").waitFor({ state: "detached" });
    const take = backend.calls.find((c) => c.name === "update_ticket");
    check(
      take?.args.queue === true &&
        take.args.update.assigneeId === 1 &&
        take.args.update.note === "",
      "Take assigns to me",
    );

    await page.getByRole("button", { name: "Not today" }).click();
    await page.getByText("Ticket hidden until tomorrow.").waitFor();
    await page.locator("body").click({ position: { x: 5, y: 5 } });
    await page.keyboard.press("Control+z");
    for (
      let i = 0;
      i < 40 && !backend.calls.some((c) => c.name === "unskip_plan");
      i++
    )
      await page.waitForTimeout(50);
    check(
      backend.calls.some((c) => c.name === "unskip_plan"),
      "undo brings the ticket back",
    );

    await page.getByText("2 changes waiting").click();
    await page.getByText("Waiting to be sent").waitFor();
    await page.getByText("Comment: On it · Status: Done · 1.5 h").waitFor();
    await page.getByText("Closed tickets can't change").waitFor();
    await page.screenshot({ path: path.join(shots, "outbox.png") });
    await page.getByRole("button", { name: "Discard change" }).first().click();
    await page.getByText("1 change waiting").waitFor();
  },
);

await scenario(
  browser,
  "detail",
  { connected: true },
  async (page, backend) => {
    await page.getByText("Printer on the second floor").waitFor();
    await page.locator('[data-key="101"]').click();
    await page.getByText("Paper jams on every").waitFor();
    await page.getByText("Bug in Website").waitFor();
    await page.getByText("Can you look at it today?").waitFor();
    await page.screenshot({ path: path.join(shots, "detail.png") });
    // The server keeps the old status: the page says so.
    await page.getByRole("button", { name: "Status: New" }).click();
    await page.getByRole("option", { name: /Resolved/ }).click();
    await page.getByText("Redmine did not change the status.").waitFor();
    const sent = backend.calls.find((c) => c.name === "update_ticket");
    check(
      sent?.args.update.statusId === 2 && sent.args.queue === true,
      "status change sent",
    );
    await page.keyboard.press("Escape");
    await page.getByPlaceholder("Search tickets").waitFor();
  },
);

await scenario(
  browser,
  "update-sheet",
  { connected: true },
  async (page, backend) => {
    await page.getByText("Printer on the second floor").waitFor();
    await page.locator('[data-key="101"]').click();
    await page.getByText("Paper jams on every").waitFor();
    // The list and a detail without code need only the start script; the editor comes with
    // the sheet.
    const scripts = () =>
      page.evaluate(() =>
        performance
          .getEntriesByType("resource")
          .map((e) => new URL(e.name).pathname)
          .filter((p) => p.endsWith(".js")),
      );
    check(
      (await scripts()).join() === "/app.js",
      "the start script alone before the sheet",
    );
    await page.getByRole("button", { name: "Update", exact: true }).click();
    await page.getByText("Reply to #101").waitFor();
    const editor = page.locator(".note-host .cm-content");
    await editor.click();
    await page.keyboard.type("Done **now** for");
    await page.keyboard.press("Enter");
    await page.keyboard.type("- one");
    await page.keyboard.press("Enter");
    await page.keyboard.type("two");
    await page
      .getByRole("button", { name: /^Status: New/ })
      .last()
      .click();
    await page.getByRole("option", { name: /Resolved/ }).click();
    await page.getByLabel("Time spent").fill("0");
    await page.getByText("Use 1h 30m, 90m or 1.5").waitFor();
    check(
      await page.getByRole("button", { name: /^Send/ }).isDisabled(),
      "an invalid time blocks Send",
    );
    await page.getByRole("button", { name: "1h" }).click();
    await page.screenshot({ path: path.join(shots, "update-sheet.png") });
    const draft = await page.evaluate(() =>
      localStorage.getItem("reply-draft-101"),
    );
    check(draft?.includes("1h") === true, "the draft keeps the time");
    await page.keyboard.press("Control+Enter");
    await page.getByText("Reply to #101").waitFor({ state: "detached" });
    const sent = backend.calls.filter((c) => c.name === "update_ticket").pop();
    check(
      sent?.args.update.note === "Done **now** for\n- one\n- two" &&
        sent.args.update.statusId === 2 &&
        sent.args.update.hours === 1 &&
        sent.args.update.assigneeId === null,
      `one update with note, status and time, got ${JSON.stringify(sent?.args)}`,
    );
    check(
      (await page.evaluate(() => localStorage.getItem("reply-draft-101"))) ===
        null,
      "the draft is gone after sending",
    );
  },
);

await scenario(
  browser,
  "new-ticket",
  { connected: true },
  async (page, backend) => {
    await page.getByText("Printer on the second floor").waitFor();
    await page.getByRole("button", { name: "New ticket" }).click();
    await page.getByLabel("Title").waitFor();
    await page.getByLabel("Description").waitFor();
    await page.getByLabel("Title").fill("Created twice?");
    await page.getByRole("button", { name: "Create", exact: true }).click();
    await page.getByRole("button", { name: "Check and create" }).waitFor();
    await page.screenshot({ path: path.join(shots, "new-ticket-unsure.png") });
    await page.getByRole("button", { name: "Check and create" }).click();
    await page.getByText("Created #120").waitFor();
    const sent = backend.calls.filter((c) => c.name === "create_ticket");
    check(
      sent.length === 2 &&
        sent[1].args.ticket.check?.subject === "Created twice?" &&
        sent[1].args.ticket.projectId === 1,
      "the second attempt asks for the check",
    );
    await page.getByPlaceholder("Search tickets").waitFor();
    check(
      (await page.evaluate(() => localStorage.getItem("new-ticket-draft"))) ===
        null,
      "no draft is left after creating",
    );
  },
);

for (const [lang, t] of [
  [
    "en",
    {
      create: "New ticket",
      assign: "Assign to",
      matching: "Matching",
      back: "‹ New ticket",
    },
  ],
  [
    "pl",
    {
      create: "Nowe zgłoszenie",
      assign: "Przypisz do",
      matching: "Pasujące",
      back: "‹ Nowe zgłoszenie",
    },
  ],
])
  await scenario(
    browser,
    `new-ticket-assignee-${lang}`,
    { connected: true },
    async (page) => {
      await page.getByText("Printer on the second floor").waitFor();
      await page.evaluate((l) => localStorage.setItem("lang", l), lang);
      await page.reload();
      await page.getByRole("button", { name: t.create }).click();
      const button = page.getByRole("button", {
        name: `${t.assign}: Ann Smith`,
      });
      await button.click();
      const view = page.locator('[data-view="assignee"]');
      await view.getByRole("heading", { name: t.assign }).waitFor();
      check(
        await view
          .getByRole("textbox")
          .evaluate((e) => e === document.activeElement),
        "the search has the focus",
      );
      await page.screenshot({
        path: path.join(shots, `new-ticket-assignee-${lang}.png`),
      });
      await page.keyboard.type("cle");
      await view.getByText(t.matching).waitFor();
      await page.screenshot({
        path: path.join(shots, `new-ticket-assignee-search-${lang}.png`),
      });
      await view.getByRole("option", { name: /Cleo Park/ }).click();
      await page
        .getByRole("button", { name: `${t.assign}: Cleo Park` })
        .waitFor();
      await page
        .getByRole("button", { name: `${t.assign}: Cleo Park` })
        .click();
      await view.getByRole("button", { name: t.back }).click();
      await view.waitFor({ state: "detached" });
      await page.getByLabel(lang === "en" ? "Title" : "Tytuł").waitFor();
    },
  );

await scenario(browser, "detail-prefix", { connected: true }, async (page) => {
  await page.getByText("Invoice export fails").first().waitFor();
  await page.locator('[data-key="102"]').click();
  const title = page.locator("h1.title");
  await title.waitFor();
  check(
    (await title.textContent()) === "Invoice export fails [Billing]",
    `the prefix behind the title, got ${await title.textContent()}`,
  );
  await page.screenshot({ path: path.join(shots, "detail-prefix.png") });
});

const feedbackContext = {
  app: "tray",
  version: "1.4.0",
  os: "linux x86_64",
  install: "0123456789abcdef",
};

const withService = await buildWithUpdateService("https://updates.example/");
for (const [why, options] of [
  ["the build's token", { dist: withService }],
  ["the build's update service", { feedback: feedbackContext }],
])
  await scenario(
    browser,
    "feedback-hidden",
    { connected: true, ...options },
    async (page) => {
      await page.getByText("Printer on the second floor").waitFor();
      await page.waitForTimeout(200);
      check(
        (await page.getByRole("button", { name: "Feedback" }).count()) === 0,
        `no feedback without ${why}`,
      );
    },
  );

await scenario(
  browser,
  "feedback",
  { connected: true, feedback: feedbackContext, dist: withService },
  async (page, backend) => {
    await page.getByText("Printer on the second floor").waitFor();
    await page.getByRole("button", { name: "Feedback" }).click();
    const sheet = page.getByRole("dialog", { name: "Send feedback" });
    await sheet.waitFor();
    const send = sheet.getByRole("button", { name: /^Send/ });
    await page
      .getByText("What happened, and what did you do just before?")
      .waitFor();
    await page.keyboard.type("Crsh");
    check(await send.isDisabled(), "four characters can't be sent");
    await page.keyboard.type("!");
    check(!(await send.isDisabled()), "five characters can");

    // Seven pictures and a PDF dropped at once: six are taken.
    await backend.listening();
    backend.emit("files-dropped", {
      files: [
        ...Array.from({ length: 7 }, (_, i) => ({
          id: 10 + i,
          name: `shot${i + 1}.png`,
          size: 2048,
        })),
        { id: 30, name: "notes.pdf", size: 100 },
      ],
      error: null,
    });
    await sheet
      .getByText("Only PNG, JPEG or WebP pictures can be attached.")
      .waitFor();
    check((await sheet.locator(".staged").count()) === 6, "six pictures taken");
    const removed = backend.calls
      .filter((c) => c.name === "remove_file")
      .map((c) => c.args.id);
    check(
      JSON.stringify(removed) === "[16,30]",
      `the seventh and the PDF removed, got ${JSON.stringify(removed)}`,
    );
    await sheet.getByRole("button", { name: "Remove shot1.png" }).click();
    check((await sheet.locator(".staged").count()) === 5, "one removed");

    await sheet.getByRole("button", { name: "Idea" }).click();
    check(
      (await sheet
        .getByRole("button", { name: "Idea" })
        .getAttribute("aria-pressed")) === "true",
      "the kind chip pressed",
    );
    await sheet.getByLabel("Attach the app log").check();
    await sheet.getByRole("button", { name: "Show" }).click();
    await sheet
      .getByText("sync done for <email> on <easy8>/issues/4")
      .waitFor();
    await sheet.getByText("What will be sent").click();
    await sheet.getByText("Korvatix Ridi 1.4.0").waitFor();
    await page.screenshot({ path: path.join(shots, "feedback.png") });

    const contact = sheet.getByLabel("Email for a reply (optional)");
    await contact.fill("ann@example");
    await send.click();
    await sheet.getByText("Check the email address for a reply.").waitFor();
    check(
      !backend.calls.some((c) => c.name === "feedback_send"),
      "a bad address sends nothing",
    );
    await contact.fill("ann@example.com");

    // Each failure keeps the report for another try.
    backend.state.reports = [
      { error: "too_large" },
      { error: "rate_limited" },
      { error: "server" },
      { error: "offline" },
      "r-17",
    ];
    for (const text of [
      "The pictures and log come to more than 15 MB.",
      "Too many reports this hour. Try again later.",
      "The server did not accept the report. Try again later.",
      "No connection to updates.example. Your text stays here.",
    ]) {
      await send.click();
      await sheet.getByRole("alert").getByText(text).waitFor();
    }
    await page.keyboard.press("Control+Enter");
    await sheet.getByText("Sent as r-17. Thank you!").waitFor();
    check(
      (await sheet.getByRole("button", { name: /^Send|Cancel/ }).count()) === 0,
      "only Close after sending",
    );
    const sent = backend.calls.filter((c) => c.name === "feedback_send");
    const last = sent.at(-1)?.args;
    check(sent.length === 5, `five attempts, got ${sent.length}`);
    check(
      JSON.stringify(last?.draft) ===
        JSON.stringify({
          kind: "idea",
          body: [
            "Crsh!",
            ...[2, 3, 4, 5, 6].map((n) => `![shot${n}.png](shot${n}.png)`),
          ].join("\n"),
          contact: "ann@example.com",
          screen: "queue",
          language: "en",
          includeLog: true,
        }) && JSON.stringify(last?.files) === "[11,12,13,14,15]",
      `the report as sent, got ${JSON.stringify(last)}`,
    );
    await sheet.getByRole("button", { name: "Close" }).click();
    await sheet.waitFor({ state: "detached" });
    const updating = backend.calls.filter((c) => c.name === "set_updating");
    check(
      updating.at(0)?.args.on === true && updating.at(-1)?.args.on === false,
      "the window is kept up while the form is open",
    );

    // From Settings; Escape closes the sheet and leaves Settings on view.
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Send feedback" }).click();
    await sheet.waitFor();
    await page.keyboard.press("Escape");
    await sheet.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Send feedback" }).waitFor();
  },
);

await reachScenarios(scenario, browser, {
  dist: withService,
  feedback: feedbackContext,
});
await keyScenarios(scenario, browser);
await popupScenarios(scenario, browser);

await browser.close();
await rm(withService, { recursive: true, force: true });
process.exit(suite.finish("e2e"));
