// SPDX-License-Identifier: MIT
// The reminder menu of a ticket: presets, the learned usual time and the date picker.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { client, type Id, type ReminderPreset } from "../bridge";
import {
  clock,
  daysBetween,
  isDayOff,
  isoDate,
  longMoment,
  momentWithWeekday,
  nextWorkingDay,
} from "../i18n";
import { atTime, localDateTime, monthGrid, PICKER_TIMES } from "./dates";
import {
  cancelForgetTime,
  forgetting,
  habits,
  noteHabit,
  scheduleForgetTime,
} from "./habits";
import { keyTip } from "./components";
import { useInWindow } from "./inWindow";
import { OptionPicker } from "./OptionPicker";
import { useDict } from "./page";
import { useStore } from "./store";

export interface ReminderMenuProps {
  ticketId: Id;
  now: number;
  onPick: (at: string) => void;
  onRemove?: () => void;
  onClose: () => void;
}

export function ReminderMenu(props: ReminderMenuProps) {
  const d = useDict();
  const [presets, setPresets] = useState<ReminderPreset[]>([]);
  const [picking, setPicking] = useState(false);
  const [hidden, setHidden] = useState<string | null>(null);
  const pending = useStore(forgetting);
  const list = useStore(habits);
  const menu = useRef<HTMLDivElement>(null);
  const now = new Date(props.now);
  useInWindow(menu);

  useEffect(() => {
    let alive = true;
    client
      .reminderPresets()
      .then((p) => alive && setPresets(p))
      .catch(() => undefined);
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    const outside = (e: Event) => {
      const t = e.target as Node | null;
      if (t && !menu.current?.parentElement?.contains(t)) props.onClose();
    };
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [props]);

  const shown = presets.filter((p) => {
    if (p.kind !== "learned") return true;
    const time = clock(new Date(p.at));
    return time !== hidden && !pending.has(time);
  });

  useEffect(() => {
    if (!picking)
      menu.current?.querySelector<HTMLElement>("[role=menuitem]")?.focus();
  }, [presets.length, picking]);

  const hideLearned = (time: string, index: number) => {
    scheduleForgetTime(time);
    setHidden(time);
    setTimeout(() => {
      const items =
        menu.current?.querySelectorAll<HTMLElement>("[role=menuitem]");
      items?.[Math.min(index, items.length - 1)]?.focus();
    });
  };

  const onKey = (e: KeyboardEvent) => {
    if (picking) return;
    const items = [
      ...(menu.current?.querySelectorAll<HTMLElement>("[role=menuitem]") ?? []),
    ];
    const i = items.indexOf(document.activeElement as HTMLElement);
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const step = e.key === "ArrowDown" ? 1 : -1;
      items[(i + step + items.length) % items.length]?.focus();
    } else if (e.key === "z" && (e.metaKey || e.ctrlKey) && hidden !== null) {
      e.preventDefault();
      cancelForgetTime(hidden);
      setHidden(null);
    }
  };

  const label = (p: ReminderPreset) => {
    const at = new Date(p.at);
    switch (p.kind) {
      case "inHour":
        return d.presets.inHour;
      case "afternoon":
        return d.presets.afternoon;
      case "morning":
        return p.monday ? d.presets.monday : d.presets.morning;
      case "nextWeek":
        return d.presets.nextWeek;
      case "learned": {
        void at;
        return d.usualTime;
      }
    }
  };

  const learnedMoment = (at: Date) => {
    const ahead = daysBetween(now, at);
    const day =
      ahead === 0
        ? d.setToday
        : ahead === 1
          ? d.tomorrow
          : (d.weekdaysShort[at.getDay()] ?? "");
    return d.learnedPreset(day, clock(at));
  };

  return (
    <div
      ref={menu}
      className="menu"
      role={picking ? "dialog" : "menu"}
      onKeyDown={onKey}
      // A press in the menu is the menu's own: it never reaches what the menu is drawn in
      // (a list row opens its ticket on a click).
      onClick={(e) => e.stopPropagation()}
      aria-label={d.remindMe}
    >
      {picking ? (
        <DatePicker
          now={now}
          onCancel={() => setPicking(false)}
          onSet={(at, time) => {
            noteHabit("reminderAt", props.ticketId, time);
            props.onPick(at);
          }}
        />
      ) : (
        <>
          {shown.map((p, index) => {
            const at = new Date(p.at);
            const time = clock(at);
            const count = list.filter(
              (h) => h.kind === "reminderAt" && h.extra === time,
            ).length;
            return (
              <div key={`${p.kind}${p.at}`} className="menu-row">
                <button
                  type="button"
                  role="menuitem"
                  className="menu-item"
                  data-tip={
                    p.kind === "learned" ? d.usualWhy(count) : undefined
                  }
                  onClick={() => props.onPick(p.at)}
                  onKeyDown={(e) => {
                    if (
                      p.kind === "learned" &&
                      (e.key === "Delete" || e.key === "Backspace")
                    ) {
                      e.preventDefault();
                      hideLearned(time, index);
                    }
                  }}
                >
                  <span>{label(p)}</span>
                  <span className="moment">
                    {p.kind === "learned"
                      ? learnedMoment(at)
                      : momentWithWeekday(d, at, now)}
                  </span>
                </button>
                {p.kind === "learned" && (
                  <button
                    type="button"
                    className="ghost"
                    aria-label={d.dontSuggestLabel}
                    data-tip={`${d.dontSuggestLabel}\t${keyTip("Backspace")}`}
                    onClick={() => hideLearned(time, index)}
                  >
                    {d.dontSuggestTime}
                  </button>
                )}
              </div>
            );
          })}
          {shown.length > 0 && <hr />}
          <button
            type="button"
            role="menuitem"
            className="menu-item"
            onClick={() => setPicking(true)}
          >
            {d.pickDateTime}
          </button>
          {props.onRemove && (
            <>
              <hr />
              <button
                type="button"
                role="menuitem"
                className="menu-item"
                onClick={props.onRemove}
              >
                {d.removeReminder}
              </button>
            </>
          )}
        </>
      )}
    </div>
  );
}

