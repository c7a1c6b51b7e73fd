// SPDX-License-Identifier: MIT
import {
  cleanup,
  fireEvent,
  render,
  screen,
  waitFor,
} from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { type CalendarView, type Settings } from "../../bridge";
import { fakeBackEnd, type Answer } from "../../common/fakeBackEnd";
import { dictionary } from "../../i18n";
import { SettingsScreen } from "./SettingsScreen";
import {
  addTime,
  canAddRule,
  daysOffStatus,
  daysOffSummary,
  HALF_HOURS,
  icsErrorText,
  learnedText,
  nameOf,
  removeTime,
  replaceTime,
  timeChoices,
} from "./logic";

const E = dictionary("en", "Easy8");
const today = new Date(2026, 2, 4, 12);

const view = (v: Partial<CalendarView>): CalendarView => ({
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
  ...v,
});

describe("reminder times", () => {
  it("offers the half hours not taken by other rows", () => {
    expect(HALF_HOURS).toHaveLength(25);
    expect([HALF_HOURS[0], HALF_HOURS[24]]).toEqual(["08:00", "20:00"]);
    const choices = timeChoices(["09:00", "16:30"], 0);
    expect(choices).toContain("09:00");
    expect(choices).not.toContain("16:30");
  });

  it.each([
    [["16:30"], ["16:30", "17:00"]],
    [["20:00"], ["19:30", "20:00"]],
    [
      ["09:00", "10:00", "11:00", "12:00"],
      ["09:00", "10:00", "11:00", "12:00"],
    ],
  ])("adding to %j gives %j", (times, want) => {
    expect(addTime(times)).toEqual(want);
  });

  it("saves sorted and keeps the last time", () => {
    expect(replaceTime(["09:00", "10:00"], 1, "08:30")).toEqual([
      "08:30",
      "09:00",
    ]);
    expect(removeTime(["16:30"], 0)).toEqual(["16:30"]);
  });
});

describe("role rules and names", () => {
  it("refuses an unpicked side or a rule that exists", () => {
    const roles = [{ projectId: 1, statusId: 2 }];
    expect(canAddRule(roles, { projectId: 1, statusId: 2 })).toBe(false);
    expect(canAddRule(roles, { projectId: 0, statusId: 2 })).toBe(false);
    expect(canAddRule(roles, { projectId: 1, statusId: 3 })).toBe(true);
    expect(nameOf([{ id: 1, name: "Alpha" }], 9)).toBe("#9");
  });

  it("names a learned role the user's own when the first name is the user's", () => {
    const s = {
      key: "k",
      at: "",
      kind: "role" as const,
      project: "P",
      names: ["Ann", "QA"],
    };
    expect(learnedText(E, s, "Ann")).toBe("Hidden: your role proposal (QA)");
    expect(learnedText(E, s, "Bob")).toBe("Hidden: role proposal (Ann, QA)");
  });
});

describe("days off texts", () => {
  it.each<[Partial<CalendarView>, string | null]>([
    [{ choice: "country", country: "PL", publicStatus: "pending" }, null],
    [{ choice: "country", country: null }, null],
    [
      { choice: "country", country: "DE", publicStatus: "pending" },
      E.daysOffPending,
    ],
    [
      { choice: "country", country: "DE", publicStatus: "unsupported" },
      E.daysOffUnsupported,
    ],
    [
      {
        choice: "country",
        country: "DE",
        publicStatus: "ready",
        publicCount: 9,
      },
      E.daysOffPublicCount(9, 2026),
    ],
    [
      { choice: "days", last: "2026-03-01", count: 3 },
      E.daysOffEnded("1 Mar 2026"),
    ],
    [
      { choice: "days", last: "2026-03-04", count: 3 },
      E.daysOffCount(3, "4 Mar 2026"),
    ],
    [
      { choice: "days", zqActive: true, zqName: "Office" },
      E.daysOffE8("Office"),
    ],
  ])("%j", (v, want) => {
    expect(daysOffStatus(E, view(v), today)).toBe(want);
  });

  it("summarises the choice and the country", () => {
    expect(
      daysOffSummary(E, view({ choice: "country", country: "DE" }), "Germany"),
    ).toBe("Public holidays, Germany");
    expect(daysOffSummary(E, view({ choice: "none" }), null)).toBe(
      "Weekends only",
    );
  });

  it("words import and link failures", () => {
    expect(icsErrorText(E, "too-large", true)).toBe(
      "The calendar is larger than 2 MB.",
    );
    expect(icsErrorText(E, "no-days", false)).toBe("The file has no days off.");
    expect(icsErrorText(E, "timeout", true)).toBe(E.daysOffLinkFailed);
    expect(icsErrorText(E, "bad-file", false)).toBe("bad-file");
  });
});

