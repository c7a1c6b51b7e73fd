// SPDX-License-Identifier: MIT
// The list's keys, window-wide while the list is on view.
import { useEffect, type RefObject } from "react";
import { client, type Id, type PlanEntry, type TicketItem } from "../../bridge";
import { IS_MAC } from "../../common/components";
import type { Undo } from "../../common/undo";
import type { Interaction } from "../../motion";
import type { Row } from "./logic/sections";

export const mod = (e: KeyboardEvent) => (IS_MAC ? e.metaKey : e.ctrlKey);
const inInput = (el: Element | null) =>
  !!el &&
  (el.matches("input, textarea, select") ||
    (el as HTMLElement).isContentEditable);

/** What the keys read and do; given anew on each render. */
export interface ListKeys {
  hidden: boolean;
  list: RefObject<HTMLDivElement | null>;
  searchBox: RefObject<HTMLInputElement | null>;
  search: string;
  setSearch: (text: string) => void;
  menuFor: Id | null;
  setMenuFor: (id: Id | null) => void;
  selectable: Row[];
  selIndex: number;
  selected: Row | undefined;
  setSel: (i: number) => void;
  setKeyboard: (on: boolean) => void;
  interaction: Interaction;
  /** The user's own tickets. */
  items: TicketItem[];
  arrivedCount: number;
  showArrived: (byKeyboard: boolean) => void;
  notToday: (entry: PlanEntry) => void;
  addToPlan: (id: Id) => void;
  pin: (t: TicketItem) => void;
  openTicket: (id: Id) => void;
  leave: (go: () => void) => void;
  onCreate: () => void;
  outboxOpen: boolean;
  undo: Undo;
}

export function useListKeys(k: ListKeys) {
  useEffect(() => {
    if (k.hidden) return;
    const { list, menuFor, selected, selectable, selIndex } = k;
    const onKey = (e: KeyboardEvent) => {
      const active = document.activeElement;
      const input = inInput(active);
      if (menuFor !== null) {
        if (e.key === "Escape" || (mod(e) && e.key.toLowerCase() === "l")) {
          e.preventDefault();
          const id = menuFor;
          k.setMenuFor(null);
          list.current
            ?.querySelector<HTMLElement>(`[data-key="${id}"] .row-button`)
            ?.focus();
        }
        return;
      }
      if (mod(e) && e.key.toLowerCase() === "j") {
        if (k.arrivedCount > 0) {
          e.preventDefault();
          k.showArrived(true);
        }
        return;
      }
      if (mod(e) && e.key === "Backspace" && !input) {
        if (selected?.section === "plan" && selected.entry) {
          e.preventDefault();
          k.notToday(selected.entry);
        }
        return;
      }
      if (mod(e) && e.key === "Enter" && !input) {
        const t = selected?.ticket;
        if (
          t &&
          selected.section !== "plan" &&
          !t.doneForMe &&
          k.items.some((x) => x.id === t.id)
        ) {
          e.preventDefault();
          k.addToPlan(t.id);
        }
        return;
      }
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        const next = Math.max(
          0,
          Math.min(
            selectable.length - 1,
            selIndex + (e.key === "ArrowDown" ? 1 : -1),
          ),
        );
        k.setSel(next);
        k.setKeyboard(true);
        k.interaction.keyboard();
        if (list.current?.contains(active)) {
          const id = selectable[next]?.ticket.id;
          requestAnimationFrame(() =>
            list.current
              ?.querySelector<HTMLElement>(`[data-key="${id}"] .row-button`)
              ?.focus(),
          );
        }
        return;
      }
      if (e.key === "Enter" && !mod(e) && selected) {
        if (
          active instanceof HTMLButtonElement &&
          !active.classList.contains("row-button")
        )
          return;
        if (
          active instanceof HTMLInputElement &&
          active !== k.searchBox.current
        )
          return;
        e.preventDefault();
        k.openTicket(selected.ticket.id);
        return;
      }
      if (e.key === "Escape") {
        e.preventDefault();
        if (k.search !== "") k.setSearch("");
        else client.hide().catch(() => undefined);
        return;
      }
      if (!mod(e)) return;
      const key = e.key.toLowerCase();
      const t = selected?.ticket;
      if (key === "f") {
        e.preventDefault();
        k.searchBox.current?.focus();
      } else if (key === "n") {
        e.preventDefault();
        k.leave(k.onCreate);
      } else if (key === "o" && t) {
        e.preventDefault();
        client.openInQo(t.id).catch(() => undefined);
      } else if (key === "p" && t) {
        e.preventDefault();
        k.pin(t);
      } else if (key === "l" && t) {
        e.preventDefault();
        k.setMenuFor(t.id);
      } else if (key === "c" && e.shiftKey && t) {
        e.preventDefault();
        client.copyLink(t.id).catch(() => undefined);
      } else if (
        key === "c" &&
        !e.shiftKey &&
        t &&
        (window.getSelection()?.toString() ?? "") === ""
      ) {
        e.preventDefault();
        client.copyForChat(t.id).catch(() => undefined);
      } else if (key === "z" && !e.shiftKey && !input && !k.outboxOpen) {
        if (k.undo.take()) e.preventDefault();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });
}
