// SPDX-License-Identifier: MIT
// Holds new data back while the user works in the list.
import { actedRecently, savedRecently } from "./actions";
import { differingKeys, idOfKey, type Keys } from "./keys";

export const HELD_POLL_MS = 500;

export class Held<T> {
  private shownValue: T;
  private newest: T;
  private timer: ReturnType<typeof setInterval> | undefined;

  constructor(
    initial: T,
    private readonly keysOf: (v: T) => Keys,
    private readonly interacting: () => boolean,
    private readonly onChange: () => void,
  ) {
    this.shownValue = initial;
    this.newest = initial;
  }

  get shown(): T {
    return this.shownValue;
  }

  /** The number of keys that differ between what is shown and what is newest. */
  get waiting(): number {
    if (this.newest === this.shownValue) return 0;
    return differingKeys(this.keysOf(this.shownValue), this.keysOf(this.newest))
      .length;
  }

  /** Takes a new value in; `notify` false when the caller renders anyway. */
  offer(next: T, now = Date.now(), notify = true): void {
    this.newest = next;
    // The keys are compared only while the user works in the list.
    const atOnce =
      actedRecently(now) || !this.interacting() || this.harmless(next, now);
    if (atOnce) this.apply();
    else this.startPolling();
    if (notify) this.onChange();
  }

  /** Shows the newest value now (the footer's Show). */
  showNewest(): void {
    this.apply();
    this.onChange();
  }

  poll(): void {
    if (this.newest !== this.shownValue && !this.interacting())
      this.showNewest();
  }

  dispose(): void {
    this.stopPolling();
  }

  /** Whether `next` moves nothing the user did not just save, or nothing was shown yet. */
  private harmless(next: T, now: number): boolean {
    const shownKeys = this.keysOf(this.shownValue);
    if (shownKeys.size === 0) return true;
    const diff = differingKeys(shownKeys, this.keysOf(next));
    return (
      diff.length === 0 || diff.some((k) => savedRecently(idOfKey(k), now))
    );
  }

  private apply(): void {
    this.shownValue = this.newest;
    this.stopPolling();
  }

  private startPolling(): void {
    if (this.timer === undefined)
      this.timer = setInterval(() => this.poll(), HELD_POLL_MS);
  }

  private stopPolling(): void {
    if (this.timer !== undefined) clearInterval(this.timer);
    this.timer = undefined;
  }
}
