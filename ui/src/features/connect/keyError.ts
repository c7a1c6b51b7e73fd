// SPDX-License-Identifier: MIT
import type { KeyError } from "../../bridge";

/** Any failure of signing in as {field, message}; unknown fields count as the key's. */
export function asKeyError(e: unknown): KeyError {
  if (e !== null && typeof e === "object" && "message" in e) {
    const { field, message } = e as { field?: unknown; message: unknown };
    const f = field === "address" || field === "general" ? field : "key";
    return { field: f, message: String(message) };
  }
  return { field: "key", message: typeof e === "string" ? e : String(e) };
}

/** The saved key may be kept for the same server, or when no server is known yet. */
export function mayKeepKey(
  keySaved: boolean,
  base: string | null,
  typed: string | null,
): boolean {
  return keySaved && (base === null || typed === base);
}
