// SPDX-License-Identifier: MIT
// Values held once for the whole page: language, server kind, dictionary, base address.
import { client, type Lang, type ServerKind } from "../bridge";
import { dictionary, serverName, type Dict } from "../i18n";
import { getItem, setItem } from "./localStore";
import { createStore, useStore } from "./store";

export interface PageValues {
  lang: Lang;
  server: ServerKind;
  dict: Dict;
  baseUrl: string | null;
}

export const page = createStore<PageValues>({
  lang: "en",
  server: "easy8",
  dict: dictionary("en", "Easy8"),
  baseUrl: null,
});

export function usePage(): PageValues {
  return useStore(page);
}

export function useDict(): Dict {
  return useStore(page).dict;
}

/** The stored language, else Polish for a Polish browser, else English. */
export function chooseLanguage(browserLang: string = navigator.language): Lang {
  const stored = getItem("lang");
  if (stored === "en" || stored === "pl") return stored;
  return browserLang.toLowerCase().startsWith("pl") ? "pl" : "en";
}

/** Makes a language current everywhere and tells the back end; answers its call. */
export function applyLanguage(lang: Lang): Promise<null> {
  const cur = page.get();
  page.set({ ...cur, lang, dict: dictionary(lang, serverName(cur.server)) });
  setItem("lang", lang);
  document.documentElement.lang = lang;
  return client.setLanguage(lang);
}

export function setServer(server: ServerKind, baseUrl: string | null): void {
  const cur = page.get();
  if (cur.server === server && cur.baseUrl === baseUrl) return;
  const dict =
    serverName(cur.server) === serverName(server)
      ? cur.dict
      : dictionary(cur.lang, serverName(server));
  page.set({ ...cur, server, baseUrl, dict });
}
