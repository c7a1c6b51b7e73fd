// SPDX-License-Identifier: MIT
// Small shared pieces: avatar, switch, key cap, the undo toast.
import { useEffect, useState, type ReactNode } from "react";
import { avatarHue, initials } from "./avatar";
import { useStore } from "./store";
import type { Undo } from "./undo";
import { useDict } from "./page";
import { splitPrefix } from "./subject";

export function Avatar(props: {
  name: string;
  small?: boolean;
  me?: boolean;
  tip?: boolean;
}) {
  const cls = ["avatar", props.small ? "small" : "", props.me ? "me" : ""]
    .join(" ")
    .trim();
  return (
    <span
      className={cls}
      data-hue={avatarHue(props.name)}
      data-tip={props.tip ? props.name : undefined}
      aria-hidden="true"
    >
      {initials(props.name)}
    </span>
  );
}

/** A ticket subject with its leading "[prefix]" moved behind the title, drawn small. */
export function Subject(props: { text: string }) {
  const { title, prefix } = splitPrefix(props.text);
  return (
    <>
      {title}
      {prefix && <small className="prefix"> {prefix}</small>}
    </>
  );
}

export function Switch(props: {
  label: string;
  checked: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={props.checked}
      aria-label={props.label}
      className="switch"
      onClick={() => props.onChange(!props.checked)}
    >
      <span className="knob" />
    </button>
  );
}

/**
 * Whether the page runs on a Mac, told by the platform and never by the user agent (WebKitGTK's
 * may claim macOS on Linux).
 */
export const IS_MAC = /^Mac/.test(
  typeof navigator === "undefined" ? "" : navigator.platform,
);

const MAC_KEYS: Record<string, string> = {
  Mod: "⌘",
  Alt: "⌥",
  Shift: "⇧",
  Enter: "↵",
  Backspace: "⌫",
};
const MAC_ORDER = ["Alt", "Shift", "Mod"];

/**
 * A shortcut written as "Mod+Shift+C" the way this platform writes it: "⇧⌘C" on a Mac,
 * "Ctrl+Shift+C" elsewhere.
 */
export function keyCap(keys: string, mac = IS_MAC): string {
  const parts = keys.split("+");
  const key = parts.pop() ?? "";
  if (!mac)
    return [...parts.map((p) => (p === "Mod" ? "Ctrl" : p)), key].join("+");
  parts.sort((a, b) => MAC_ORDER.indexOf(a) - MAC_ORDER.indexOf(b));
  return [...parts, key].map((p) => MAC_KEYS[p] ?? p).join("");
}

/** The shortcut as a tooltip ends with it: "⌘L" on a Mac, "(Ctrl+L)" elsewhere. */
export function keyTip(keys: string, mac = IS_MAC): string {
  return mac ? keyCap(keys, true) : `(${keyCap(keys, false)})`;
}

export function KeyCap(props: { children: ReactNode }) {
  return <kbd className="keycap">{props.children}</kbd>;
}

/** The Send button of the compose sheets: a spinner and "Sending" while under way. */
export function SendButton(props: {
  disabled: boolean;
  sending: boolean;
  onClick: () => void;
}) {
  const d = useDict();
  return (
    <button
      type="button"
      className="primary"
      disabled={props.disabled}
      onClick={props.onClick}
    >
      {props.sending ? (
        <>
          <span className="spinner" aria-hidden="true" />
          {d.sending}
        </>
      ) : (
        d.send
      )}{" "}
      <KeyCap>{keyCap("Mod+Enter")}</KeyCap>
    </button>
  );
}

export function UndoToast(props: { undo: Undo; docked?: boolean }) {
  const d = useDict();
  const { shown } = useStore(props.undo.state);
  if (!shown) return null;
  return (
    <div className={props.docked ? "toast docked" : "toast"} role="status">
      <span>{shown.text}</span>
      <button type="button" className="link" onClick={() => props.undo.take()}>
        {d.undo}
      </button>
      <KeyCap>{keyCap("Mod+Z")}</KeyCap>
    </div>
  );
}

/** A value that shows one second after it is set and clears at once. */
export function useDelayed<T>(value: T | null, ms = 1000): T | null {
  const [shown, setShown] = useState<T | null>(null);
  useEffect(() => {
    if (value === null) {
      setShown(null);
      return;
    }
    const t = setTimeout(() => setShown(value), ms);
    return () => clearTimeout(t);
  }, [value, ms]);
  return value === null ? null : shown;
}
