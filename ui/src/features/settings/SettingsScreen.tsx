// SPDX-License-Identifier: MIT
// Settings: the everyday switches and About on the main page, the rest on six sub-pages.
// Every change is saved at once, the whole record each time.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  appVersion,
  client,
  type CalendarView,
  type Me,
  type Named,
  type Settings,
  type UpdateStatus,
} from "../../bridge";
import {
  applyPalette,
  changeTheme,
  PALETTES,
  storedPalette,
  storedTheme,
  type Palette,
  type Theme,
} from "../../app/theme";
import { hostOf } from "../../common/address";
import { IS_MAC, Switch } from "../../common/components";
import { OptionPicker } from "../../common/OptionPicker";
import { applyLanguage, usePage } from "../../common/page";
import { updateText } from "../../i18n";
import { AccountPage } from "./AccountPage";
import { DaysOffPage } from "./DaysOffPage";
import {
  addTime,
  countryOptions,
  daysOffSummary,
  MAX_TIMES,
  POLL_CHOICES,
  removeTime,
  replaceTime,
  timeChoices,
} from "./logic";
import { RemembersPage } from "./RemembersPage";
import { RolesPage } from "./RolesPage";
import { Group, SettingRow } from "./rows";

export type SubPage =
  "palette" | "daysOff" | "roles" | "sync" | "remembers" | "account";

export interface SettingsProps {
  me: Me | null;
  now: number;
  widget?: boolean;
  onBack: () => void;
  onCreate: () => void;
  onFeedback?: () => void;
}

const THEMES: readonly Theme[] = ["system", "light", "dark"];

