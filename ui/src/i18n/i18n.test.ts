// SPDX-License-Identifier: MIT
import { afterEach, describe, expect, it } from "vitest";
import { en } from "./en";
import { pl } from "./pl";
import { plPlural } from "./plural";
import * as f from "./format";
import { nextWorkingDay, isoDate, setOffDays, isDayOff } from "./workdays";

const E = en("Easy8");
const P = pl("Easy8");
// Wednesday 4 March 2026, 14:30 local time.
const NOW = new Date(2026, 2, 4, 14, 30);
const at = (day: number, h = 9, m = 0) => new Date(2026, 2, day, h, m);

describe("dictionaries", () => {
  it("hold the same keys in both languages", () => {
    expect(Object.keys(P).sort()).toEqual(Object.keys(E).sort());
    for (const [k, v] of Object.entries(P))
      expect(typeof v, k).toBe(typeof E[k as keyof typeof E]);
  });

  it("name the server they were built for", () => {
    expect(en("Redmine").inEasyRedmine).toBe("In Redmine");
    expect(pl("Redmine").keyRejected).toBe("Redmine odrzuca klucz API");
    expect(en("Easy8").heldUnsure).toContain("reached Easy8");
  });
});

describe("plurals", () => {
  it.each([
    [1, "one"],
    [2, "few"],
    [4, "few"],
    [5, "many"],
    [0, "many"],
    [12, "many"],
    [13, "many"],
    [21, "many"],
    [22, "few"],
    [24, "few"],
    [25, "many"],
    [112, "many"],
    [114, "many"],
    [122, "few"],
  ])("Polish rule for %i is %s", (n, form) => {
    expect(plPlural(n, "one", "few", "many")).toBe(form);
  });

  const table: [string, (n: number) => string, number, string, string][] = [
    ["moreChanges", (n) => E.moreChanges(n), 1, "1 more change", ""],
    ["moreChanges", (n) => E.moreChanges(n), 2, "2 more changes", ""],
    ["moreChanges pl", (n) => P.moreChanges(n), 1, "Jeszcze 1 zmiana", ""],
    ["moreChanges pl", (n) => P.moreChanges(n), 2, "Jeszcze 2 zmiany", ""],
    ["moreChanges pl", (n) => P.moreChanges(n), 5, "Jeszcze 5 zmian", ""],
    ["moreChanges pl", (n) => P.moreChanges(n), 12, "Jeszcze 12 zmian", ""],
    ["moreChanges pl", (n) => P.moreChanges(n), 22, "Jeszcze 22 zmiany", ""],
    ["moreChanges pl", (n) => P.moreChanges(n), 112, "Jeszcze 112 zmian", ""],
    ["changesWaiting", (n) => E.changesWaiting(n), 1, "1 change waiting", ""],
    ["changesWaiting", (n) => E.changesWaiting(n), 5, "5 changes waiting", ""],
    ["changesWaiting pl", (n) => P.changesWaiting(n), 1, "1 zmiana czeka", ""],
    [
      "changesWaiting pl",
      (n) => P.changesWaiting(n),
      2,
      "2 zmiany czekają",
      "",
    ],
    ["changesWaiting pl", (n) => P.changesWaiting(n), 5, "5 zmian czeka", ""],
    [
      "changesWaiting pl",
      (n) => P.changesWaiting(n),
      22,
      "22 zmiany czekają",
      "",
    ],
    [
      "awayLine",
      (n) => E.awayLine(n),
      1,
      "While you were away: 1 new ticket",
      "",
    ],
    [
      "awayLine",
      (n) => E.awayLine(n),
      22,
      "While you were away: 22 new tickets",
      "",
    ],
    [
      "awayLine pl",
      (n) => P.awayLine(n),
      1,
      "Gdy Cię nie było: 1 nowe zgłoszenie",
      "",
    ],
    [
      "awayLine pl",
      (n) => P.awayLine(n),
      2,
      "Gdy Cię nie było: 2 nowe zgłoszenia",
      "",
    ],
    [
      "awayLine pl",
      (n) => P.awayLine(n),
      5,
      "Gdy Cię nie było: 5 nowych zgłoszeń",
      "",
    ],
    [
      "awayLine pl",
      (n) => P.awayLine(n),
      22,
      "Gdy Cię nie było: 22 nowe zgłoszenia",
      "",
    ],
    ["heldLine", (n) => E.heldLine(n), 1, "1 ticket updated,", ""],
    ["heldLine", (n) => E.heldLine(n), 2, "2 tickets updated,", ""],
    [
      "heldLine pl",
      (n) => P.heldLine(n),
      1,
      "Zaktualizowano 1 zgłoszenie,",
      "",
    ],
    ["heldLine pl", (n) => P.heldLine(n), 5, "Zaktualizowano 5 zgłoszeń,", ""],
    [
      "heldLine pl",
      (n) => P.heldLine(n),
      22,
      "Zaktualizowano 22 zgłoszenia,",
      "",
    ],
    ["trayTooltip", (n) => E.trayTooltip(n), 0, "Korvatix Ridi", ""],
    [
      "trayTooltip",
      (n) => E.trayTooltip(n),
      1,
      "Korvatix Ridi, 1 reminder",
      "",
    ],
    [
      "trayTooltip",
      (n) => E.trayTooltip(n),
      2,
      "Korvatix Ridi, 2 reminders",
      "",
    ],
    ["trayTooltip pl", (n) => P.trayTooltip(n), 0, "Korvatix Ridi", ""],
    [
      "trayTooltip pl",
      (n) => P.trayTooltip(n),
      1,
      "Korvatix Ridi, 1 przypomnienie",
      "",
    ],
    [
      "trayTooltip pl",
      (n) => P.trayTooltip(n),
      2,
      "Korvatix Ridi, 2 przypomnienia",
      "",
    ],
    [
      "trayTooltip pl",
      (n) => P.trayTooltip(n),
      5,
      "Korvatix Ridi, 5 przypomnień",
      "",
    ],
    [
      "trayTooltip pl",
      (n) => P.trayTooltip(n),
      22,
      "Korvatix Ridi, 22 przypomnienia",
      "",
    ],
    ["days pl", (n) => P.days(n), 1, "1 dzień", ""],
    ["days pl", (n) => P.days(n), 2, "2 dni", ""],
    [
      "moreInQueue",
      (n) => E.moreInQueue(n),
      1,
      "1 more ticket in the queue",
      "",
    ],
    [
      "moreInQueue pl",
      (n) => P.moreInQueue(n),
      5,
      "Jeszcze 5 zgłoszeń w kolejce",
      "",
    ],
    [
      "moreInQueue pl",
      (n) => P.moreInQueue(n),
      22,
      "Jeszcze 22 zgłoszenia w kolejce",
      "",
    ],
    [
      "timeShortDays pl",
      (n) => P.timeShortDays(n),
      1,
      "Mój czas: brakuje czasu w 1 dniu",
      "",
    ],
    [
      "timeShortDays pl",
      (n) => P.timeShortDays(n),
      5,
      "Mój czas: brakuje czasu w 5 dniach",
      "",
    ],
    [
      "proposalsWaiting pl",
      (n) => P.proposalsWaiting(n),
      2,
      "2 propozycje od agentów",
      "",
    ],
    [
      "proposalsWaiting pl",
      (n) => P.proposalsWaiting(n),
      5,
      "5 propozycji od agentów",
      "",
    ],
    ["every pl", (n) => P.every(n), 1, "Co minutę", ""],
    ["every pl", (n) => P.every(n), 2, "Co 2 minuty", ""],
    ["every pl", (n) => P.every(n), 5, "Co 5 minut", ""],
    ["inMinutes", (n) => E.inMinutes(n), 1, "in 1 minute", ""],
    ["inMinutes pl", (n) => P.inMinutes(n), 22, "za 22 minuty", ""],
    ["inHours", (n) => E.inHours(n), 1, "in an hour", ""],
    ["inHours pl", (n) => P.inHours(n), 5, "za 5 godzin", ""],
    [
      "waitingSince",
      (n) => E.waitingSince(n),
      1,
      "You asked 1 working day ago",
      "",
    ],
    [
      "waitingSince",
      (n) => E.waitingSince(n),
      2,
      "You asked 2 working days ago",
      "",
    ],
    [
      "waitingSince pl",
      (n) => P.waitingSince(n),
      1,
      "Pytanie sprzed 1 dnia roboczego",
      "",
    ],
    [
      "waitingSince pl",
      (n) => P.waitingSince(n),
      22,
      "Pytanie sprzed 22 dni roboczych",
      "",
    ],
    [
      "pushedLine pl",
      (n) => P.pushedLine(n),
      2,
      "Przypomnienie przesunięte 2 razy",
      "",
    ],
    [
      "searchPeople pl",
      (n) => P.searchPeople(n),
      1,
      "Szukaj wśród 1 osoby",
      "",
    ],
    ["searchPeople pl", (n) => P.searchPeople(n), 5, "Szukaj wśród 5 osób", ""],
    [
      "sprintLine pl",
      (n) => P.sprintLine("jutro", n),
      5,
      "Sprint kończy się jutro: 5 Twoich otwartych zgłoszeń.",
      "",
    ],
    ["rulesCount pl", (n) => P.rulesCount(n), 22, "22 reguły", ""],
    [
      "daysOffPublicCount pl",
      (n) => P.daysOffPublicCount(n, 2026),
      13,
      "13 dni wolnych w 2026 r.",
      "",
    ],
  ];
  it.each(table)("%s of %i", (_name, text, n, want) => {
    expect(text(n)).toBe(want);
  });

  // Counted texts by 1, 2, 5 and 22: one, few and many in Polish, 22 back to few.
  const counted: [string, (n: number) => string, string[]][] = [
    [
      "proposalsComing",
      (n) => E.proposalsComing(n, "Friday"),
      [
        "1 proposal for Friday",
        "2 proposals for Friday",
        "5 proposals for Friday",
        "22 proposals for Friday",
      ],
    ],
    [
      "proposalsComing pl",
      (n) => P.proposalsComing(n, "piątek"),
      [
        "1 propozycja na piątek",
        "2 propozycje na piątek",
        "5 propozycji na piątek",
        "22 propozycje na piątek",
      ],
    ],
    [
      "receiverTip pl",
      (n) => P.receiverTip(n, 30, "Done"),
      [
        "1 z 30 ostatnich przejść do Done trafiło do tej osoby",
        "2 z 30 ostatnich przejść do Done trafiły do tej osoby",
        "5 z 30 ostatnich przejść do Done trafiło do tej osoby",
        "22 z 30 ostatnich przejść do Done trafiły do tej osoby",
      ],
    ],
    [
      "usualUpTo",
      (n) => E.usualUpTo(n),
      [
        "usually up to 1 day",
        "usually up to 2 days",
        "usually up to 5 days",
        "usually up to 22 days",
      ],
    ],
    [
      "usualUpTo pl",
      (n) => P.usualUpTo(n),
      [
        "zwykle do 1 dnia",
        "zwykle do 2 dni",
        "zwykle do 5 dni",
        "zwykle do 22 dni",
      ],
    ],
    [
      "normWhy",
      (n) => E.normWhy(n, n, "Review", n),
      [
        "usually 1 day in Review in this project, now 1 day",
        "usually 2 days in Review in this project, now 2 days",
        "usually 5 days in Review in this project, now 5 days",
        "usually 22 days in Review in this project, now 22 days",
      ],
    ],
    [
      "normWhy pl",
      (n) => P.normWhy(n, n, "Review", n),
      [
        "zwykle 1 dzień w Review w tym projekcie, teraz 1 dzień",
        "zwykle 2 dni w Review w tym projekcie, teraz 2 dni",
        "zwykle 5 dni w Review w tym projekcie, teraz 5 dni",
        "zwykle 22 dni w Review w tym projekcie, teraz 22 dni",
      ],
    ],
    [
      "learnedTimeWhy pl",
      (n) => P.learnedTimeWhy(n),
      [
        "Wybrana 1 raz w ostatnich 8 tygodniach",
        "Wybrana 2 razy w ostatnich 8 tygodniach",
        "Wybrana 5 razy w ostatnich 8 tygodniach",
        "Wybrana 22 razy w ostatnich 8 tygodniach",
      ],
    ],
    [
      "usualWhy pl",
      (n) => P.usualWhy(n),
      [
        "Zwykle: wybrana 1 raz w ostatnich 8 tygodniach",
        "Zwykle: wybrana 2 razy w ostatnich 8 tygodniach",
        "Zwykle: wybrana 5 razy w ostatnich 8 tygodniach",
        "Zwykle: wybrana 22 razy w ostatnich 8 tygodniach",
      ],
    ],
    [
      "learnedPlan",
      (n) => E.learnedPlan(n),
      [
        "Plan for today: 1 observation",
        "Plan for today: 2 observations",
        "Plan for today: 5 observations",
        "Plan for today: 22 observations",
      ],
    ],
    [
      "learnedPlan pl",
      (n) => P.learnedPlan(n),
      [
        "Plan na dziś: 1 obserwacja",
        "Plan na dziś: 2 obserwacje",
        "Plan na dziś: 5 obserwacji",
        "Plan na dziś: 22 obserwacje",
      ],
    ],
    [
      "learnedPlanCold pl",
      (n) => P.learnedPlanCold(n),
      [
        "Uczy się, dopóki aplikacja nie zbierze 1 obserwację",
        "Uczy się, dopóki aplikacja nie zbierze 2 obserwacje",
        "Uczy się, dopóki aplikacja nie zbierze 5 obserwacji",
        "Uczy się, dopóki aplikacja nie zbierze 22 obserwacje",
      ],
    ],
    [
      "learnedPlanCold",
      (n) => E.learnedPlanCold(n),
      [
        "Learning until the app has 1 observation",
        "Learning until the app has 2 observations",
        "Learning until the app has 5 observations",
        "Learning until the app has 22 observations",
      ],
    ],
    [
      "daysOffCount",
      (n) => E.daysOffCount(n, "31 Dec"),
      [
        "1 day until 31 Dec",
        "2 days until 31 Dec",
        "5 days until 31 Dec",
        "22 days until 31 Dec",
      ],
    ],
    [
      "daysOffCount pl",
      (n) => P.daysOffCount(n, "31 gru"),
      [
        "1 dzień do 31 gru",
        "2 dni do 31 gru",
        "5 dni do 31 gru",
        "22 dni do 31 gru",
      ],
    ],
    [
      "sprintMore",
      (n) => E.sprintMore(n),
      [
        "and 1 more ticket",
        "and 2 more tickets",
        "and 5 more tickets",
        "and 22 more tickets",
      ],
    ],
    [
      "sprintMore pl",
      (n) => P.sprintMore(n),
      [
        "i jeszcze 1 zgłoszenie",
        "i jeszcze 2 zgłoszenia",
        "i jeszcze 5 zgłoszeń",
        "i jeszcze 22 zgłoszenia",
      ],
    ],
    [
      "fillStatus",
      (n) => E.fillStatus(n, "New"),
      ["1 day in New", "2 days in New", "5 days in New", "22 days in New"],
    ],
    [
      "fillStatus pl",
      (n) => P.fillStatus(n, "New"),
      [
        "1 dzień w statusie New",
        "2 dni w statusie New",
        "5 dni w statusie New",
        "22 dni w statusie New",
      ],
    ],
  ];
  it.each(
    counted.flatMap(([name, text, wants]) =>
      [1, 2, 5, 22].map((n, i) => [name, text, n, wants[i]] as const),
    ),
  )("%s of %i", (_name, text, n, want) => {
    expect(text(n)).toBe(want);
  });

  it.each([
    [E, 1, 0, "1 ticket waits for your move"],
    [E, 2, 3, "2 tickets wait for your move, 3 new changes"],
    [E, 0, 1, "1 new change"],
    [P, 1, 2, "1 zgłoszenie czeka na Twój ruch, 2 nowe zmiany"],
    [P, 5, 22, "5 zgłoszeń czeka na Twój ruch, 22 nowe zmiany"],
    [P, 0, 5, "5 nowych zmian"],
  ])("away tip %#", (d, moves, changes, want) => {
    expect(d.awayTip(moves, changes)).toBe(want);
  });
});

