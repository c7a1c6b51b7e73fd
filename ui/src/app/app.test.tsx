// SPDX-License-Identifier: MIT
import {
  act,
  cleanup,
  fireEvent,
  render,
  screen,
} from "@testing-library/react";
import {
  afterEach,
  beforeEach,
  describe,
  expect,
  it,
  onTestFinished,
  vi,
} from "vitest";
import { fakeBackEnd } from "../common/fakeBackEnd";
import { fakeSnapshot, fakeTicket } from "../common/fakeTicket";
import { setServer } from "../common/page";
import { App } from "./App";
import { dueUnseen, isMorning, nextDue, noticeView } from "./root";
import {
  applyPalette,
  applyTheme,
  changeTheme,
  storedPalette,
  storedTheme,
  type Theme,
} from "./theme";

const backEnd = fakeBackEnd;

// The build's update service, which a test may take away.
const build = vi.hoisted(() => ({ updateHost: "updates.example" }));
vi.mock("../features/feedback/host", () => build);

const settings = () => ({
  pollMinutes: 3,
  notifications: true,
  launchAtLogin: false,
  hideNames: false,
  roles: [],
  reminders: { on: false, times: ["16:00"] },
  plan: true,
});

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  setServer("easy8", null);
});

describe("page root", () => {
  it("asks for the first snapshot only once the language is set", async () => {
    localStorage.setItem("pinned", "[4]");
    const { calls } = backEnd({
      get_snapshot: () => fakeSnapshot(),
      set_language: () => null,
    });
    render(<App />);
    await flush();
    const names = calls.map((c) => c[0]);
    expect(names.indexOf("set_language")).toBeLessThan(
      names.indexOf("get_snapshot"),
    );
    expect(calls.find((c) => c[0] === "set_pinned")?.[1]).toEqual({ ids: [4] });
    expect(await screen.findByText("Your move")).toBeTruthy();
  });

  it("stays empty when the language can't be set, until a snapshot is pushed", async () => {
    const { calls, push } = backEnd({
      set_language: () => {
        throw "down";
      },
      get_snapshot: () => fakeSnapshot(),
    });
    const { container } = render(<App />);
    await flush();
    expect(calls.some((c) => c[0] === "get_snapshot")).toBe(false);
    expect(container.querySelector(".popover.empty")).toBeTruthy();
    push("snapshot", fakeSnapshot());
    expect(await screen.findByText("Your move")).toBeTruthy();
  });

  it("shows only the connect screen while no key is connected", async () => {
    backEnd({
      get_snapshot: () =>
        fakeSnapshot({ state: { kind: "needsKey" }, baseUrl: null }),
    });
    render(<App />);
    expect(await screen.findByText("Connect to Easy8 or Redmine")).toBeTruthy();
    expect(screen.queryByText("Your move")).toBeNull();
  });

  it("names the server the snapshot reports and resends pins after connecting", async () => {
    const { calls, push } = backEnd({
      get_snapshot: () =>
        fakeSnapshot({ baseUrl: null, state: { kind: "syncing" } }),
    });
    render(<App />);
    await flush();
    localStorage.setItem("pinned", "[9]");
    push("snapshot", fakeSnapshot({ server: "redmine" }));
    await flush();
    expect(calls.filter((c) => c[0] === "set_pinned")).toHaveLength(2);
    expect(localStorage.getItem("base-url")).toBe("https://a.example");
  });

  it("off screen, draws only the newest snapshot, with its plan, once back on screen", async () => {
    const item = (subject: string) => fakeTicket({ id: 7, subject });
    const { calls, push } = backEnd({
      get_snapshot: () => fakeSnapshot({ items: [item("First")] }),
    });
    let visibility: DocumentVisibilityState = "hidden";
    const state = vi
      .spyOn(document, "visibilityState", "get")
      .mockImplementation(() => visibility);
    const onScreen = (v: DocumentVisibilityState) => {
      visibility = v;
      document.dispatchEvent(new Event("visibilitychange"));
    };
    try {
      render(<App />);
      // The first snapshot is drawn even off screen: a page shown later has its list.
      expect(await screen.findByText("First")).toBeTruthy();
      const plans = () => calls.filter((c) => c[0] === "get_plan").length;
      const before = plans();
      push("snapshot", fakeSnapshot({ items: [item("Second")] }));
      push("snapshot", fakeSnapshot({ items: [item("Third")] }));
      await flush();
      expect(screen.getByText("First")).toBeTruthy();
      expect(plans()).toBe(before + 2);
      await act(async () => onScreen("visible"));
      await flush();
      expect(screen.getByText("Third")).toBeTruthy();
      expect(screen.queryByText("First")).toBeNull();
      // On screen, each snapshot is drawn as it comes; the popover's show draws at once too.
      push("snapshot", fakeSnapshot({ items: [item("Fourth")] }));
      await flush();
      expect(screen.getByText("Fourth")).toBeTruthy();
      await act(async () => onScreen("hidden"));
      push("snapshot", fakeSnapshot({ items: [item("Fifth")] }));
      push("popover-shown", null);
      await flush();
      expect(screen.getByText("Fifth")).toBeTruthy();
    } finally {
      state.mockRestore();
    }
  });

  it("off screen, draws the newest snapshot once no newer one has come for a second", async () => {
    vi.useFakeTimers();
    onTestFinished(() => {
      vi.useRealTimers();
    });
    const item = (subject: string) => fakeTicket({ id: 7, subject });
    const { push } = backEnd({
      get_snapshot: () => fakeSnapshot({ items: [item("First")] }),
    });
    const state = vi
      .spyOn(document, "visibilityState", "get")
      .mockImplementation(() => "hidden");
    onTestFinished(() => state.mockRestore());
    const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
    render(<App />);
    await wait(0);
    expect(screen.getByText("First")).toBeTruthy();
    push("snapshot", fakeSnapshot({ items: [item("Second")] }));
    await wait(600);
    // A newer snapshot starts the wait again.
    push("snapshot", fakeSnapshot({ items: [item("Third")] }));
    await wait(600);
    expect(screen.getByText("First")).toBeTruthy();
    await wait(500);
    expect(screen.getByText("Third")).toBeTruthy();
    expect(screen.queryByText("First")).toBeNull();
  });

  it("asks for the plan again only when what it follows changed: reminders sent again unchanged ask nothing", async () => {
    const reminder = (subject: string) => ({
      issueId: 7,
      at: "2099-01-01T09:00:00Z",
      setAt: "2026-01-01T09:00:00Z",
      setIn: "list",
      subject,
      project: "P",
    });
    let list = [reminder("Call back")];
    const { calls, push } = backEnd({
      get_snapshot: () => fakeSnapshot({ items: [fakeTicket({ id: 7 })] }),
      get_reminders: () => list.map((r) => ({ ...r })),
      get_plan: () => ({ entries: [], skipped: [] }),
    });
    render(<App />);
    await screen.findByText(fakeTicket({ id: 7 }).subject);
    await flush();
    const plans = () => calls.filter((c) => c[0] === "get_plan").length;
    // The show moves the clock the plan follows: one plan, not another for the same reminders.
    let before = plans();
    push("popover-shown", null);
    await flush();
    await flush();
    expect(plans()).toBe(before + 1);
    // Hidden, the clock stands still for the plan: only the reminders move it.
    push("popover-hidden", null);
    await flush();
    for (const [what, next, asked] of [
      ["the same reminders", [reminder("Call back")], 0],
      ["a changed reminder", [reminder("Call back today")], 1],
    ] as const) {
      before = plans();
      list = [...next];
      push(
        "reminders",
        list.map((r) => ({ ...r })),
      );
      await flush();
      expect(plans() - before, what).toBe(asked);
    }
  });

  it.each([["before"], ["after"]])(
    "shows an open ticket's reason in the language of the newest snapshot, which comes %s the answer",
    async (when) => {
      localStorage.setItem("lang", "pl");
      const at = new Date().toISOString();
      // Opening the ticket marks it read: the newer snapshot's row has nothing unread.
      const unread = {
        lines: [{ text: "Status: Nowy → W toku", actor: "Bob", at }],
        summary: "Status",
        actor: "Bob",
        at,
        high: false,
        tip: null,
      };
      const row = (text: string) =>
        fakeTicket({
          id: 7,
          needsYou: {
            kind: "commented",
            actor: "Bob",
            actorId: 2,
            at,
            text,
          },
          unread: text === "Bob commented" ? unread : null,
        });
      // The back end still speaks English: the page's language has not been set yet.
      let setLanguage = () => undefined as unknown;
      let answerDetail = () => undefined as unknown;
      const detail = {
        item: row("Bob commented"),
        descriptionHtml: "",
        comments: [],
        url: "https://a.example/issues/7",
        attachments: [],
        children: [],
      };
      const { push } = backEnd({
        set_language: () => new Promise((r) => (setLanguage = () => r(null))),
        open_issue: () =>
          when === "after"
            ? detail
            : new Promise((r) => (answerDetail = () => r(detail))),
      });
      render(<App />);
      push("snapshot", fakeSnapshot({ items: [row("Bob commented")] }));
      push("notice-clicked", { kind: "ticket", id: 7 });
      await flush();
      const reason = () => document.querySelector(".move-line")?.textContent;
      if (when === "after") expect(reason()).toContain("Bob commented");
      // The language is set; the back end's next snapshot speaks it.
      await act(async () => setLanguage());
      push("snapshot", fakeSnapshot({ items: [row("Komentarz: Bob")] }));
      await act(async () => answerDetail());
      await flush();
      expect(reason()).toContain("Komentarz: Bob");
      expect(reason()).not.toContain("commented");
      // What was unread at the opening stays on view.
      expect(document.body.textContent).toContain("Status: Nowy → W toku");
    },
  );

  it("keeps the tray tooltip on the due reminders not yet seen, in the page's language", async () => {
    const past = new Date(Date.now() - 60000).toISOString();
    const future = new Date(Date.now() + 3600000).toISOString();
    const r = (at: string, seenAt?: string) => ({
      issueId: 1,
      at,
      setAt: past,
      setIn: "",
      subject: "",
      project: "",
      seenAt,
    });
    localStorage.setItem("lang", "pl");
    const { calls, push } = backEnd({ get_snapshot: () => fakeSnapshot() });
    render(<App />);
    await flush();
    push("reminders", [r(past), r(past), r(past, past), r(future)]);
    await flush();
    const tips = calls
      .filter((c) => c[0] === "set_tray_tooltip")
      .map((c) => c[1].text);
    expect(tips.at(-1)).toBe("Korvatix Ridi, 2 przypomnienia");
  });

  it("moves the tray tooltip when a reminder falls due while the popover is hidden", async () => {
    // The page's clock is the test's: a busy machine must not make the reminder due early.
    vi.useFakeTimers({ shouldAdvanceTime: true });
    onTestFinished(() => {
      vi.useRealTimers();
    });
    const soon = new Date(Date.now() + 60000).toISOString();
    const { calls, push } = backEnd({ get_snapshot: () => fakeSnapshot() });
    render(<App />);
    await flush();
    push("reminders", [
      {
        issueId: 1,
        at: soon,
        setAt: soon,
        setIn: "",
        subject: "",
        project: "",
      },
    ]);
    await flush();
    const last = () =>
      calls.filter((c) => c[0] === "set_tray_tooltip").at(-1)?.[1].text;
    expect(last()).toBe("Korvatix Ridi");
    await act(() => vi.advanceTimersByTimeAsync(60000));
    expect(last()).toBe("Korvatix Ridi, 1 reminder");
  });

  it("hands widget mode to every screen: on the desktop each screen's header drags the window", async () => {
    const { push } = backEnd({
      get_snapshot: () =>
        fakeSnapshot({ items: [fakeTicket({ id: 7, subject: "Printer" })] }),
      get_widget: () => true,
      get_settings: settings,
    });
    render(<App />);
    await screen.findByText("Printer");
    await flush();
    // The drag mark of the header on view.
    const dragging = () =>
      [
        ...document.querySelectorAll(".popover > :not([hidden]) header.head"),
      ].map((h) => h.getAttribute("data-drag"));
    const each = async (open: () => void, back: string) => {
      open();
      await flush();
      const heads = dragging();
      fireEvent.click(screen.getByRole("button", { name: new RegExp(back) }));
      await flush();
      return heads;
    };
    const screens = async () => ({
      list: dragging(),
      create: await each(
        () =>
          fireEvent.click(screen.getByRole("button", { name: "New ticket" })),
        "Queue",
      ),
      settings: await each(
        () => fireEvent.click(screen.getByRole("button", { name: "Settings" })),
        "Queue",
      ),
      detail: await each(
        () => fireEvent.click(screen.getByText("Printer")),
        "Queue",
      ),
    });
    expect(await screens()).toEqual({
      list: ["deep"],
      create: ["deep"],
      settings: ["deep"],
      detail: ["deep"],
    });
    push("widget", false);
    await flush();
    expect(await screens()).toEqual({
      list: [null],
      create: [null],
      settings: [null],
      detail: [null],
    });
  });
});