export function DatePicker(props: {
  now: Date;
  onCancel: () => void;
  onSet: (at: string, time: string) => void;
}) {
  const d = useDict();
  const [day, setDay] = useState(() => nextWorkingDay(props.now));
  const [month, setMonth] = useState(() => ({
    y: day.getFullYear(),
    m: day.getMonth(),
  }));
  const [time, setTime] = useState("9:00");
  const chosen = atTime(day, time);
  const passed = chosen.getTime() <= props.now.getTime();
  const today = isoDate(props.now);
  const shift = (n: number) => {
    const first = new Date(month.y, month.m + n, 1);
    setMonth({ y: first.getFullYear(), m: first.getMonth() });
  };
  return (
    <div className="datepicker">
      <div className="dp-head">
        <button
          type="button"
          aria-label={d.prevMonth}
          onClick={() => shift(-1)}
        >
          ‹
        </button>
        <span>
          {d.monthNames[month.m]} {month.y}
        </span>
        <button type="button" aria-label={d.nextMonth} onClick={() => shift(1)}>
          ›
        </button>
      </div>
      <div className="dp-grid">
        {d.weekdaysGrid.map((w) => (
          <span key={w} className="dp-wd">
            {w}
          </span>
        ))}
        {monthGrid(month.y, month.m).map((date) => {
          const iso = isoDate(date);
          const cls = [
            "dp-day",
            date.getMonth() !== month.m ? "outside" : "",
            isDayOff(date) ? "off" : "",
            iso === today ? "today" : "",
            iso === isoDate(day) ? "selected" : "",
          ].join(" ");
          return (
            <button
              key={iso}
              type="button"
              className={cls}
              aria-pressed={iso === isoDate(day)}
              onClick={() => {
                setDay(date);
                if (date.getMonth() !== month.m)
                  setMonth({ y: date.getFullYear(), m: date.getMonth() });
              }}
            >
              {date.getDate()}
            </button>
          );
        })}
      </div>
      <div className="dp-time">
        <span>{d.time}</span>
        <OptionPicker
          label={d.time}
          shown={time}
          current={time}
          options={PICKER_TIMES.map((t) => ({ id: t, name: t }))}
          onPick={(id) => setTime(String(id))}
        />
      </div>
      <div className="dp-summary">
        {passed ? d.timePassed : longMoment(d, chosen)}
      </div>
      <div className="dp-actions">
        <button type="button" onClick={props.onCancel}>
          {d.cancel}
        </button>
        <button
          type="button"
          className="primary"
          disabled={passed}
          onClick={() => props.onSet(localDateTime(chosen), time)}
        >
          {d.set}
        </button>
      </div>
    </div>
  );
}
