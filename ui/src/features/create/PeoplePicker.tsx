// SPDX-License-Identifier: MIT
// Who the new ticket goes to: a full-window list of the project's members with a search.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { Id } from "../../bridge";
import { Avatar } from "../../common/components";
import { useDict } from "../../common/page";
import { matchesWords, searchWords } from "../../common/search";

export interface Person {
  id: Id;
  name: string;
}

export interface PeoplePickerProps {
  members: Person[];
  /** The signed-in user's id; suggested first when a member. */
  me: Id | null;
  /** The current pick; null is nobody. */
  current: Id | null;
  widget: boolean;
  onPick: (id: Id | null) => void;
  onClose: () => void;
}

interface Row {
  key: string;
  id: Id | null;
  name: string;
  why?: string;
}

/** The rows in order: Nobody and the suggestion while the search is empty, then the matches. */
export function peopleRows(
  members: readonly Person[],
  me: Id | null,
  search: string,
) {
  const words = searchWords(search);
  const searching = words.length > 0;
  const matching = members.filter((m) => matchesWords(words, m.name));
  const mine = members.find((m) => m.id === me);
  const suggested = !searching && mine ? [mine] : [];
  return { searching, matching, suggested };
}

export function PeoplePicker(p: PeoplePickerProps) {
  const d = useDict();
  const [search, setSearch] = useState("");
  const { searching, matching, suggested } = peopleRows(
    p.members,
    p.me,
    search,
  );
  const rows: Row[] = [
    ...(searching ? [] : [{ key: "nobody", id: null, name: d.nobody }]),
    ...suggested.map((m) => ({
      key: `s${m.id}`,
      id: m.id,
      name: m.name,
      why: "you",
    })),
    ...matching.map((m) => ({ key: `m${m.id}`, id: m.id, name: m.name })),
  ];
  const [active, setActive] = useState(() =>
    Math.max(
      0,
      rows.findIndex((r) => r.id === p.current),
    ),
  );
  const list = useRef<HTMLDivElement>(null);

  useEffect(() => {
    list.current
      ?.querySelector(`[data-index="${active}"]`)
      ?.scrollIntoView?.({ block: "nearest" });
  }, [active]);

  const pick = (row: Row | undefined) => {
    if (!row) return;
    p.onPick(row.id);
    p.onClose();
  };

  const onKey = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      setActive(Math.min(active + 1, rows.length - 1));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setActive(Math.max(active - 1, 0));
    } else if (e.key === "Enter" && !e.nativeEvent.isComposing) {
      e.preventDefault();
      pick(rows[active]);
    }
  };

  const row = (r: Row, i: number) => {
    const isMe = r.id !== null && r.id === p.me;
    return (
      <div
        key={r.key}
        role="option"
        aria-selected={r.id === p.current}
        data-index={i}
        className={i === active ? "person active" : "person"}
        onPointerMove={() => setActive(i)}
        onClick={() => pick(r)}
      >
        <span className="check">{r.id === p.current ? "✓" : ""}</span>
        {r.id === null ? (
          <span className="avatar small nobody" aria-hidden="true" />
        ) : (
          <Avatar name={r.name} small me={isMe} />
        )}
        <span className="name">{r.name}</span>
        {r.why && <span className="why">{d.why[r.why] ?? r.why}</span>}
      </div>
    );
  };

  const lead = searching ? 0 : 1 + suggested.length;
  return (
    <div className="view people" data-view="assignee" onKeyDown={onKey}>
      <header className="head" {...(p.widget ? { "data-drag": "deep" } : {})}>
        <button type="button" className="ghost" onClick={p.onClose}>
          ‹ {d.newTicket}
        </button>
        <h1>{d.assignTo}</h1>
        <input
          autoFocus
          className="search"
          value={search}
          aria-label={d.searchPeopleLabel}
          placeholder={d.searchPeople(p.members.length)}
          onChange={(e) => {
            setSearch(e.target.value);
            setActive(0);
          }}
        />
      </header>
      <div
        ref={list}
        className="people-list"
        role="listbox"
        aria-label={d.assignTo}
      >
        {!searching && rows[0] && row(rows[0], 0)}
        {suggested.length > 0 && (
          <>
            <div className="group">{d.suggested}</div>
            {rows.slice(1, lead).map((r, i) => row(r, 1 + i))}
          </>
        )}
        <div className="group">
          {searching ? d.matching : d.everyone}{" "}
          <span className="count">{matching.length}</span>
        </div>
        {rows.slice(lead).map((r, i) => row(r, lead + i))}
        {matching.length === 0 && (
          <div className="empty">{d.noPeopleMatch}</div>
        )}
      </div>
    </div>
  );
}
