// SPDX-License-Identifier: MIT
import { en, type Dict } from "./en";
import { pl } from "./pl";
import type { Lang, ServerKind } from "../bridge";

export type { Dict };
export { plPlural, two } from "./plural";
export * from "./format";
export * from "./workdays";

export function serverName(kind: ServerKind | undefined): string {
  return kind === "redmine" ? "Redmine" : "Easy8";
}

export function dictionary(lang: Lang, server: string): Dict {
  return lang === "pl" ? pl(server) : en(server);
}
