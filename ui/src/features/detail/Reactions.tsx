// SPDX-License-Identifier: MIT
// Reactions on a ticket's comments (Easy8): the chips under a comment and the add button.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { client, type Id, type JournalReactions } from "../../bridge";
import { Icon } from "../../common/icons";
import { useInWindow } from "../../common/inWindow";
import { readReactionTone } from "../../common/localStore";
import { useDict } from "../../common/page";
import {
  alignStart,
  changeJournal,
  chipsOf,
  emojiOf,
  ownReaction,
  quickCodes,
  storeTone,
  TONES,
  withTone,
  QUICK,
} from "./reactions";

export interface CommentReactions {
  /** The comment's reactions, once loaded. */
  journal: JournalReactions | null;
  error: string | null;
  busy: (code: string) => boolean;
  toggle: (code: string) => void;
}

/**
 * The reactions of a ticket's comments: loaded once the detail is in, again when the ticket
 * changes and after each toggle; late answers and failures of the loading are dropped.
 */
export function useReactions(
  issueId: Id,
  updatedOn: string | null,
  on: boolean,
): (journalId: Id) => CommentReactions {
  const [list, setList] = useState<JournalReactions[] | null>(null);
  const [errors, setErrors] = useState<Record<number, string>>({});
  const [running, setRunning] = useState<string[]>([]);
  const request = useRef(0);
  const alive = useRef(true);
  const pending = useRef(new Set<string>());
  const current = useRef(list);
  current.current = list;

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const load = () => {
    const n = ++request.current;
    client
      .reactions(issueId)
      .then((rows) => {
        if (alive.current && n === request.current)
          setList(Array.isArray(rows) ? rows : []);
      })
      .catch(() => undefined);
  };

  useEffect(() => {
    if (on && updatedOn !== null) load();
  }, [issueId, updatedOn, on]);

  const toggle = (journalId: Id, code: string) => {
    const journal = current.current?.find((j) => j.journalId === journalId);
    const key = `${journalId} ${code}`;
    if (!journal || pending.current.has(key)) return;
    const own = ownReaction(journal, code);
    if (!own && !journal.enabled) return;
    pending.current.add(key);
    setRunning([...pending.current]);
    setErrors((all) =>
      Object.fromEntries(
        Object.entries(all).filter(([k]) => Number(k) !== journalId),
      ),
    );
    // Later loads are newer than this change; an answer asked before it is dropped.
    request.current++;
    const change = own
      ? client.removeReaction(own.id).then(() => {
          if (alive.current)
            setList(
              (l) =>
                l &&
                changeJournal(l, journalId, (rs) =>
                  rs.filter((r) => r.id !== own.id),
                ),
            );
        })
      : client.addReaction(journalId, code).then((added) => {
          if (alive.current)
            setList(
              (l) => l && changeJournal(l, journalId, (rs) => [...rs, added]),
            );
        });
    change
      .catch((e: unknown) => {
        if (alive.current)
          setErrors((all) => ({ ...all, [journalId]: String(e) }));
      })
      .finally(() => {
        pending.current.delete(key);
        if (!alive.current) return;
        setRunning([...pending.current]);
        load();
      });
  };

  return (journalId) => ({
    journal: list?.find((j) => j.journalId === journalId) ?? null,
    error: errors[journalId] ?? null,
    busy: (code) => running.includes(`${journalId} ${code}`),
    toggle: (code) => toggle(journalId, code),
  });
}

/** The chips under a comment, and a failed toggle's text. */
export function ReactionRow(p: { r: CommentReactions }) {
  const d = useDict();
  const journal = p.r.journal;
  if (!journal) return null;
  const chips = chipsOf(journal.reactions);
  if (chips.length === 0 && !p.r.error) return null;
  return (
    <>
      {chips.length > 0 && (
        <div className="reactions">
          {chips.map((c) => {
            const names = c.names.join(", ");
            const content = (
              <>
                <span className="emoji">{c.emoji}</span>
                <span className="n">{c.count}</span>
              </>
            );
            const cls = c.mine ? "reaction mine" : "reaction";
            return journal.enabled || c.mine ? (
              <button
                key={c.unicode}
                type="button"
                className={cls}
                aria-pressed={c.mine}
                aria-label={`${c.emoji} ${c.count}`}
                data-tip={c.mine ? `${d.removeReaction}\n${names}` : names}
                disabled={p.r.busy(c.unicode)}
                onClick={() => p.r.toggle(c.unicode)}
              >
                {content}
              </button>
            ) : (
              <span key={c.unicode} className={cls} data-tip={names}>
                {content}
              </span>
            );
          })}
        </div>
      )}
      {p.r.error && <p className="error reaction-error">{p.r.error}</p>}
    </>
  );
}