describe("feedback", () => {
  const context = () => ({
    app: "tray",
    version: "1.4.0",
    os: "linux x86_64",
    install: "0123456789abcdef",
  });
  afterEach(() => {
    build.updateHost = "updates.example";
  });

  it.each<[string, () => unknown, string]>([
    [
      "no feedback",
      () => {
        throw "feedback is not available in this build";
      },
      "updates.example",
    ],
    ["no update service to send to", context, ""],
  ])("is not offered when the build has %s", async (_, answer, host) => {
    build.updateHost = host;
    backEnd({ get_snapshot: () => fakeSnapshot(), feedback_context: answer });
    render(<App />);
    expect(await screen.findByText("Your move")).toBeTruthy();
    await flush();
    expect(screen.queryByRole("button", { name: "Feedback" })).toBeNull();
  });

  it(
    "opened from Settings, reports the view before Settings",
    { timeout: 30000 },
    async () => {
      const { push } = backEnd({
        get_snapshot: () => fakeSnapshot(),
        feedback_context: context,
        get_settings: settings,
      });
      render(<App />);
      fireEvent.click(await screen.findByRole("button", { name: "Feedback" }));
      expect(
        screen.getByRole("dialog", { name: "Send feedback" }),
      ).toBeTruthy();
      fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
      expect(
        screen.queryByRole("dialog", { name: "Send feedback" }),
      ).toBeNull();

      push("notice-clicked", { kind: "key" });
      fireEvent.click(
        await screen.findByRole("button", { name: "Send feedback" }),
      );
      const sheet = screen.getByRole("dialog", { name: "Send feedback" });
      const facts = Array.from(
        sheet.querySelectorAll("dd"),
        (n) => n.textContent,
      );
      expect(facts).toContain("queue");
      expect(facts).not.toContain("settings");
    },
  );
});

