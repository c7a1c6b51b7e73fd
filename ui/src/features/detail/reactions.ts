// SPDX-License-Identifier: MIT
// Reactions on comments (Easy8): codes, chips and the quick choices, apart from their drawing.
import type { JournalReactions, Reaction } from "../../bridge";
import { readReactionTone, setItem } from "../../common/localStore";

/** The quick choices in the pop-up; the first two take the stored skin tone. */
export const QUICK = [
  "1f44d",
  "1f44f",
  "1f525",
  "2764-fe0f",
  "1f62e",
  "1f914",
] as const;
const TONED = 2;

/** No tone, then the five skin-tone modifiers. */
export const TONES = ["", "1f3fb", "1f3fc", "1f3fd", "1f3fe", "1f3ff"] as const;

/** The emoji of a code ("1f44d-1f3fb"), or null when a part is not a code point. */
export function emojiOf(code: string): string | null {
  const points: number[] = [];
  for (const part of code.split("-")) {
    if (!/^[0-9a-f]{1,6}$/i.test(part)) return null;
    const n = parseInt(part, 16);
    if (n > 0x10ffff || (n >= 0xd800 && n <= 0xdfff)) return null;
    points.push(n);
  }
  return String.fromCodePoint(...points);
}

export function withTone(code: string, tone: string): string {
  return tone === "" ? code : `${code}-${tone}`;
}

/** The six quick codes with the stored tone on the first two. */
export function quickCodes(tone: string = readReactionTone()): string[] {
  return QUICK.map((c, i) => (i < TONED ? withTone(c, tone) : c));
}

export function storeTone(tone: string): void {
  setItem("reaction-tone", tone);
}

export interface Chip {
  unicode: string;
  emoji: string;
  count: number;
  mine: boolean;
  names: string[];
}

/** Reactions grouped by code in order of first appearance; codes without an emoji are left out. */
export function chipsOf(reactions: readonly Reaction[]): Chip[] {
  const chips = new Map<string, Chip>();
  for (const r of reactions) {
    let chip = chips.get(r.unicode);
    if (!chip) {
      const emoji = emojiOf(r.unicode);
      if (emoji === null) continue;
      chip = { unicode: r.unicode, emoji, count: 0, mine: false, names: [] };
      chips.set(r.unicode, chip);
    }
    chip.count++;
    chip.mine ||= r.mine;
    chip.names.push(r.userName);
  }
  return [...chips.values()];
}

/** The user's own reaction with this code on the comment, if any. */
export function ownReaction(
  journal: JournalReactions,
  code: string,
): Reaction | undefined {
  return journal.reactions.find((r) => r.mine && r.unicode === code);
}

/** The list with one comment's reactions changed. */
export function changeJournal(
  list: readonly JournalReactions[],
  journalId: number,
  change: (reactions: Reaction[]) => Reaction[],
): JournalReactions[] {
  return list.map((j) =>
    j.journalId === journalId ? { ...j, reactions: change(j.reactions) } : j,
  );
}

/**
 * Where the pop-up goes: aligned to the end of its button unless that brings it within 8
 * pixels of the body's left edge, then aligned to the start.
 */
export function alignStart(
  buttonRight: number,
  popupWidth: number,
  bodyLeft: number,
): boolean {
  return buttonRight - popupWidth < bodyLeft + 8;
}
