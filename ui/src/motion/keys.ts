// SPDX-License-Identifier: MIT
import type { Plan, Snapshot } from "../bridge";

export type Keys = Map<string, string>;

/** The keys of the ticket list: each ticket's state and each plan entry's kind. A value equal
 *  to the one in `like` is taken from it, so that keys made again share their texts. */
export function queueKeys(
  snapshot: Snapshot | null,
  plan: Plan | null,
  like?: Keys,
): Keys {
  const keys: Keys = new Map();
  const put = (key: string, value: string) => {
    const old = like?.get(key);
    keys.set(key, old === value ? old : value);
  };
  if (snapshot) {
    const asked = new Set(snapshot.waiting.map((w) => w.issueId));
    for (const t of snapshot.items) {
      const value = `${t.updatedOn}|${t.status}|${t.bucket}`;
      put(String(t.id), asked.has(t.id) ? `${value}|asked` : value);
    }
  }
  if (plan)
    for (const e of plan.entries)
      put(`plan:${e.issueId}`, `${e.kind}|${e.tier}`);
  return keys;
}

/** `queueKeys` that answers the same map again while asked for the same snapshot and plan: the
 *  list asks for them on every render and every offer. */
export function keptQueueKeys(): (
  snapshot: Snapshot | null,
  plan: Plan | null,
) => Keys {
  let kept: {
    snapshot: Snapshot | null;
    plan: Plan | null;
    keys: Keys;
  } | null = null;
  return (snapshot, plan) => {
    if (kept?.snapshot === snapshot && kept.plan === plan) return kept.keys;
    const keys = queueKeys(snapshot, plan, kept?.keys);
    kept = { snapshot, plan, keys };
    return keys;
  };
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