/** "Add reaction": a pop-up of six emoji, the first with a row of skin tones. */
export function AddReaction(p: { r: CommentReactions }) {
  const d = useDict();
  const [open, setOpen] = useState(false);
  const [tones, setTones] = useState(false);
  const [start, setStart] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const pop = useRef<HTMLDivElement>(null);
  const journal = p.r.journal;
  useInWindow(pop, () => button.current?.getBoundingClientRect() ?? null);

  useLayoutEffect(() => {
    if (!open) return;
    const b = button.current?.getBoundingClientRect();
    const body = button.current
      ?.closest(".detail-body")
      ?.getBoundingClientRect();
    const width = pop.current?.offsetWidth ?? 0;
    if (b) setStart(alignStart(b.right, width, body?.left ?? 0));
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const outside = (e: Event) => {
      const t = e.target as Node | null;
      if (t && !pop.current?.contains(t) && !button.current?.contains(t))
        setOpen(false);
    };
    // Escape closes the pop-up wherever the focus is, before the screen's own keys see it.
    const escape = (e: globalThis.KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      setOpen(false);
      button.current?.focus();
    };
    document.addEventListener("pointerdown", outside);
    document.addEventListener("focusin", outside);
    window.addEventListener("keydown", escape, true);
    return () => {
      document.removeEventListener("pointerdown", outside);
      document.removeEventListener("focusin", outside);
      window.removeEventListener("keydown", escape, true);
    };
  }, [open]);

  if (!journal?.enabled) return null;
  const mine = (code: string) => ownReaction(journal, code) !== undefined;
  const choose = (code: string) => {
    setOpen(false);
    p.r.toggle(code);
  };
  const emojiButton = (code: string, more: object = {}) => (
    <button
      key={code}
      type="button"
      className="emoji-choice"
      aria-pressed={mine(code)}
      aria-label={emojiOf(code) ?? code}
      onClick={() => choose(code)}
      {...more}
    >
      {emojiOf(code)}
    </button>
  );
  const codes = quickCodes();
  return (
    <span className="add-reaction">
      <button
        ref={button}
        type="button"
        className="ghost add-reaction-button"
        aria-label={d.addReaction}
        aria-expanded={open}
        data-tip={d.addReaction}
        onClick={() => {
          setTones(false);
          setOpen((o) => !o);
        }}
      >
        <Icon name="addReaction" />
      </button>
      {open && (
        <div
          ref={pop}
          className={start ? "reaction-pop start" : "reaction-pop"}
          role="dialog"
          aria-label={d.addReaction}
        >
          <div className="reaction-choices">
            {codes.map((code, i) =>
              emojiButton(
                code,
                // The tones stay once shown: the row must not come and go under the pointer.
                i === 0
                  ? {
                      onPointerEnter: () => setTones(true),
                      onFocus: () => setTones(true),
                    }
                  : {},
              ),
            )}
          </div>
          {tones && (
            <div
              className="reaction-tones"
              role="group"
              aria-label={d.reactionTone}
            >
              <span className="label">{d.reactionTone}</span>
              {TONES.map((tone) => {
                const code = withTone(QUICK[0], tone);
                return (
                  <button
                    key={code}
                    type="button"
                    className={
                      tone === readReactionTone()
                        ? "emoji-choice tone current"
                        : "emoji-choice tone"
                    }
                    aria-pressed={mine(code)}
                    aria-label={emojiOf(code) ?? code}
                    onClick={() => {
                      storeTone(tone);
                      choose(code);
                    }}
                  >
                    {emojiOf(code)}
                  </button>
                );
              })}
            </div>
          )}
        </div>
      )}
    </span>
  );
}
