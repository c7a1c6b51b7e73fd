// SPDX-License-Identifier: MIT
// Fresh marks: keys whose value changed since the user last saw them on screen.
import { acceptedRecently, savedRecently } from "./actions";
import { idOfKey, type Keys } from "./keys";

export const FRESH_POLLS = 4;

export class FreshMarks {
  private seen: Keys | null = null;
  private forced = new Set<string>();
  private counts = new Map<string, number>();
  // The keys of the last update and the fresh keys it answered, while nothing was seen or
  // forced since: the same keys again can only lose some of those marks.
  private last: { keys: Keys; fresh: Set<string> } | null = null;

  /** Takes the current keys in; answers the fresh keys. */
  update(keys: Keys, now = Date.now()): Set<string> {
    if (this.seen === null) {
      if (keys.size === 0) return new Set();
      this.seen = new Map(keys);
      return new Set();
    }
    const again = this.last?.keys === keys ? this.last.fresh : null;
    if (!again) {
      for (const k of [...this.seen.keys()])
        if (!keys.has(k)) this.seen.delete(k);
      for (const k of [...this.forced]) if (!keys.has(k)) this.forced.delete(k);
    }
    const fresh = new Set<string>();
    for (const k of again ?? keys.keys()) {
      const v = keys.get(k);
      if (v === undefined) continue;
      if (this.seen.get(k) === v) {
        if (this.forced.has(k)) fresh.add(k);
        continue;
      }
      if (acceptedRecently(now) || savedRecently(idOfKey(k), now)) {
        this.seen.set(k, v);
        if (this.forced.has(k)) fresh.add(k);
        continue;
      }
      fresh.add(k);
    }
    for (const k of [...this.counts.keys()])
      if (!fresh.has(k)) this.counts.delete(k);
    this.last = { keys, fresh };
    return fresh;
  }

  force(keys: Iterable<string>): void {
    for (const k of keys) this.forced.add(k);
    this.last = null;
  }

  /**
   * One poll while fresh keys exist: rows on screen count up, others start again; at the
   * fourth poll on screen a key becomes seen. Answers whether anything became seen.
   */
  poll(
    keys: Keys,
    fresh: Set<string>,
    visible: Set<string>,
    focused: boolean,
  ): boolean {
    if (!focused) {
      this.counts.clear();
      return false;
    }
    let changed = false;
    for (const k of fresh) {
      if (!visible.has(k)) {
        this.counts.delete(k);
        continue;
      }
      const n = (this.counts.get(k) ?? 0) + 1;
      if (n >= FRESH_POLLS) {
        this.counts.delete(k);
        const v = keys.get(k);
        if (v !== undefined) this.seen?.set(k, v);
        this.forced.delete(k);
        this.last = null;
        changed = true;
      } else {
        this.counts.set(k, n);
      }
    }
    return changed;
  }
}
