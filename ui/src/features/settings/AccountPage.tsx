// SPDX-License-Identifier: MIT
// Who is connected, the key and the server.
import { useState } from "react";
import { client, type Me } from "../../bridge";
import { hostOf } from "../../common/address";
import { Avatar } from "../../common/components";
import { usePage } from "../../common/page";
import { Group, SettingRow } from "./rows";

/** A failed key change's message: the `message` of a key error, else the text itself. */
function messageOf(e: unknown): string {
  if (e !== null && typeof e === "object" && "message" in e)
    return String((e as { message: unknown }).message);
  return String(e);
}

export function AccountPage(props: {
  me: Me | null;
  hint: string | null;
  reloadHint: () => void;
}) {
  const { dict: d, baseUrl } = usePage();
  const [typing, setTyping] = useState(false);
  const [key, setKey] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const [changeError, setChangeError] = useState<string | null>(null);
  const host = baseUrl === null ? null : hostOf(baseUrl);

  const saveKey = () => {
    setError(null);
    client
      .setApiKey(baseUrl ?? "", key)
      .then(() => {
        setTyping(false);
        setKey("");
        props.reloadHint();
      })
      .catch((e: unknown) => setError(messageOf(e)));
  };

  return (
    <Group>
      <SettingRow
        label={d.connectedAs}
        sub={props.me === null ? d.notConnected : null}
      >
        {props.me !== null && (
          <span className="who">
            <Avatar name={props.me.name} small /> {props.me.name}
          </span>
        )}
      </SettingRow>
      <SettingRow label={d.apiKey}>
        {typing ? (
          <>
            <input
              type="password"
              autoFocus
              autoComplete="off"
              aria-label={d.newApiKey}
              placeholder={d.newApiKey}
              value={key}
              onChange={(e) => setKey(e.currentTarget.value)}
            />
            <button type="button" className="link" onClick={saveKey}>
              {d.save}
            </button>
          </>
        ) : (
          <>
            <span>{props.hint === null ? d.none : `•••• ${props.hint}`}</span>
            <button
              type="button"
              className="link"
              onClick={() => setTyping(true)}
            >
              {d.change}
            </button>
          </>
        )}
      </SettingRow>
      {error && <p className="error">{error}</p>}
      {host !== null && (
        <SettingRow label={d.server} sub={host}>
          <button
            type="button"
            className="link"
            onClick={() => setAsking(true)}
          >
            {d.changeServer}
          </button>
        </SettingRow>
      )}
      {asking && host !== null && (
        <div
          className="confirm"
          role="alertdialog"
          aria-label={d.serverWipe(host)}
        >
          <p>{d.serverWipe(host)}</p>
          <button type="button" autoFocus onClick={() => setAsking(false)}>
            {d.cancel}
          </button>
          <button
            type="button"
            className="danger"
            onClick={() =>
              client
                .changeServer()
                .then(() => setAsking(false))
                .catch((e: unknown) => setChangeError(String(e)))
            }
          >
            {d.removeAndChange}
          </button>
          {changeError && <p className="error">{changeError}</p>}
        </div>
      )}
    </Group>
  );
}