describe("formats", () => {
  // NOW is Wednesday 4 March 2026.
  it.each([
    [at(4), "today", "dziś", "today", "dziś", "today", "dziś"],
    [at(3), "yesterday", "wczoraj", "", "", "yesterday", "wczoraj"],
    [at(5), "", "", "tomorrow", "jutro", "tomorrow", "jutro"],
    [at(1), "1 Mar", "1 mar", "", "", "1 Mar", "1 mar"],
    [at(9), "", "", "Monday", "w poniedziałek", "9 Mar", "9 mar"],
  ])(
    "day words of %s",
    (date, pastEn, pastPl, nextEn, nextPl, nearEn, nearPl) => {
      if (pastEn) {
        expect(f.pastDay(E, date, NOW)).toBe(pastEn);
        expect(f.pastDay(P, date, NOW)).toBe(pastPl);
      }
      if (nextEn) {
        expect(f.futureDay(E, date, NOW)).toBe(nextEn);
        expect(f.futureDay(P, date, NOW)).toBe(nextPl);
      }
      expect(f.nearDay(E, date, NOW)).toBe(nearEn);
      expect(f.nearDay(P, date, NOW)).toBe(nearPl);
    },
  );

  it.each([
    [at(4, 9, 5), "9:05", 1.004, "1", "1"],
    [at(4, 14, 30), "14:30", 2.5, "2.5", "2,5"],
    [at(4, 0, 0), "0:00", 0.125, "0.13", "0,13"],
  ])("clock of %s; hours", (moment, clockText, hours, en, polish) => {
    expect(f.clock(moment)).toBe(clockText);
    expect(f.hoursText(E, hours)).toBe(en);
    expect(f.hoursText(P, hours)).toBe(polish);
  });

  it.each([
    [NOW, "now", "teraz", E.justNow],
    [new Date(NOW.getTime() - 59 * 60000), "59 min", "59 min", "59 min ago"],
    [new Date(NOW.getTime() - 60 * 60000), "1 h", "1 godz.", "1 h ago"],
    [new Date(NOW.getTime() - 24 * 3600000), "1 d", "1 dzień", "1 d ago"],
    [new Date(NOW.getTime() - 48 * 3600000), "2 d", "2 dni", "2 d ago"],
  ])("relative time of %s", (moment, en, polish, phrase) => {
    expect(f.relative(E, moment, NOW)).toBe(en);
    expect(f.relative(P, moment, NOW)).toBe(polish);
    expect(f.agoPhrase(E, moment, NOW)).toBe(phrase);
  });

  it("writes Polish ages as phrases", () => {
    expect(f.agoPhrase(P, at(3, 14, 30), NOW)).toBe("1 dzień temu");
    expect(f.agoPhrase(P, at(2, 14, 30), NOW)).toBe("2 dni temu");
    expect(f.agoPhrase(P, NOW, NOW)).toBe("przed chwilą");
  });

  it.each([
    [at(4, 9, 5), "9:05", "9:05"],
    [at(3, 17, 0), "yesterday 17:00", "wczoraj 17:00"],
    [at(1, 8, 0), "Sun 8:00", "niedz. 8:00"],
    [at(10, 8, 0), "Tue 8:00", "wt. 8:00"],
    [at(11, 8, 0), "11 Mar, 8:00", "11 mar, 8:00"],
    [at(25, 8, 0), "25 Mar, 8:00", "25 mar, 8:00"],
  ])("short moment of %s", (m, want, polish) => {
    expect(f.shortMoment(E, m, NOW)).toBe(want);
    expect(f.shortMoment(P, m, NOW)).toBe(polish);
  });

  it("writes the other moment forms", () => {
    expect(f.momentWithWeekday(E, at(4, 16), NOW)).toBe("16:00");
    expect(f.momentWithWeekday(E, at(5, 9), NOW)).toBe("Thu 5 Mar, 9:00");
    expect(f.longMoment(E, at(5, 9))).toBe("Thursday 5 Mar, 9:00");
    expect(f.longMoment(P, at(5, 9))).toBe("czwartek 5 mar, 9:00");
    expect(f.tipDate(E, new Date(2026, 2, 3))).toBe("Tue 3 Mar");
    expect(f.tipDate(P, new Date(2026, 2, 3))).toBe("wt 3 mar");
    expect(f.shortDate(E, "2026-10-01")).toBe("1 Oct");
    expect(f.shortDate(P, "2026-10-01")).toBe("1 paź");
    expect(f.shortDate(E, "next week")).toBe("next week");
    expect(f.longDay(E, "2026-10-01")).toBe("1 Oct 2026");
    expect(f.clock2(at(4, 7, 5))).toBe("07:05");
    expect(E.dateLine(3, 4, 2)).toBe("Wednesday, 4 March");
    expect(P.dateLine(3, 4, 2)).toBe("Środa, 4 marca");
  });

  it.each([
    [new Date(NOW.getTime() + 20 * 1000), "in 1 minute", "za minutę"],
    [new Date(NOW.getTime() + 5 * 60000), "in 5 minutes", "za 5 minut"],
    [at(4, 17, 30), "in 3 hours", "za 3 godziny"],
    [at(5, 9, 0), "tomorrow at 9:00", "jutro o 9:00"],
    [at(10, 9, 0), "on Tuesday at 9:00", "we wtorek o 9:00"],
    [at(11, 9, 0), "on 11 Mar at 9:00", "11 mar o 9:00"],
  ])("future moment %s", (m, want, polish) => {
    expect(f.futureMoment(E, m, NOW)).toBe(want);
    expect(f.futureMoment(P, m, NOW)).toBe(polish);
  });

  it.each([
    [
      at(4, 16),
      at(4, 8),
      "Reminder for 16:00, set today",
      "Przypomnienie na 16:00, ustawione dziś",
    ],
    [
      at(2, 16),
      at(3, 8),
      "Reminder for 16:00 on Monday, set yesterday",
      "Przypomnienie na poniedziałek, 16:00, ustawione wczoraj",
    ],
    [
      at(2, 16),
      at(1, 8),
      "Reminder for 16:00 on Monday, set on Sunday",
      "Przypomnienie na poniedziałek, 16:00, ustawione w niedzielę",
    ],
    [
      new Date(2026, 1, 20, 9),
      new Date(2026, 1, 10, 9),
      "Reminder for 9:00 on 20 Feb, set on 10 Feb",
      "Przypomnienie na 20 lut, 9:00, ustawione 10 lut",
    ],
  ])("reminder strip %#", (when, set, want, polish) => {
    expect(f.dueStripText(E, when, set, NOW)).toBe(want);
    expect(f.dueStripText(P, when, set, NOW)).toBe(polish);
  });

  it.each([
    ["2026-03-04", "due today", "termin dziś", true, "Due date: Wed 4 Mar"],
    [
      "2026-03-05",
      "due tomorrow",
      "termin jutro",
      false,
      "Due date: Thu 5 Mar",
    ],
    [
      "2026-03-09",
      "due Monday",
      "termin w poniedziałek",
      false,
      "Due date: Mon 9 Mar",
    ],
    [
      "2026-03-03",
      "overdue",
      "po terminie",
      true,
      "Overdue since Tuesday\nDue date: Tue 3 Mar",
    ],
    [
      "2026-02-20",
      "overdue",
      "po terminie",
      true,
      "Overdue since 20 Feb\nDue date: Fri 20 Feb",
    ],
  ])("due chip of %s", (due, text, polish, late, why) => {
    expect(f.dueChip(E, due, NOW)).toEqual({ text, late, why });
    expect(f.dueChip(P, due, NOW).text).toBe(polish);
  });

  it("writes the yesterday due tooltip in Polish", () => {
    expect(f.dueChip(P, "2026-03-03", NOW).why).toBe(
      "Po terminie od wtorku\nTermin: wt 3 mar",
    );
  });

  it.each([
    [
      { kind: "priority", name: "High" } as const,
      "Priority: High",
      "Priorytet: High",
    ],
    [
      { kind: "status", name: "New", days: 1 } as const,
      "1 day in New",
      "1 dzień w statusie New",
    ],
    [
      { kind: "status", name: "New", days: 3 } as const,
      "3 days in New",
      "3 dni w statusie New",
    ],
    [
      { kind: "project", name: "Web" } as const,
      "You often work on: Web",
      "Często pracujesz nad: Web",
    ],
    [
      { kind: "weekday", day: 1, name: "Web" } as const,
      "On Mondays you usually work on: Web",
      "W poniedziałki zwykle pracujesz nad: Web",
    ],
    [
      { kind: "weekday", day: 7, name: "Web" } as const,
      "On Sundays you usually work on: Web",
      "W niedziele zwykle pracujesz nad: Web",
    ],
    [
      { kind: "inStatus", name: "QA" } as const,
      "You often handle tickets in QA",
      "Często zajmujesz się zgłoszeniami w statusie QA",
    ],
    [
      { kind: "tracker", name: "Bug" } as const,
      "You often handle: Bug",
      "Często zajmujesz się: Bug",
    ],
    [
      { kind: "time", on: "2026-03-03", hours: 1.5 } as const,
      "Your time: yesterday 1.5 h",
      "Twój czas: wczoraj 1,5 h",
    ],
    [
      { kind: "time", on: "2026-03-02", hours: 2 } as const,
      "Your time: on Monday 2 h",
      "Twój czas: w poniedziałek 2 h",
    ],
    [
      { kind: "opened", on: "2026-03-04" } as const,
      "Opened today",
      "Otwierane dziś",
    ],
    [
      { kind: "opened", on: "2026-02-10" } as const,
      "Opened on 10 Feb",
      "Otwierane 10 lut",
    ],
  ])("fill reason %#", (fill, want, polish) => {
    expect(f.fillText(E, fill, NOW)).toBe(want);
    expect(f.fillText(P, fill, NOW)).toBe(polish);
  });

  it.each([
    [
      3,
      "2026-03-01",
      "In the plan for 3 days, no change",
      "First in your plan on Sun 1 Mar. No entry from you since.",
    ],
    [1, null, "In the plan for 2 days, no change", null],
    [
      1,
      "2026-03-03",
      "In the plan since yesterday, no change",
      "First in your plan on Tue 3 Mar. No entry from you since.",
    ],
    [
      1,
      "2026-03-02",
      "In the plan since Monday, no change",
      "First in your plan on Mon 2 Mar. No entry from you since.",
    ],
  ])("carry text %#", (carried, from, line, why) => {
    expect(f.carryText(E, carried, from, NOW)).toEqual({ line, why });
  });

  it("writes Polish carry texts with the genitive weekday", () => {
    expect(f.carryText(P, 1, "2026-03-02", NOW).line).toBe(
      "W planie od poniedziałku, bez zmian",
    );
  });

  it.each([
    [
      { kind: "longer", median: 2, slow: 4, status: "QA", now: 6 } as const,
      "longer than usual",
      "usually 2-4 days in QA in this project, now 6 days",
      "zwykle 2-4 dni w QA w tym projekcie, teraz 6 dni",
    ],
    [
      { kind: "upTo", median: 1, slow: 1, status: "New", now: 1 } as const,
      "usually up to 1 day",
      "usually 1 day in New in this project, now 1 day",
      "zwykle 1 dzień w New w tym projekcie, teraz 1 dzień",
    ],
    [
      { kind: "upTo", median: 3, slow: 3, status: "New", now: 0 } as const,
      "usually up to 3 days",
      "usually 3 days in New in this project, now 0 days",
      "zwykle 3 dni w New w tym projekcie, teraz 0 dni",
    ],
    [
      { kind: "upTo", median: 0, slow: 0, status: "New", now: 2 } as const,
      "usually up to 0 days",
      "usually the same day in New in this project, now 2 days",
      "zwykle tego samego dnia w New w tym projekcie, teraz 2 dni",
    ],
  ])("stay text %#", (norm, stay, why, polish) => {
    const n = { ...norm, samples: 10 };
    expect(f.stayText(E, n)).toEqual({ stay, why });
    expect(f.stayText(P, n).why).toBe(polish);
    expect(E.normLine(stay, "x")).toBe(
      `${stay.charAt(0).toUpperCase()}${stay.slice(1)}: x`,
    );
  });

  it.each([
    [
      {
        kind: "ok",
        at: new Date(NOW.getTime() - 5 * 60000).toISOString(),
      } as const,
      "Updated 5 min ago",
      "Odświeżono 5 min temu",
    ],
    [
      { kind: "ok", at: NOW.toISOString() } as const,
      "Updated just now",
      "Odświeżono przed chwilą",
    ],
    [
      { kind: "offline", updated: at(4, 9, 5).toISOString() } as const,
      "Offline · last updated 09:05",
      "Brak połączenia, ostatnio odświeżono o 09:05",
    ],
    [{ kind: "offline", updated: null } as const, "Offline", "Brak połączenia"],
    [
      { kind: "keyRejected" } as const,
      "API key rejected",
      "Easy8 odrzuca klucz API",
    ],
    [
      { kind: "roleUnavailable" } as const,
      "Can't read a role rule's project",
      "Jedna z reguł wskazuje niedostępny projekt",
    ],
    [{ kind: "syncing" } as const, "Updating", "Odświeżanie"],
    [{ kind: "needsKey" } as const, "", ""],
  ])("sync text %#", (state, want, polish) => {
    expect(f.syncText(E, state, NOW)).toBe(want);
    expect(f.syncText(P, state, NOW)).toBe(polish);
  });

  it("writes the update status", () => {
    expect(f.updateText(E, { kind: "ready", version: "1.4.0" })).toBe(
      "1.4.0 installs when you close this",
    );
    expect(f.updateText(P, { kind: "upToDate" })).toBe("Aktualna wersja");
    expect(f.updateText(E, { kind: "off" })).toBe("Updates off");
  });

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [1572864, "1.5 MB"],
    [10485760, "10.0 MB"],
  ])("size of %i bytes", (bytes, want) => {
    expect(f.sizeText(bytes)).toBe(want);
  });

  it.each([
    ["report.pdf", "PDF"],
    ["archive.tar.gz", "GZ"],
    [".bashrc", "File"],
    ["README", "File"],
  ])("file type of %s", (name, want) => {
    expect(f.fileType(E, name)).toBe(want);
  });

  it.each([
    ["1.5", 24, 1.5],
    ["1,5", 24, 1.5],
    [" 2 ", 24, 2],
    ["1:30", 24, 1.5],
    ["1:05", 24, 1.08],
    ["1h 30m", 24, 1.5],
    ["1H30M", 24, 1.5],
    ["90m", 24, 1.5],
    ["2h", 24, 2],
    ["0.5h", 24, 0.5],
    ["25", null, 25],
    ["24", 24, 24],
    ["0.005", 24, 0.01],
  ])("hours %s are read", (text, bound, value) => {
    expect(f.parseHours(text, bound)).toEqual({ kind: "ok", value });
  });

  it.each([
    ["1:75", 24],
    ["0", 24],
    ["0.004", 24],
    ["-1", 24],
    ["25", 24],
    ["h", 24],
    ["m", 24],
    ["abc", 24],
    ["1.5.2", 24],
    ["1h 30", 24],
    ["1:3", 24],
  ])("hours %s are invalid", (text, bound) => {
    expect(f.parseHours(text, bound)).toEqual({ kind: "invalid" });
  });

  it("reads blank hours as no value and writes hours with the decimal mark", () => {
    expect(f.parseHours("  ")).toEqual({ kind: "empty" });
    expect(f.hoursText(E, 1.256)).toBe("1.26");
    expect(f.hoursText(P, 1.5)).toBe("1,5");
    expect(f.factHours(E, 0)).toBe("");
    expect(E.hoursUnit(f.factHours(E, 0) || "0")).toBe("0 h");
  });
});

describe("working days", () => {
  afterEach(() => setOffDays([]));

  it("skips weekends and the installed days off", () => {
    expect(isoDate(nextWorkingDay(new Date(2026, 2, 6)))).toBe("2026-03-09");
    setOffDays(["2026-03-09"]);
    expect(isDayOff(new Date(2026, 2, 9))).toBe(true);
    expect(isoDate(nextWorkingDay(new Date(2026, 2, 6)))).toBe("2026-03-10");
  });
});
