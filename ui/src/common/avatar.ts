// SPDX-License-Identifier: MIT

const HUES = [250, 160, 320, 70, 200, 20];

/** Up to two initials: first letters of the first two words, dots removed. */
export function initials(name: string): string {
  return name
    .replace(/\./g, "")
    .trim()
    .split(/\s+/)
    .filter((w) => w !== "")
    .slice(0, 2)
    .map((w) => [...w][0]?.toUpperCase() ?? "")
    .join("");
}

/** A stable hue per name. */
export function avatarHue(name: string): number {
  let h = 0;
  for (const ch of name)
    h = (Math.imul(h, 31) + (ch.codePointAt(0) ?? 0)) >>> 0;
  return HUES[h % 6] ?? 250;
}
