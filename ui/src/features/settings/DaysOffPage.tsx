// SPDX-License-Identifier: MIT
// Where the days off come from: none, public holidays of a country, or a calendar.
import { useEffect, useRef, useState } from "react";
import {
  client,
  type CalendarView,
  type CountryEntry,
  type DaysOffChoice,
} from "../../bridge";
import { OptionPicker } from "../../common/OptionPicker";
import { usePage } from "../../common/page";
import { countryOptions, daysOffStatus, icsErrorText } from "./logic";
import { Group, SettingRow } from "./rows";

const CHOICES: readonly DaysOffChoice[] = ["country", "none", "days"];

interface IcsError {
  code: string;
  fromLink: boolean;
}

/** The countries of the holiday service, loaded once per page and kept while it shows. */
function useCountries(wanted: boolean) {
  const [countries, setCountries] = useState<CountryEntry[] | null>(null);
  const load = () => {
    client
      .publicCountries()
      .then((list) => setCountries(Array.isArray(list) ? list : []))
      .catch(() => setCountries([]));
  };
  useEffect(() => {
    // Loaded once; "Try again" loads again.
    if (wanted && countries === null) load();
  }, [wanted, countries]);
  return { countries, load };
}

export function DaysOffPage(props: {
  view: CalendarView | null;
  setView: (v: CalendarView) => void;
  today: Date;
}) {
  const { dict: d, lang } = usePage();
  const view = props.view;
  const [saving, setSaving] = useState(false);
  const [link, setLink] = useState<string | null>(null);
  const [subscribing, setSubscribing] = useState(false);
  const [error, setError] = useState<IcsError | null>(null);
  const latest = useRef(0);
  const { countries, load } = useCountries(view?.choice === "country");

  useEffect(() => {
    if (view !== null && link === null) setLink(view.icsUrl ?? "");
  }, [view, link]);

  if (view === null) return null;

  // Only the newest answer of the choice and country commands counts.
  const send = (call: Promise<CalendarView>) => {
    const mine = ++latest.current;
    setSaving(true);
    call
      .then((v) => {
        if (mine === latest.current) props.setView(v);
      })
      .catch(() => undefined)
      .finally(() => {
        if (mine === latest.current) setSaving(false);
      });
  };
  const ics = (call: Promise<CalendarView>, fromLink: boolean) =>
    call
      .then((v) => {
        setError(null);
        props.setView(v);
      })
      .catch((e: unknown) => setError({ code: String(e), fromLink }));

  const choicePicker = (
    <OptionPicker
      label={d.daysOff}
      shown={d.daysOffChoices[view.choice]}
      current={view.choice}
      options={CHOICES.map((c) => ({ id: c, name: d.daysOffChoices[c] }))}
      disabled={saving}
      onPick={(id) => send(client.setCalendarChoice(String(id)))}
    />
  );
  const status = daysOffStatus(d, view, props.today);
  const options = countryOptions(countries ?? [], view.country, lang);
  return (
    <Group>
      <SettingRow label={d.daysOff} sub={status}>
        {view.zqActive ? undefined : choicePicker}
      </SettingRow>
      {view.zqActive && (
        <SettingRow label={d.daysOffFallback}>{choicePicker}</SettingRow>
      )}
      {saving && <p className="hint">{d.savingNow}</p>}
      {view.choice === "country" && (
        <>
          {countries !== null && countries.length === 0 ? (
            <p className="error">
              {d.daysOffCountriesFailed}{" "}
              <button type="button" className="link" onClick={load}>
                {d.daysOffRetry}
              </button>
            </p>
          ) : (
            <SettingRow label={d.daysOffCountry}>
              <OptionPicker
                label={d.daysOffCountry}
                shown={options.find((o) => o.id === view.country)?.name ?? null}
                current={view.country}
                options={options}
                disabled={saving}
                onPick={(id) => send(client.setCalendarCountry(String(id)))}
              />
            </SettingRow>
          )}
          {view.country !== null && view.regions.length > 0 && (
            <SettingRow label={d.daysOffRegion}>
              <OptionPicker
                label={d.daysOffRegion}
                shown={view.region ?? d.daysOffWholeCountry}
                current={view.region ?? ""}
                options={[
                  { id: "", name: d.daysOffWholeCountry },
                  ...view.regions.map((r) => ({ id: r, name: r })),
                ]}
                disabled={saving}
                onPick={(id) =>
                  view.country !== null &&
                  send(
                    client.setCalendarCountry(
                      view.country,
                      id === "" ? null : String(id),
                    ),
                  )
                }
              />
            </SettingRow>
          )}
        </>
      )}
      {view.choice === "days" && (
        <>
          <SettingRow label={d.daysOffFile}>
            <input
              type="file"
              accept=".ics,text/calendar"
              aria-label={d.daysOffFile}
              onChange={(e) => {
                const file = e.currentTarget.files?.[0];
                if (!file) return;
                void file
                  .text()
                  .then((text) =>
                    ics(client.importIcs(file.name, text), false),
                  );
              }}
            />
          </SettingRow>
          <SettingRow label={d.daysOffLink}>
            <input
              type="url"
              placeholder="https://"
              aria-label={d.daysOffLink}
              value={link ?? ""}
              onChange={(e) => setLink(e.currentTarget.value)}
            />
            <button
              type="button"
              disabled={subscribing || (link ?? "").trim() === ""}
              onClick={() => {
                setSubscribing(true);
                void ics(
                  client.subscribeIcs((link ?? "").trim()),
                  true,
                ).finally(() => setSubscribing(false));
              }}
            >
              {d.daysOffUseLink}
            </button>
          </SettingRow>
        </>
      )}
      {error && (
        <p className="error">{icsErrorText(d, error.code, error.fromLink)}</p>
      )}
    </Group>
  );
}
