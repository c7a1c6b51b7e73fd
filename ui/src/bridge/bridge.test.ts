// SPDX-License-Identifier: MIT
import { beforeEach, describe, expect, it, vi } from "vitest";
import { client, setOffDaysSink } from "./client";
import { subscribe, useTransport } from "./bridge";
import { COMMAND_NAMES } from "./commands";
import {
  loopbackTransport,
  channelTransport,
  type Transport,
} from "./transport";

interface Call {
  name: string;
  args: Record<string, unknown>;
}

function fake(answer: (c: Call) => unknown = () => null) {
  const calls: Call[] = [];
  let sink: (name: string, payload: unknown) => void = () => undefined;
  const t: Transport = {
    invoke: (name, args) => {
      calls.push({ name, args });
      try {
        return Promise.resolve(answer({ name, args }));
      } catch (e: unknown) {
        return Promise.reject(e);
      }
    },
    listen: (s) => {
      sink = s;
    },
    version: () => Promise.resolve("1.2.3"),
  };
  useTransport(t);
  return {
    calls,
    push: (name: string, payload: unknown) => sink(name, payload),
  };
}

describe("client", () => {
  beforeEach(() => {
    fake();
  });

  it("sends positional values under the table's keys", async () => {
    const { calls } = fake();
    const cases: [() => Promise<unknown>, string, Record<string, unknown>][] = [
      [
        () => client.setCalendarChoice("days"),
        "set_calendar_choice",
        { choice: "days" },
      ],
      [
        () => client.setCalendarCountry("PL"),
        "set_calendar_country",
        { country: "PL", region: null },
      ],
      [() => client.subtasks(4), "get_subtasks", { id: 4 }],
      [() => client.lastOwnEntry(5), "last_own_entry", { issueId: 5 }],
      [
        () => client.addReaction(6, "👍"),
        "add_reaction",
        { journalId: 6, unicode: "👍" },
      ],
      [() => client.removeReaction("r7"), "remove_reaction", { id: "r7" }],
      [() => client.openProposals(), "open_proposals", { id: null }],
      [
        () => client.newTicketOptions(),
        "new_ticket_options",
        { projectId: null },
      ],
      [
        () => client.noteHabit("opened", 9),
        "note_habit",
        { kind: "opened", issueId: 9, extra: null },
      ],
      [
        () => client.setReminder(1, "2026-01-05T09:00:00+01:00", "S", "P"),
        "set_reminder",
        { id: 1, at: "2026-01-05T09:00:00+01:00", subject: "S", project: "P" },
      ],
      [
        () => client.saveUiState({ lang: "pl" }),
        "save_ui_state",
        { state: { lang: "pl" } },
      ],
      [() => client.hide(), "hide_window", {}],
      [() => client.feedbackLog(), "feedback_log_preview", {}],
    ];
    for (const [call, name, args] of cases) {
      calls.length = 0;
      await call();
      expect(calls).toEqual([{ name, args }]);
    }
  });

  it("calls every command but mark_read and muted_suggestions", async () => {
    const { calls } = fake();
    for (const method of Object.values(client) as ((
      ...a: unknown[]
    ) => unknown)[]) {
      try {
        await method(1, 2, 3, 4);
      } catch {
        // answers of the fake don't matter here
      }
    }
    const called = new Set(calls.map((c) => c.name));
    expect(COMMAND_NAMES.filter((n) => !called.has(n))).toEqual([
      "mark_read",
      "muted_suggestions",
    ]);
  });

  it("installs the day-off set before the snapshot answers", async () => {
    fake(() => ({ offDays: ["2026-12-24"], items: [] }));
    const sink = vi.fn();
    setOffDaysSink(sink);
    await client.snapshot();
    expect(sink).toHaveBeenCalledWith(["2026-12-24"]);
  });

  it("shares picture requests and asks again after a failure", async () => {
    let fail = true;
    const { calls } = fake(() => {
      if (fail) throw "gone";
      return "data:image/png;base64,AA";
    });
    const a = client.attachmentImage(11);
    const b = client.attachmentImage(11);
    expect(a).toBe(b);
    await expect(a).rejects.toBe("gone");
    fail = false;
    await expect(client.attachmentImage(11)).resolves.toMatch(/^data:/);
    await client.attachmentImage(11);
    await client.attachmentFull(11);
    await client.attachmentFull(11);
    expect(calls.map((c) => c.args)).toEqual([
      { id: 11, full: false },
      { id: 11, full: false },
      { id: 11, full: true },
      { id: 11, full: true },
    ]);
  });

  it("drops a ticket's cached options once its update settles, failed or not", async () => {
    const { calls } = fake((c) => {
      if (c.name === "update_ticket") throw "refused";
      return {};
    });
    await client.updateOptions(3);
    await client.updateOptions(3);
    const update = {
      statusId: null,
      assigneeId: null,
      priorityId: null,
      authorId: null,
      note: "",
      hours: null,
      files: [],
    };
    await expect(client.updateTicket(3, update, true)).rejects.toBe("refused");
    await client.updateOptions(3);
    expect(calls.map((c) => c.name)).toEqual([
      "update_options",
      "update_ticket",
      "update_options",
    ]);
    expect(calls[1]?.args).toMatchObject({ id: 3, queue: true });
  });
});

