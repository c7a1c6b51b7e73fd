// SPDX-License-Identifier: MIT
// The list's header: the tools and the search box.
import { useState, type RefObject } from "react";
import { client } from "../../bridge";
import { Icon } from "../../common/icons";
import { usePage } from "../../common/page";
import type { Undo } from "../../common/undo";

/** Keeping the window on the desktop, with a settling motion and an undo; while kept, the
 *  same button ends it. */
export function useKeepOnDesktop(
  widget: boolean,
  undo: Undo,
): [boolean, () => void] {
  const { dict: d } = usePage();
  const [settle, setSettle] = useState(false);
  const keepOnDesktop = () => {
    if (widget) {
      client.setWidget(false).catch(() => undefined);
      return;
    }
    client
      .setWidget(true)
      .then(() => {
        setSettle(true);
        setTimeout(() => setSettle(false), 900);
        undo.offer({
          text: d.keptOnDesktop,
          revert: () => void client.setWidget(false).catch(() => undefined),
        });
      })
      .catch(() => undefined);
  };
  return [settle, keepOnDesktop];
}

export function ListHeader(p: {
  widget: boolean;
  search: string;
  searchBox: RefObject<HTMLInputElement | null>;
  onSearch: (text: string) => void;
  onCreate: () => void;
  onKeepOnDesktop: () => void;
  onSettings: () => void;
}) {
  const { dict: d } = usePage();
  return (
    <header className="head" {...(p.widget ? { "data-drag": "deep" } : {})}>
      <h1>Korvatix</h1>
      <div className="tools">
        <button
          type="button"
          className="ghost"
          aria-label={d.newTicket}
          data-tip={d.newTicket}
          onClick={p.onCreate}
        >
          <Icon name="plus" />
        </button>
        <button
          type="button"
          className="ghost"
          aria-label={d.refresh}
          data-tip={d.refresh}
          onClick={() => client.refresh().catch(() => undefined)}
        >
          <Icon name="refresh" />
        </button>
        <button
          type="button"
          className="ghost"
          aria-pressed={p.widget}
          aria-label={d.keepOnDesktop}
          data-tip={d.keepOnDesktop}
          onClick={p.onKeepOnDesktop}
        >
          <Icon name="desktop" />
        </button>
        <button
          type="button"
          className="ghost"
          aria-label={d.settings}
          data-tip={d.settings}
          onClick={p.onSettings}
        >
          <Icon name="settings" />
        </button>
      </div>
      <input
        ref={p.searchBox}
        className="search"
        type="search"
        placeholder={d.filterTickets}
        aria-label={d.filterTickets}
        value={p.search}
        onChange={(e) => p.onSearch(e.target.value)}
      />
    </header>
  );
}
