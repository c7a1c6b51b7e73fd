// SPDX-License-Identifier: MIT
// A stand-in back end for the browser tests: serves the built page and answers the loopback
// bridge (POST /invoke/<name>, named Server-Sent Events on /events) from memory.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { randomBytes } from "node:crypto";
import path from "node:path";

const TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
};

function iso(ms) {
  return new Date(ms).toISOString().replace(/\.\d{3}Z$/, "Z");
}

export function ticket(id, bucket, extra = {}) {
  return {
    id,
    subject: `Ticket ${id}`,
    project: "Website",
    tracker: "Bug",
    status: "New",
    priority: "Normal",
    assignee: "Ann Smith",
    assigneeIsMe: true,
    author: "Bob Stone",
    dueDate: null,
    dueNear: false,
    doneForMe: false,
    updatedOn: iso(Date.now() - 3 * 3600000),
    needsYou: null,
    stalled: false,
    unread: null,
    bucket,
    accepted: false,
    norm: null,
    ...extra,
  };
}

/** A ticket picked for today's plan. */
export function planEntry(issueId) {
  return {
    issueId,
    kind: "picked",
    tier: 1,
    days: 2,
    stalled: false,
    due: null,
    carried: 0,
    carriedFrom: null,
  };
}

export function seedTickets(now = Date.now()) {
  return [
    ticket(101, "move", {
      subject: "Printer on the second floor",
      needsYou: {
        kind: "mentioned",
        actor: "Cleo Park",
        actorId: 7,
        at: iso(now - 3600000),
        text: "Cleo Park mentioned you",
      },
    }),
    ticket(102, "move", {
      subject: "[Billing] Invoice export fails",
      needsYou: {
        kind: "assigned",
        actor: "Dan Ray",
        actorId: 8,
        at: iso(now - 7200000),
        text: "Dan Ray assigned it to you",
      },
    }),
    ticket(103, "updated", {
      subject: "New logo",
      unread: {
        lines: [],
        summary: "changed the status",
        actor: "Eve Lin",
        at: iso(now - 600000),
        high: false,
        tip: null,
      },
    }),
    ticket(104, "updated", {
      unread: {
        lines: [],
        summary: "commented",
        actor: "Eve Lin",
        at: iso(now - 900000),
        high: false,
        tip: null,
      },
    }),
    ticket(105, "updated", {
      unread: {
        lines: [],
        summary: "commented",
        actor: "Eve Lin",
        at: iso(now - 1200000),
        high: false,
        tip: null,
      },
    }),
    ticket(106, "progress", {
      subject: "Migrate the database",
      status: "In progress",
    }),
    ticket(107, "rest", { subject: "Łódź office network" }),
  ];
}

