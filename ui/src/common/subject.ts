// SPDX-License-Identifier: MIT
// A ticket subject's leading "[prefix]", shown behind the title and drawn small.

export function splitPrefix(subject: string): {
  title: string;
  prefix: string | null;
} {
  const m = /^\s*(\[[^\]]*\])\s*(.*)$/.exec(subject);
  return m && m[2]
    ? { title: m[2], prefix: m[1] ?? null }
    : { title: subject, prefix: null };
}
