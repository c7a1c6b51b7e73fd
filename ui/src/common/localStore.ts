// SPDX-License-Identifier: MIT
// The page's local store. Reading or writing it never stops the page: errors give fallbacks.
import { client, type Id, type UiState } from "../bridge";

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function getItem(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function setItem(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // a full or missing store loses the value; the page goes on
  }
}

export function removeItem(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // as above
  }
}

export function keys(): string[] {
  const s = storage();
  if (!s) return [];
  try {
    const out: string[] = [];
    for (let i = 0; i < s.length; i++) {
      const k = s.key(i);
      if (k !== null) out.push(k);
    }
    return out;
  } catch {
    return [];
  }
}

export function readJson<T>(key: string, fallback: T): T {
  const text = getItem(key);
  if (text === null) return fallback;
  try {
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

export function writeJson(key: string, value: unknown): void {
  setItem(key, JSON.stringify(value));
}

/** The stored pins: only a JSON array of numbers counts. */
export function readPins(): Id[] {
  const value = readJson<unknown>("pinned", []);
  return Array.isArray(value) && value.every((v) => typeof v === "number")
    ? value
    : [];
}

const TONES = ["", "1f3fb", "1f3fc", "1f3fd", "1f3fe", "1f3ff"];

export function readReactionTone(): string {
  const tone = getItem("reaction-tone") ?? "";
  return TONES.includes(tone) ? tone : "";
}

/** Restores the store from the back end's copy, only when it holds nothing at all. */
export async function restoreUiState(): Promise<void> {
  if (keys().length > 0) return;
  try {
    const state = await client.loadUiState();
    if (state === null || typeof state !== "object") return;
    for (const [k, v] of Object.entries(state)) {
      if (typeof v === "string") setItem(k, v);
    }
    setItem("ui-imported", "1");
  } catch {
    // the store stays empty
  }
}

/** Hands every entry to the back end; failures are ignored, the next save sends all again. */
export function saveUiState(): void {
  const state: UiState = {};
  for (const k of keys()) {
    const v = getItem(k);
    if (v !== null) state[k] = v;
  }
  if (Object.keys(state).length > 0)
    client.saveUiState(state).catch(() => undefined);
}

const KEPT_ON_SERVER_CHANGE = new Set([
  "theme",
  "palette",
  "lang",
  "ui-imported",
  "base-url",
]);

/** Records a snapshot's server address; another server wipes the old server's entries. */
export function noteBaseUrl(baseUrl: string | null): void {
  if (baseUrl === null) return;
  const stored = getItem("base-url");
  if (stored !== null && stored !== baseUrl) {
    for (const k of keys()) if (!KEPT_ON_SERVER_CHANGE.has(k)) removeItem(k);
  }
  if (stored !== baseUrl) setItem("base-url", baseUrl);
}
