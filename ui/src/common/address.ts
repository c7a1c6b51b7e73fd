// SPDX-License-Identifier: MIT
// Server addresses as the user types or pastes them.

const PAGE_SEGMENTS = new Set([
  "my",
  "issues",
  "projects",
  "login",
  "search",
  "time_entries",
  "easy_timesheets",
]);

/** The server's root address of a typed address or a pasted link; null when it is none. */
export function normaliseAddress(typed: string): string | null {
  const text = typed.trim();
  if (text === "") return null;
  let url: URL;
  try {
    url = new URL(text.includes("://") ? text : `https://${text}`);
  } catch {
    return null;
  }
  if (
    (url.protocol !== "http:" && url.protocol !== "https:") ||
    url.hostname === ""
  )
    return null;
  const segments = url.pathname.replace(/^\//, "").split("/");
  const cut = segments.findIndex((s) => PAGE_SEGMENTS.has(s));
  const kept = cut < 0 ? segments : segments.slice(0, cut);
  return `${url.origin}/${kept.join("/")}`.replace(/\/+$/, "");
}

/** Plain http to anything but this computer sends the key unencrypted. */
export function warnsPlainHttp(address: string): boolean {
  try {
    const url = new URL(address);
    return (
      url.protocol === "http:" &&
      !["localhost", "127.0.0.1", "[::1]"].includes(url.hostname)
    );
  } catch {
    return false;
  }
}

/** The host with its port. */
export function hostOf(address: string): string {
  try {
    return new URL(address).host;
  } catch {
    return "";
  }
}

export function accountPage(base: string): string {
  return `${base}/my/account`;
}
