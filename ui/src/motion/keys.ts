// SPDX-License-Identifier: MIT
import type { Plan, Snapshot } from "../bridge";

export type Keys = Map<string, string>;

/** The keys of the ticket list: each ticket's state and each plan entry's kind. */
export function queueKeys(snapshot: Snapshot | null, plan: Plan | null): Keys {
  const keys: Keys = new Map();
  if (snapshot) {
    const asked = new Set(snapshot.waiting.map((w) => w.issueId));
    for (const t of snapshot.items) {
      const value = `${t.updatedOn}|${t.status}|${t.bucket}`;
      keys.set(String(t.id), asked.has(t.id) ? `${value}|asked` : value);
    }
  }
  if (plan)
    for (const e of plan.entries)
      keys.set(`plan:${e.issueId}`, `${e.kind}|${e.tier}`);
  return keys;
}

/** The keys whose value differs, present on one side only included. */
export function differingKeys(a: Keys, b: Keys): string[] {
  const out: string[] = [];
  for (const [k, v] of a) if (b.get(k) !== v) out.push(k);
  for (const k of b.keys()) if (!a.has(k)) out.push(k);
  return out;
}

/** The ticket id of a key: the number after its last ":". */
export function idOfKey(key: string): number {
  return Number(key.slice(key.lastIndexOf(":") + 1));
}
