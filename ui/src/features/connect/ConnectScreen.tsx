// SPDX-License-Identifier: MIT
// The only screen while no key is connected: the server's address and a personal API key.
import { useEffect, useState, type FormEvent } from "react";
import { client, type KeyError } from "../../bridge";
import {
  accountPage,
  hostOf,
  normaliseAddress,
  warnsPlainHttp,
} from "../../common/address";
import { Icon } from "../../common/icons";
import { usePage } from "../../common/page";
import { asKeyError, mayKeepKey } from "./keyError";

export function ConnectScreen(props: { onDone: () => void }) {
  const { dict: d, baseUrl } = usePage();
  const [address, setAddress] = useState(baseUrl ?? "");
  const [key, setKey] = useState("");
  const [connecting, setConnecting] = useState(false);
  const [error, setError] = useState<KeyError | null>(null);
  const [keySaved, setKeySaved] = useState(false);
  // The back end's word on a keyring that is missing or locked, in the user's language, until
  // an attempt's own word on the keyring replaces it.
  const [keyring, setKeyring] = useState<string | null>(null);

  useEffect(() => {
    let alive = true;
    client
      .keyHint()
      .then((hint) => alive && setKeySaved(hint !== null))
      .catch((e: unknown) => alive && typeof e === "string" && setKeyring(e));
    return () => {
      alive = false;
    };
  }, []);

  const normal = normaliseAddress(address);
  const keep = mayKeepKey(keySaved, baseUrl, normal);
  const blocked = connecting || (key.trim() === "" && !keep);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (blocked) return;
    setConnecting(true);
    setError(null);
    try {
      await client.setApiKey(address, key);
      props.onDone();
    } catch (err: unknown) {
      const failure = asKeyError(err);
      setError(failure);
      if (failure.field === "general") setKeyring(null);
    } finally {
      setConnecting(false);
    }
  };

  return (
    <form className="connect" onSubmit={submit} noValidate>
      <div className="app-icon" aria-hidden="true">
        K
      </div>
      <h1>{d.connectTitle}</h1>
      <p className="lede">{d.connectLede}</p>
      {keyring !== null && (
        <p className="hint warn" role="status">
          {keyring}
        </p>
      )}
      <label className="field">
        <span>{d.zqAddress}</span>
        <input
          type="url"
          inputMode="url"
          autoFocus
          spellCheck={false}
          autoComplete="url"
          name="address"
          placeholder={d.addressPlaceholder}
          value={address}
          onChange={(e) => setAddress(e.target.value)}
        />
      </label>
      {normal !== null && warnsPlainHttp(normal) && (
        <p className="hint warn">{d.httpAddressHint}</p>
      )}
      {error?.field === "address" && <p className="error">{error.message}</p>}
      <button
        type="button"
        className="link external"
        disabled={normal === null}
        onClick={() =>
          normal !== null &&
          client.openExternal(accountPage(normal)).catch(() => undefined)
        }
      >
        {d.openMyAccount} <Icon name="external" size={12} />
      </button>
      <label className="field">
        <span>{d.apiKey}</span>
        <input
          type="password"
          autoComplete="off"
          name="key"
          value={key}
          onChange={(e) => setKey(e.target.value)}
        />
      </label>
      {keep && <p className="hint">{d.keepSavedKey}</p>}
      {error?.field === "key" && <p className="error">{error.message}</p>}
      <button type="submit" className="primary" disabled={blocked}>
        {connecting ? (
          <>
            <span className="spinner" aria-hidden="true" /> {d.connecting}
          </>
        ) : (
          d.connect
        )}
      </button>
      {error?.field === "general" && <p className="error">{error.message}</p>}
      <p className="fine">
        <Icon name="lock" size={12} />{" "}
        <span>{d.keyStored(normal === null ? null : hostOf(normal))}</span>
      </p>
    </form>
  );
}
