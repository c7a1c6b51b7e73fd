// SPDX-License-Identifier: MIT
import { memo, useState, type ReactNode } from "react";
import { client, type Id } from "../../../bridge";
import { Avatar, keyTip, Subject } from "../../../common/components";
import { Icon, type IconName } from "../../../common/icons";
import { useDict } from "../../../common/page";
import { sameData } from "../../../common/sameData";
import type { RowView } from "../logic/rowView";
import type { Row } from "../logic/sections";

export interface RowAction {
  label: string;
  icon?: IconName;
  tip?: string;
  onClick: () => void;
}

export interface TicketRowProps {
  row: Row;
  view: RowView;
  selected: boolean;
  keyboard: boolean;
  pinned: boolean;
  fresh: boolean;
  proposed: boolean;
  saving: boolean;
  /** Drawn while the window was hidden, where the engine cannot tell which rows are near the
   *  screen: its content is drawn whether on screen or not. */
  drawnHidden: boolean;
  actions: RowAction[];
  lineAction?: () => void;
  menu?: ReactNode;
  onOpen: (id: Id) => void;
  onPin: (id: Id) => void;
  onSelect: () => void;
}

// A row is drawn again only when what it shows changed: a snapshot with a few changed tickets
// redraws those rows, not the whole list. Its handlers must therefore stay the same functions
// from one list render to the next (the list passes stable ones that call its newest).
export const TicketRow = memo(Row, (a, b) => {
  for (const k of Object.keys({ ...a, ...b }) as (keyof TicketRowProps)[]) {
    if (k === "menu") {
      if ((a.menu ?? null) !== null || (b.menu ?? null) !== null) return false;
    } else if (!sameData(a[k], b[k])) return false;
  }
  return true;
});

function Row(p: TicketRowProps) {
  const d = useDict();
  const t = p.row.ticket;
  const v = p.view;
  const [copied, setCopied] = useState(false);
  const reason = v.line.map((part) => part.text).join("");
  const label = [t.subject, v.age, reason, v.due?.text]
    .filter(Boolean)
    .join(", ");
  const cls = [
    "row",
    p.selected ? "selected" : "",
    p.selected && p.keyboard ? "kbd" : "",
    p.saving ? "busy" : "",
    p.menu ? "menu-open" : "",
    p.drawnHidden ? "drawn-hidden" : "",
  ].join(" ");
  const stop = (fn: () => void) => (e: { stopPropagation: () => void }) => {
    e.stopPropagation();
    fn();
  };

  return (
    <div
      className={cls}
      data-key={String(t.id)}
      aria-busy={p.saving || undefined}
      onClick={() => p.onOpen(t.id)}
      onPointerEnter={p.onSelect}
    >
      <button
        type="button"
        className="row-button"
        aria-label={label}
        data-tip={v.tip ?? v.due?.why ?? undefined}
        onFocus={p.onSelect}
        onClick={stop(() => p.onOpen(t.id))}
      />
      <span className={v.dot ? `dot ${v.dot}` : "dot"} aria-hidden="true" />
      <Avatar name={v.avatar} />
      <div className="row-body">
        <div className="row-top">
          <span className="subject">
            <Subject text={t.subject} />
          </span>
          {p.proposed && (
            <span className="mark proposal">{d.agentProposal}</span>
          )}
          <button
            type="button"
            className={p.pinned ? "pin on" : "pin"}
            aria-pressed={p.pinned}
            data-tip={p.pinned ? d.unpin : d.pin}
            aria-label={p.pinned ? d.unpin : d.pin}
            onClick={stop(() => p.onPin(t.id))}
          >
            <span className="pin-icon" aria-hidden="true" />
          </button>
          {p.fresh && (
            <span
              className="fresh"
              data-tip={d.freshSince}
              aria-label={d.freshSince}
            />
          )}
          {v.age && (
            <span className={v.ageRed ? "age red" : "age"}>{v.age}</span>
          )}
        </div>
        <div className="row-line">
          {p.lineAction ? (
            <button
              type="button"
              className="reason link"
              onClick={stop(p.lineAction)}
              data-tip={v.tip ?? undefined}
            >
              {v.line.map((part, i) =>
                part.bold ? (
                  <b key={i}>{part.text}</b>
                ) : (
                  <span key={i}>{part.text}</span>
                ),
              )}
            </button>
          ) : (
            <span className="reason" data-tip={v.tip ?? undefined}>
              {v.line.map((part, i) =>
                part.bold ? (
                  <b key={i}>{part.text}</b>
                ) : (
                  <span key={i}>{part.text}</span>
                ),
              )}
            </span>
          )}
          {v.bell && (
            <span className="bell">
              <Icon name="bell" size={11} /> {v.bell}
            </span>
          )}
          {v.due && (
            <span
              className={v.due.red ? "chip red" : "chip"}
              data-tip={v.due.why}
            >
              {v.due.text}
            </span>
          )}
          <button
            type="button"
            className="num"
            data-tip={d.copyId(t.id)}
            onClick={stop(() => {
              client.copyText(`#${t.id}`).catch(() => undefined);
              setCopied(true);
              setTimeout(() => setCopied(false), 2000);
            })}
          >
            {copied ? d.copied : `#${t.id}`}
          </button>
          {p.saving && <span className="saving">{d.savingNow}</span>}
          {p.actions.map((a) => (
            <button
              key={a.icon ?? a.label}
              type="button"
              className="row-action"
              data-tip={a.tip}
              aria-label={a.label === "" ? a.tip?.split("\t")[0] : undefined}
              onClick={stop(a.onClick)}
            >
              {a.icon && <Icon name={a.icon} size={12} />}
              {a.label}
            </button>
          ))}
        </div>
      </div>
      {p.menu}
    </div>
  );
}