export function SettingsScreen(props: SettingsProps) {
  const { dict: d, lang, baseUrl } = usePage();
  const [settings, setSettings] = useState<Settings | null>(null);
  const [hint, setHint] = useState<string | null>(null);
  const [projects, setProjects] = useState<Named[]>([]);
  const [statuses, setStatuses] = useState<Named[]>([]);
  const [version, setVersion] = useState("");
  const [update, setUpdate] = useState<UpdateStatus | null>(null);
  const [installing, setInstalling] = useState(false);
  const [theme, setTheme] = useState<Theme>(storedTheme);
  const [palette, setPalette] = useState<Palette>(storedPalette);
  const [sub, setSub] = useState<SubPage | null>(null);
  const [left, setLeft] = useState<SubPage | null>(null);
  const [calendar, setCalendar] = useState<CalendarView | null>(null);
  const rows = useRef<Partial<Record<SubPage, HTMLButtonElement | null>>>({});

  const reloadHint = useCallback(() => {
    client
      .keyHint()
      .then(setHint)
      .catch(() => setHint(null));
  }, []);

  useEffect(() => {
    client
      .settings()
      .then(setSettings)
      .catch(() => undefined);
    reloadHint();
    client
      .projects()
      .then((l) => setProjects(Array.isArray(l) ? l : []))
      .catch(() => setProjects([]));
    client
      .statuses()
      .then((l) => setStatuses(Array.isArray(l) ? l : []))
      .catch(() => setStatuses([]));
    appVersion()
      .then(setVersion)
      .catch(() => setVersion(""));
    client
      .updateStatus()
      .then(setUpdate)
      .catch(() => setUpdate(null));
  }, [reloadHint]);

  // The calendar is asked for whenever the main page (or the days-off page) shows.
  useEffect(() => {
    if (sub !== null && sub !== "daysOff") return;
    client
      .calendar()
      .then(setCalendar)
      .catch(() => undefined);
  }, [sub]);

  // While an update check runs, its status is asked again a second after each change.
  useEffect(() => {
    if (update?.kind !== "checking") return;
    const t = setTimeout(() => {
      client
        .updateStatus()
        .then(setUpdate)
        .catch(() => undefined);
    }, 1000);
    return () => clearTimeout(t);
  }, [update]);

  // The focus returns to the row of the sub-page that was left.
  useEffect(() => {
    if (sub === null && left !== null) rows.current[left]?.focus();
  }, [sub, left]);

  const back = useCallback(() => {
    if (sub !== null) {
      setLeft(sub);
      setSub(null);
    } else {
      props.onBack();
    }
  }, [sub, props]);

  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.defaultPrevented) back();
      else if (
        e.key.toLowerCase() === "n" &&
        (IS_MAC ? e.metaKey : e.ctrlKey)
      ) {
        e.preventDefault();
        props.onCreate();
      }
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, [back, props]);

  if (settings === null) return null;

  const save = (next: Settings) => {
    setSettings(next);
    client.saveSettings(next).catch(() => undefined);
  };
  const { reminders } = settings;
  const setTimes = (times: string[]) =>
    save({ ...settings, reminders: { ...reminders, times } });

  const titles: Record<SubPage, string> = {
    palette: d.palette,
    daysOff: d.daysOff,
    roles: d.roles,
    sync: d.sync,
    remembers: d.learnedTitle,
    account: d.account,
  };
  const countryName =
    calendar !== null && calendar.country !== null
      ? (countryOptions([], calendar.country, lang)[0]?.name ??
        calendar.country)
      : null;
  const values: Record<SubPage, string> = {
    palette: d.palettes[palette],
    daysOff: calendar === null ? "" : daysOffSummary(d, calendar, countryName),
    roles: d.rulesCount(settings.roles.length),
    sync: d.every(settings.pollMinutes),
    remembers: "",
    account: baseUrl === null ? "" : hostOf(baseUrl),
  };

  const main = (
    <>
      <Group title={d.notifyTime}>
        <SettingRow label={d.notifications} sub={d.notificationsSub}>
          <Switch
            label={d.notifications}
            checked={settings.notifications}
            onChange={(on) => save({ ...settings, notifications: on })}
          />
        </SettingRow>
        <SettingRow label={d.timeReminders} sub={d.timeRemindersSub}>
          <Switch
            label={d.timeReminders}
            checked={reminders.on}
            onChange={(on) =>
              save({ ...settings, reminders: { ...reminders, on } })
            }
          />
        </SettingRow>
        {reminders.times.map((t, i) => (
          <SettingRow key={t} label={i === 0 ? d.remindTimes : ""}>
            <OptionPicker
              label={d.remindTimes}
              shown={t}
              current={t}
              disabled={!reminders.on}
              options={timeChoices(reminders.times, i).map((x) => ({
                id: x,
                name: x,
              }))}
              onPick={(id) =>
                setTimes(replaceTime(reminders.times, i, String(id)))
              }
            />
            {reminders.on && reminders.times.length > 1 && (
              <button
                type="button"
                className="ghost"
                aria-label={d.removeTime}
                data-tip={d.removeTime}
                onClick={() => setTimes(removeTime(reminders.times, i))}
              >
                ×
              </button>
            )}
          </SettingRow>
        ))}
        {reminders.on && reminders.times.length < MAX_TIMES && (
          <button
            type="button"
            className="link"
            onClick={() => setTimes(addTime(reminders.times))}
          >
            {d.addTime}
          </button>
        )}
      </Group>
      <Group title={d.appearance}>
        <SettingRow label={d.planToday} sub={d.planTip}>
          <Switch
            label={d.planToday}
            checked={settings.plan}
            onChange={(on) => save({ ...settings, plan: on })}
          />
        </SettingRow>
        <SettingRow label={d.theme}>
          <OptionPicker
            label={d.theme}
            shown={d.themes[theme]}
            current={theme}
            options={THEMES.map((t) => ({ id: t, name: d.themes[t] }))}
            onPick={(id) => {
              const t = id as Theme;
              setTheme(t);
              changeTheme(t);
            }}
          />
        </SettingRow>
        <SettingRow label={d.language}>
          <OptionPicker
            label={d.language}
            shown={lang === "pl" ? "Polski" : "English"}
            current={lang}
            options={[
              { id: "en", name: "English" },
              { id: "pl", name: "Polski" },
            ]}
            onPick={(id) =>
              void applyLanguage(id === "pl" ? "pl" : "en").catch(
                () => undefined,
              )
            }
          />
        </SettingRow>
      </Group>
      <Group title={d.more}>
        {(Object.keys(titles) as SubPage[]).map((p) => (
          <button
            key={p}
            type="button"
            className="setting sub-row"
            data-page={p}
            ref={(el) => {
              rows.current[p] = el;
            }}
            onClick={() => setSub(p)}
          >
            <span className="setting-label">{titles[p]}</span>
            <span className="setting-value">{values[p]}</span>
          </button>
        ))}
      </Group>
      <Group title={d.about}>
        <SettingRow
          label={d.version}
          sub={
            update === null ? version : `${version} · ${updateText(d, update)}`
          }
        >
          {update !== null && update.kind !== "off" && (
            <button
              type="button"
              className="link"
              disabled={update.kind === "checking" || installing}
              onClick={() => {
                if (update.kind === "ready") setInstalling(true);
                else setUpdate({ kind: "checking" });
                client.checkUpdates().catch(() => undefined);
              }}
            >
              {update.kind === "ready" ? d.installNow : d.checkNow}
            </button>
          )}
        </SettingRow>
        {props.onFeedback && (
          <SettingRow label={d.feedback}>
            <button type="button" className="link" onClick={props.onFeedback}>
              {d.feedbackRow}
            </button>
          </SettingRow>
        )}
        <SettingRow label={d.quitApp}>
          <button
            type="button"
            className="link"
            onClick={() => void client.quit().catch(() => undefined)}
          >
            {d.quit}
          </button>
        </SettingRow>
      </Group>
    </>
  );

  const page =
    sub === "palette" ? (
      <div className="swatches">
        {PALETTES.map((p) => (
          <button
            key={p}
            type="button"
            className="swatch"
            data-swatch={p}
            aria-pressed={p === palette}
            onClick={() => {
              setPalette(p);
              applyPalette(p);
            }}
          >
            <span className="swatch-window" aria-hidden="true">
              <span className="swatch-head" />
              <span className="swatch-line" />
              <span className="swatch-line accent" />
            </span>
            {d.palettes[p]}
          </button>
        ))}
      </div>
    ) : sub === "daysOff" ? (
      <DaysOffPage
        view={calendar}
        setView={setCalendar}
        today={new Date(props.now)}
      />
    ) : sub === "roles" ? (
      <RolesPage
        settings={settings}
        projects={projects}
        statuses={statuses}
        save={save}
      />
    ) : sub === "sync" ? (
      <Group>
        <SettingRow label={d.checkForChanges}>
          <OptionPicker
            label={d.checkForChanges}
            shown={d.every(settings.pollMinutes)}
            current={settings.pollMinutes}
            options={POLL_CHOICES.map((n) => ({ id: n, name: d.every(n) }))}
            onPick={(id) => save({ ...settings, pollMinutes: Number(id) })}
          />
        </SettingRow>
        <SettingRow label={d.launchAtLogin}>
          <Switch
            label={d.launchAtLogin}
            checked={settings.launchAtLogin}
            onChange={(on) => save({ ...settings, launchAtLogin: on })}
          />
        </SettingRow>
        <SettingRow label={d.hideNames} sub={d.hideNamesSub}>
          <Switch
            label={d.hideNames}
            checked={settings.hideNames}
            onChange={(on) => save({ ...settings, hideNames: on })}
          />
        </SettingRow>
      </Group>
    ) : sub === "remembers" ? (
      <RemembersPage
        myName={props.me?.name ?? null}
        now={new Date(props.now)}
      />
    ) : sub === "account" ? (
      <AccountPage me={props.me} hint={hint} reloadHint={reloadHint} />
    ) : (
      main
    );

  return (
    <div
      className="view settings"
      data-view="settings"
      data-page={sub ?? "main"}
    >
      <header
        className="head"
        {...(props.widget ? { "data-drag": "deep" } : {})}
      >
        <button type="button" className="ghost" onClick={back}>
          ‹ {sub === null ? d.queue : d.settings}
        </button>
        <h1 tabIndex={-1}>{sub === null ? d.settings : titles[sub]}</h1>
        <span className="spacer" />
      </header>
      <div className="settings-body">{page}</div>
    </div>
  );
}
