// SPDX-License-Identifier: MIT
// Text matching that ignores case and accents ("Łódź" matches "lodz").

export function normalise(text: string): string {
  return text
    .normalize("NFD")
    .replace(/\p{M}/gu, "")
    .toLowerCase()
    .replace(/ł/g, "l");
}

export function searchWords(text: string): string[] {
  return normalise(text.trim().replace(/^#/, ""))
    .split(/\s+/)
    .filter((w) => w !== "");
}

/** Every word occurs in the haystack; no words match everything. */
export function matchesWords(
  words: readonly string[],
  haystack: string,
): boolean {
  const hay = normalise(haystack);
  return words.every((w) => hay.includes(w));
}