describe("events", () => {
  it("reach subscribers until they unsubscribe", async () => {
    const { push } = fake();
    const seen: unknown[] = [];
    const off = await subscribe("widget", (on) => seen.push(on));
    push("widget", true);
    push("reminders", []);
    off();
    push("widget", false);
    expect(seen).toEqual([true]);
  });

  it("keep what came before the first subscriber of a name for it", async () => {
    const { push } = fake();
    push("notice-clicked", { kind: "ticket", id: 7 });
    const seen: unknown[] = [];
    await subscribe("notice-clicked", (p) => seen.push(p));
    await Promise.resolve();
    expect(seen).toEqual([{ kind: "ticket", id: 7 }]);
    const later: unknown[] = [];
    await subscribe("notice-clicked", (p) => later.push(p));
    await Promise.resolve();
    expect(later).toEqual([]); // handed over once, to the first
  });

  it("keep every early event of a kind, but only the newest copy of a state", async () => {
    // Names no earlier test subscribed to: the bridge's table lives as long as the module.
    const { push } = fake();
    const drops = Array.from({ length: 20 }, (_, i) => ({
      files: [],
      error: `drop ${i}`,
    }));
    for (const drop of drops) push("files-dropped", drop);
    push("popover-shown", "7");
    push("drop-hover", true);
    push("drop-hover", false);
    const seen: [string, unknown][] = [];
    await subscribe("files-dropped", (p) => seen.push(["files-dropped", p]));
    await subscribe("drop-hover", (p) => seen.push(["drop-hover", p]));
    await subscribe("popover-shown", (p) => seen.push(["popover-shown", p]));
    await Promise.resolve();
    expect(seen).toEqual([
      ...drops.map((d): [string, unknown] => ["files-dropped", d]),
      ["drop-hover", false],
      ["popover-shown", "7"],
    ]);
  });
});

describe("transports", () => {
  it("unwraps the channel's reply envelope and rejects with the error value", async () => {
    const posted: [string, string][] = [];
    const t = channelTransport((path, body) => {
      posted.push([path, body]);
      if (path === "shell")
        return Promise.resolve(JSON.stringify({ ok: "1.4.0" }));
      const { cmd } = JSON.parse(body) as { cmd: string };
      return Promise.resolve(
        cmd === "set_api_key"
          ? JSON.stringify({ err: { field: "key", message: "no" } })
          : JSON.stringify({ ok: [1, 2] }),
      );
    });
    await expect(t.invoke("outbox", {})).resolves.toEqual([1, 2]);
    await expect(
      t.invoke("set_api_key", { url: "u", key: "" }),
    ).rejects.toEqual({ field: "key", message: "no" });
    expect(posted[0]?.[0]).toBe("call");
    expect(JSON.parse(posted[0]?.[1] ?? "")).toEqual({
      cmd: "outbox",
      args: {},
    });
    await expect(t.version()).resolves.toBe("1.4.0");
    expect(posted.at(-1)).toEqual(["shell", "version"]);
  });

  it("asks for events one at a time, naming the one it ran, and asks again after a failure", async () => {
    const answers: (() => Promise<string>)[] = [
      () => Promise.reject(new TypeError("Load failed")),
      () => Promise.resolve("widget\ntrue"),
      () => Promise.resolve('boom\n{"a":1}'),
      () => Promise.resolve("snapshot\nnot json"),
    ];
    const asked: string[] = [];
    let parked: () => void = () => undefined;
    const last = new Promise<void>((resolve) => (parked = resolve));
    const pauses: number[] = [];
    const t = channelTransport(
      (path, body) => {
        expect(path).toBe("event");
        asked.push(body);
        const next = answers.shift();
        if (next) return next();
        parked();
        return new Promise<string>(() => undefined); // held: no event waits
      },
      (ms) => {
        pauses.push(ms);
        return Promise.resolve();
      },
    );
    const failed = vi
      .spyOn(console, "error")
      .mockImplementation(() => undefined);
    const events: unknown[] = [];
    t.listen((name, payload) => {
      if (name === "boom") throw new Error("the receiver failed");
      events.push([name, payload]);
    });
    await last;
    expect(events).toEqual([
      ["widget", true],
      ["snapshot", "not json"],
    ]);
    // The failed request is asked again after a pause; a failed receiver is not named as run.
    expect(pauses).toEqual([1000]);
    expect(asked).toEqual(["", "", "widget", "", "snapshot"]);
    expect(failed).toHaveBeenCalledTimes(1);
    failed.mockRestore();
  });

  it("posts loopback commands with the run's token", async () => {
    const fetchMock = vi.fn((url: string, init?: RequestInit) => {
      void url;
      void init;
      return Promise.resolve(
        new Response(JSON.stringify("bad"), { status: 400 }),
      );
    });
    vi.stubGlobal("fetch", fetchMock);
    const t = loopbackTransport("http://127.0.0.1:9", "tok");
    await expect(t.invoke("copy_text", { text: "x" })).rejects.toBe("bad");
    const [url, init] = fetchMock.mock.calls[0] ?? [];
    expect(url).toBe("http://127.0.0.1:9/invoke/copy_text");
    expect(init?.headers).toMatchObject({ "X-Bridge-Token": "tok" });
    expect(init?.body).toBe('{"text":"x"}');
    vi.unstubAllGlobals();
  });
});