describe("root decisions", () => {
  it("leads notices to their screen, never over an open sheet", () => {
    expect(noticeView({ kind: "ticket", id: 4 }, false)).toEqual({
      kind: "detail",
      id: 4,
      handOver: false,
    });
    expect(noticeView({ kind: "key" }, false)).toEqual({ kind: "settings" });
    expect(noticeView({ kind: "other" }, false)).toEqual({ kind: "queue" });
    expect(noticeView({ kind: "ticket", id: 4 }, true)).toBeNull();
  });

  it("counts due, unseen reminders", () => {
    const now = Date.parse("2026-03-04T12:00:00Z");
    const r = (at: string, seenAt?: string) => ({
      issueId: 1,
      at,
      setAt: at,
      setIn: "",
      subject: "",
      project: "",
      seenAt,
    });
    expect(
      dueUnseen(
        [
          r("2026-03-04T12:00:00Z"),
          r("2026-03-04T11:00:00Z", "x"),
          r("2026-03-04T13:00:00Z"),
        ],
        now,
      ),
    ).toBe(1);
    const list = [
      r("2026-03-04T11:00:00Z"),
      r("2026-03-04T12:30:00Z", "x"),
      r("2026-03-04T14:00:00Z"),
      r("2026-03-04T13:00:00Z"),
    ];
    expect(nextDue(list, now)).toBe(Date.parse("2026-03-04T13:00:00Z"));
    expect(nextDue(list.slice(0, 2), now)).toBeNull();
  });

  it("gives the morning brief on the first showing of a working day", () => {
    const wednesday = new Date(2026, 2, 4, 8);
    expect(isMorning(wednesday, null)).toBe(true);
    expect(isMorning(wednesday, "2026-03-04")).toBe(false);
    expect(isMorning(new Date(2026, 2, 7, 8), null)).toBe(false);
  });

  it("applies and stores theme and palette", () => {
    const root = document.createElement("html");
    applyTheme("dark", root);
    applyPalette("gruvbox", root);
    expect([
      root.dataset.theme,
      root.dataset.palette,
      storedTheme(),
      storedPalette(),
    ]).toEqual(["dark", "gruvbox", "dark", "gruvbox"]);
    applyTheme("system", root);
    applyPalette("default", root);
    expect([
      root.hasAttribute("data-theme"),
      root.hasAttribute("data-palette"),
      storedTheme(),
      storedPalette(),
    ]).toEqual([false, false, "system", "default"]);
    localStorage.setItem("palette", "neon");
    expect(storedPalette()).toBe("default");
  });

  it.each([
    // stored, picked, system dark, reduced motion, cross-fades
    ["light", "dark", false, false, true],
    ["dark", "system", false, false, true],
    ["dark", "system", true, false, false],
    ["system", "light", false, false, false],
    ["light", "dark", false, true, false],
  ] as const)(
    "from %s to %s (system dark %s, reduced motion %s) cross-fades: %s",
    (stored, picked, systemDark, reduced, fades) => {
      localStorage.clear();
      if (stored !== "system") localStorage.setItem("theme", stored);
      const queries: Record<string, boolean> = {
        "(prefers-color-scheme: dark)": systemDark,
        "(prefers-reduced-motion: reduce)": reduced,
      };
      vi.stubGlobal("matchMedia", (q: string) => ({
        matches: queries[q] ?? false,
      }));
      const doc = document.implementation.createHTMLDocument("");
      const transitions: string[] = [];
      const fade = (update: () => void) => {
        transitions.push("fade");
        update();
      };
      changeTheme(
        picked as Theme,
        Object.assign(doc, { startViewTransition: fade }),
      );
      expect(transitions).toEqual(fades ? ["fade"] : []);
      expect(storedTheme()).toBe(picked);
      expect(doc.documentElement.getAttribute("data-theme")).toBe(
        picked === "system" ? null : picked,
      );
      vi.unstubAllGlobals();
    },
  );

  it("changes the theme at once without view transitions", () => {
    localStorage.setItem("theme", "light");
    const doc = document.implementation.createHTMLDocument("");
    changeTheme("dark", doc);
    expect(doc.documentElement.getAttribute("data-theme")).toBe("dark");
  });
});