describe("the settings screen", () => {
  afterEach(cleanup);

  const stored: Settings = {
    pollMinutes: 3,
    notifications: true,
    launchAtLogin: true,
    hideNames: true,
    roles: [],
    reminders: { on: true, times: ["16:30"] },
    plan: true,
  };

  const backEnd = (more: Record<string, Answer> = {}) =>
    fakeBackEnd({
      get_settings: () => stored,
      key_hint: () => "abcd",
      list_projects: () => [{ id: 1, name: "Alpha" }],
      list_statuses: () => [{ id: 5, name: "Review" }],
      update_status: () => ({ kind: "upToDate" }),
      get_calendar: () => view({ choice: "none" }),
      save_settings: () => null,
      ...more,
    }).calls;
  const saved = (calls: [string, Record<string, unknown>][]) =>
    calls
      .filter(([n]) => n === "save_settings")
      .map(([, a]) => a.settings as Settings);
  const renderScreen = () =>
    render(
      <SettingsScreen
        me={null}
        now={today.getTime()}
        onBack={() => undefined}
        onCreate={() => undefined}
      />,
    );

  it("saves the whole record at once after each change", async () => {
    const calls = backEnd();
    renderScreen();
    fireEvent.click(
      await screen.findByRole("switch", { name: "Notifications" }),
    );
    fireEvent.click(screen.getByText("Add a time"));
    const all = saved(calls);
    expect(all).toHaveLength(2);
    expect(all[0]).toEqual({ ...stored, notifications: false });
    expect(all[1]?.reminders.times).toEqual(["16:30", "17:00"]);
    expect(all[1]?.notifications).toBe(false);
  });

  it("adds a role rule from the user's projects and the open statuses", async () => {
    const calls = backEnd();
    renderScreen();
    fireEvent.click(await screen.findByText("Roles"));
    const add = screen.getByText("Add rule");
    expect((add as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Project" }));
    fireEvent.click(await screen.findByText("Alpha"));
    fireEvent.click(screen.getByRole("button", { name: "Status" }));
    fireEvent.click(await screen.findByText("Review"));
    fireEvent.click(add);
    expect(saved(calls).at(-1)?.roles).toEqual([{ projectId: 1, statusId: 5 }]);
    await screen.findByText("Alpha");
    expect((screen.getByText("Add rule") as HTMLButtonElement).disabled).toBe(
      true,
    );
  });

  it("changes the days-off choice and shows a link failure", async () => {
    const calls = backEnd({
      set_calendar_choice: (a) =>
        view({ choice: a.choice as CalendarView["choice"] }),
      subscribe_ics: () => {
        throw "too-large";
      },
    });
    renderScreen();
    fireEvent.click(await screen.findByText("Days off"));
    fireEvent.click(await screen.findByRole("button", { name: /^Days off/ }));
    fireEvent.click(await screen.findByText("From a calendar"));
    const link = await screen.findByLabelText("Calendar link");
    expect(
      calls.some(
        ([n, a]) => n === "set_calendar_choice" && a.choice === "days",
      ),
    ).toBe(true);
    fireEvent.change(link, { target: { value: "  https://x.test/cal.ics " } });
    fireEvent.click(screen.getByText("Use link"));
    await screen.findByText("The calendar is larger than 2 MB.");
    expect(calls.find(([n]) => n === "subscribe_ics")?.[1]).toEqual({
      url: "https://x.test/cal.ics",
    });
  });

  it("shows what was learned and resets the plan history", async () => {
    const calls = backEnd({
      plan_learning: () => ({
        observations: 12,
        needed: 20,
        mode: "cold",
        top: [],
        hits: null,
      }),
      notice_limit: () => null,
      learned_suggestions: () => [],
      get_habits: () => [],
      reset_plan_learning: () => ({
        observations: 0,
        needed: 20,
        mode: "cold",
        top: [],
        hits: null,
      }),
    });
    renderScreen();
    fireEvent.click(await screen.findByText("Learned"));
    // Escape in the question to forget everything closes the question, not the page.
    fireEvent.click(await screen.findByText("Forget everything"));
    fireEvent.keyDown(screen.getByRole("button", { name: "Cancel" }), {
      key: "Escape",
    });
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(screen.getByText("Forget everything")).toBeTruthy();
    fireEvent.click(await screen.findByText("Reset"));
    await screen.findByText("Nothing learned yet.");
    expect(calls.some(([n]) => n === "reset_plan_learning")).toBe(true);
    await waitFor(() =>
      expect(screen.getByRole("status").textContent).toBe(
        "Plan history reset.",
      ),
    );
  });
});