export const NOT_TODAY_KEY = keyTip("Mod+Backspace");

type RowHandlers = Pick<
  TicketRowProps,
  "onOpen" | "onPin" | "onSelect" | "lineAction" | "actions"
>;

const NO_HANDLERS: RowHandlers = {
  onOpen: () => undefined,
  onPin: () => undefined,
  onSelect: () => undefined,
  actions: [],
};

/** Handlers for the list's rows that stay the same functions across renders and call the
 *  ones the row was last given, so an unchanged row needs no redraw to act on new state. */
export class StableRowHandlers {
  private readonly boxes = new Map<string, HandlerBox>();

  bind(key: string, handlers: RowHandlers): RowHandlers {
    let box = this.boxes.get(key);
    if (!box) {
      box = new HandlerBox();
      this.boxes.set(key, box);
    }
    box.give(handlers);
    return box.stable();
  }

  /** Gives a row that keeps its drawing the handlers of this render, or what makes them when
   *  first used. */
  refresh(key: string, handlers: RowHandlers | (() => RowHandlers)) {
    this.boxes.get(key)?.give(handlers);
  }

  /** Forgets the rows no longer in the list. */
  keepOnly(keys: { has(key: string): boolean }) {
    for (const key of [...this.boxes.keys()])
      if (!keys.has(key)) this.boxes.delete(key);
  }
}

// The functions a row is drawn with are made here, from the box alone: made in a method they
// could close over what the method was given (the handlers of the render that first drew the
// row, and through them that render's list), and the row would hold every list since.
function stableOf(box: HandlerBox) {
  return {
    open: (id: Id) => box.current.onOpen(id),
    pin: (id: Id) => box.current.onPin(id),
    select: () => box.current.onSelect(),
    line: () => box.current.lineAction?.(),
  };
}

function clickOf(box: HandlerBox, i: number): () => void {
  return () => box.current.actions[i]?.onClick();
}

class HandlerBox {
  private readonly clicks: (() => void)[] = [];
  private readonly fns = stableOf(this);
  private handlers: RowHandlers | (() => RowHandlers) = NO_HANDLERS;

  give(handlers: RowHandlers | (() => RowHandlers)) {
    this.handlers = handlers;
  }

  get current(): RowHandlers {
    if (typeof this.handlers === "function") this.handlers = this.handlers();
    return this.handlers;
  }

  stable(): RowHandlers {
    const count = this.current.actions.length;
    const actions: RowAction[] = [];
    for (let i = 0; i < count; i++) {
      const a = this.current.actions[i];
      if (!a) continue;
      actions.push({
        label: a.label,
        ...(a.icon !== undefined ? { icon: a.icon } : {}),
        ...(a.tip !== undefined ? { tip: a.tip } : {}),
        onClick: (this.clicks[i] ??= clickOf(this, i)),
      });
    }
    return {
      onOpen: this.fns.open,
      onPin: this.fns.pin,
      onSelect: this.fns.select,
      actions,
      ...(this.current.lineAction ? { lineAction: this.fns.line } : {}),
    };
  }
}
