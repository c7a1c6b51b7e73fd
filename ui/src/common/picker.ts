// SPDX-License-Identifier: MIT
// The option picker's logic, apart from its drawing.
import { matchesWords, normalise, searchWords } from "./search";

export interface Option {
  id: number | string;
  name: string;
  why?: string;
  tip?: string;
  onForget?: () => () => void;
}

export function hasSearchField(
  suggested: readonly Option[],
  rest: readonly Option[],
): boolean {
  return suggested.length + rest.length > 8;
}

/** The navigable rows: matching suggestions, then the matching rest. */
export function navigable(suggested: Option[], all: Option[], search: string) {
  const ids = new Set(suggested.map((o) => o.id));
  const rest = all.filter((o) => !ids.has(o.id));
  const words = searchWords(search);
  const keep = (o: Option) => matchesWords(words, o.name);
  return { suggested: suggested.filter(keep), rest: rest.filter(keep) };
}

/** The next row after the active one, cyclically, whose name begins with the letter. */
export function typeAhead(
  rows: readonly Option[],
  active: number,
  letter: string,
): number {
  const key = normalise(letter);
  for (let step = 1; step <= rows.length; step++) {
    const i = (active + step) % rows.length;
    if (normalise(rows[i]?.name ?? "").startsWith(key)) return i;
  }
  return active;
}

/** Opens upwards when the pop-up doesn't fit below and there is more room above. */
export function placement(
  spaceBelow: number,
  spaceAbove: number,
  height: number,
) {
  const up = height > spaceBelow && spaceAbove > spaceBelow;
  return { up, maxHeight: (up ? spaceAbove : spaceBelow) - 8 };
}
