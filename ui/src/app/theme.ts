// SPDX-License-Identifier: MIT
import { getItem, removeItem, setItem } from "../common/localStore";

export type Theme = "system" | "light" | "dark";
export const PALETTES = [
  "default",
  "catppuccin",
  "gruvbox",
  "solarized",
  "tokyonight",
  "warmburnout",
] as const;
export type Palette = (typeof PALETTES)[number];

export function storedTheme(): Theme {
  const t = getItem("theme");
  return t === "light" || t === "dark" ? t : "system";
}

export function storedPalette(): Palette {
  const p = getItem("palette");
  return (PALETTES as readonly string[]).includes(p ?? "")
    ? (p as Palette)
    : "default";
}

export function applyTheme(
  theme: Theme,
  root: HTMLElement = document.documentElement,
): void {
  if (theme === "system") {
    root.removeAttribute("data-theme");
    removeItem("theme");
  } else {
    root.setAttribute("data-theme", theme);
    setItem("theme", theme);
  }
  root.classList.toggle("windows", /Windows/.test(navigator.userAgent));
}

export function applyPalette(
  palette: Palette,
  root: HTMLElement = document.documentElement,
): void {
  if (palette === "default") {
    root.removeAttribute("data-palette");
    removeItem("palette");
  } else {
    root.setAttribute("data-palette", palette);
    setItem("palette", palette);
  }
}

const prefers = (query: string): boolean =>
  window.matchMedia?.(query).matches ?? false;

/** Whether the page reads dark under a theme; the system theme follows the system. */
export function isDark(theme: Theme): boolean {
  return theme === "system"
    ? prefers("(prefers-color-scheme: dark)")
    : theme === "dark";
}

type TransitionDocument = Document & {
  startViewTransition?: (update: () => void) => unknown;
};

/**
 * The theme picked in Settings: when it turns the page from light to dark or back, the change
 * cross-fades in a view transition where the browser has them and motion is welcome.
 */
export function changeTheme(
  theme: Theme,
  doc: TransitionDocument = document,
): void {
  const apply = () => applyTheme(theme, doc.documentElement);
  const flips = isDark(storedTheme()) !== isDark(theme);
  if (
    flips &&
    typeof doc.startViewTransition === "function" &&
    !prefers("(prefers-reduced-motion: reduce)")
  )
    doc.startViewTransition(apply);
  else apply();
}