export async function startBackend(
  dist,
  { connected = false, quiet = false, feedback = null } = {},
) {
  const token = randomBytes(16).toString("hex");
  const clients = new Set();
  const calls = [];
  const state = {
    connected,
    lang: "en",
    items: quiet
      ? seedTickets().filter((t) => t.bucket !== "move")
      : seedTickets(),
    plan: { entries: [], rest: 0, waiting: 0, longest: [], reminders: 0 },
    grabs: [],
    outbox: [],
    pinned: [],
    ui: {},
    // The feedback context (null: the build has no feedback) and the answers of the next
    // reports, in order: a report id or {error: code}.
    feedback,
    reports: [],
  };

  function snapshot() {
    return {
      state: state.connected
        ? { kind: "ok", at: iso(Date.now() - 120000) }
        : { kind: "needsKey" },
      me: state.connected ? { id: 1, login: "ann", name: "Ann Smith" } : null,
      items: state.connected ? state.items : [],
      time: [],
      sprint: null,
      offDays: [],
      waiting: [],
      baseUrl: state.connected ? "https://tickets.example.com" : null,
      server: "redmine",
    };
  }

  function emit(event, payload) {
    const line = `event: ${event}\ndata: ${JSON.stringify(payload)}\n\n`;
    for (const res of clients) res.write(line);
  }

  const tomorrow = () => {
    const d = new Date();
    d.setDate(d.getDate() + 1);
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  };
  const answers = {
    get_snapshot: () => snapshot(),
    set_language: (a) => {
      state.lang = a.lang;
      return null;
    },
    set_api_key: (a) => {
      if (a.key !== "good-key")
        return { error: { field: "key", message: "The key was rejected." } };
      state.connected = true;
      setTimeout(() => emit("snapshot", snapshot()), 10);
      return { id: 1, login: "ann", name: "Ann Smith" };
    },
    key_hint: () => null,
    get_reminders: () => [],
    get_widget: () => false,
    feedback_context: () =>
      state.feedback ?? { error: "feedback is not available in this build" },
    get_settings: () => ({
      pollMinutes: 3,
      notifications: true,
      launchAtLogin: false,
      hideNames: false,
      roles: [],
      reminders: { on: false, times: ["16:00"] },
      plan: true,
    }),
    get_calendar: () => ({
      choice: "none",
      source: null,
      count: 0,
      last: null,
      zqActive: false,
      zqName: null,
      country: null,
      region: null,
      regions: [],
      publicCount: 0,
      publicStatus: null,
      icsUrl: null,
    }),
    list_projects: () => [],
    list_statuses: () => [],
    feedback_log_preview: () =>
      "12:00:01 INFO sync done for <email> on <easy8>/issues/4",
    feedback_send: () => state.reports.shift() ?? { error: "server" },
    set_pinned: (a) => {
      state.pinned = a.ids;
      return null;
    },
    set_tray_tooltip: () => null,
    get_plan: () => state.plan,
    skip_plan: (a) => {
      const until = tomorrow();
      state.plan = {
        ...state.plan,
        entries: state.plan.entries.filter((e) => e.issueId !== a.id),
        skipped: [{ issueId: a.id, until }],
      };
      return { plan: state.plan, until };
    },
    unskip_plan: () => state.plan,
    update_ticket: (a) => {
      state.grabs = state.grabs.filter((t) => t.id !== a.id);
      return { detail: issueDetail(a.id), timeError: null, queued: false };
    },
    discard_waiting: (a) => {
      state.outbox = state.outbox.filter((o) => o.id !== a.id);
      setTimeout(() => emit("outbox-changed", null), 10);
      return null;
    },
    outbox: () => state.outbox,
    update_status: () => ({ kind: "upToDate" }),
    proposals: () => [],
    up_for_grabs: () => state.grabs,
    find_tickets: (a) =>
      a.query.includes("warehouse")
        ? [ticket(900, "rest", { subject: "Warehouse scanner" })]
        : [],
    get_habits: () => [],
    load_ui_state: () => null,
    save_ui_state: (a) => {
      state.ui = a.state;
      return null;
    },
    hide_window: () => null,
    quit_app: () => null,
    open_in_qo: () => null,
    open_in_team: () => null,
    open_external: () => null,
    mark_all_read: () => null,
    refresh: () => null,
    open_issue: (a) => issueDetail(a.id),
    update_options: () => ({
      statuses: [
        { id: 1, name: "New" },
        { id: 2, name: "Resolved" },
      ],
      statusId: 1,
      assigneeId: 1,
      members: [
        { id: 1, name: "Ann Smith" },
        { id: 7, name: "Cleo Park" },
      ],
      suggested: [],
      priorities: [{ id: 3, name: "Normal" }],
      priorityId: 3,
      authorId: 8,
      mentions: state.mentions ?? [],
      tracker: "Bug",
      usualNext: null,
      receivers: {},
    }),
    copy_for_chat: () => null,
    copy_text: () => null,
    note_habit: () => null,
    // The compose forms.
    set_updating: () => null,
    remove_file: () => null,
    note_picks: () => null,
    mention_login: () => "",
    add_pasted_file: (a) => ({ id: 1, name: a.name, size: a.data.length }),
    new_ticket_options: (a) => ({
      projects: [
        { id: 2, name: "Website" },
        { id: 1, name: "Office" },
      ],
      project: {
        id: a.projectId ?? 1,
        name: a.projectId === 2 ? "Website" : "Office",
        identifier: a.projectId === 2 ? "web" : "office",
        trackers: [
          { id: 1, name: "Bug", fields: ["description", "assigned_to_id"] },
          { id: 2, name: "Task", fields: [] },
        ],
        members: [
          { id: 1, name: "Ann Smith" },
          { id: 7, name: "Cleo Park" },
        ],
      },
      failedProject: null,
    }),
    create_ticket: (a) =>
      a.ticket.check === null && a.ticket.subject.includes("twice")
        ? {
            error: {
              kind: "unsure",
              message: "timed out",
              since: iso(Date.now() - 1000),
            },
          }
        : { id: 120, found: a.ticket.check !== null },
  };

  function issueDetail(id) {
    const item = state.items.find((t) => t.id === id) ?? ticket(id, "rest");
    return {
      item,
      descriptionHtml:
        state.descriptionHtml ??
        "<p>Paper jams on every <b>second</b> page.</p>",
      comments: [
        {
          id: 1,
          author: "Cleo Park",
          at: iso(Date.now() - 3600000),
          html: "<p>Can you look at it today?</p>",
          mine: false,
        },
      ],
      url: `https://tickets.example.com/issues/${id}`,
      attachments: [],
      children: [],
    };
  }

  const server = createServer(async (req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    if (req.method === "POST" && url.pathname.startsWith("/invoke/")) {
      if (req.headers["x-bridge-token"] !== token) {
        res.writeHead(403).end();
        return;
      }
      const name = decodeURIComponent(url.pathname.slice("/invoke/".length));
      let body = "";
      for await (const chunk of req) body += chunk;
      const args = body ? JSON.parse(body) : {};
      calls.push({ name, args });
      const answer = answers[name];
      const out = answer
        ? answer(args)
        : { error: `Command ${name} not found` };
      if (out && typeof out === "object" && "error" in out) {
        res
          .writeHead(400, { "Content-Type": "application/json" })
          .end(JSON.stringify(out.error));
      } else {
        res
          .writeHead(200, { "Content-Type": "application/json" })
          .end(JSON.stringify(out ?? null));
      }
      return;
    }
    if (url.pathname === "/events") {
      if (url.searchParams.get("token") !== token) {
        res.writeHead(403).end();
        return;
      }
      res.writeHead(200, {
        "Content-Type": "text/event-stream",
        "Cache-Control": "no-cache",
      });
      res.write(": open\n\n");
      clients.add(res);
      req.on("close", () => clients.delete(res));
      return;
    }
    if (url.pathname === "/version") {
      res.writeHead(200).end("0.1.0");
      return;
    }
    const file = url.pathname === "/" ? "index.html" : url.pathname.slice(1);
    if (file.includes("..")) {
      res.writeHead(404).end();
      return;
    }
    try {
      const data = await readFile(path.join(dist, file));
      res
        .writeHead(200, {
          "Content-Type":
            TYPES[path.extname(file)] ?? "application/octet-stream",
        })
        .end(data);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/?token=${token}`,
    calls,
    state,
    emit,
    snapshot,
    /** Waits until the page listens to events, so that none is lost. */
    listening: async () => {
      for (let i = 0; i < 200 && clients.size === 0; i++)
        await new Promise((r) => setTimeout(r, 25));
    },
    close: () => {
      for (const res of clients) res.end();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
