// SPDX-License-Identifier: MIT

/** Polish plural choice: one for 1, few for 2–4 (not 12–14) at the end, many otherwise. */
export function plPlural<T>(n: number, one: T, few: T, many: T): T {
  if (n === 1) return one;
  const ten = n % 10;
  const hundred = n % 100;
  if (ten >= 2 && ten <= 4 && !(hundred >= 12 && hundred <= 14)) return few;
  return many;
}

/** The two-form choice used by English and some Polish texts: one for 1, other otherwise. */
export function two<T>(n: number, one: T, other: T): T {
  return n === 1 ? one : other;
}
