// SPDX-License-Identifier: MIT
// The Markdown note editor on CodeMirror 6: live display, formatting toolbar and keys, mention
// and ticket completion, picture references for the owner.
import {
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type Ref,
} from "react";
import {
  defaultKeymap,
  history,
  historyKeymap,
  indentLess,
  indentMore,
  insertBlankLine,
  toggleBlockComment,
  toggleComment,
  toggleTabFocusMode,
} from "@codemirror/commands";
import {
  deleteMarkupBackward,
  insertNewlineContinueMarkup,
  markdown,
  markdownLanguage,
} from "@codemirror/lang-markdown";
import { Emoji, Subscript, Superscript } from "@lezer/markdown";
import {
  Compartment,
  EditorSelection,
  EditorState,
  Prec,
  type TransactionSpec,
} from "@codemirror/state";
import {
  EditorView,
  keymap,
  placeholder as placeholderText,
  type Command,
  type KeyBinding,
} from "@codemirror/view";
import { client, type TicketItem } from "../bridge";
import { Avatar, keyTip } from "../common/components";
import { Icon, type IconName } from "../common/icons";
import {
  roomBeside,
  useInWindow,
  visibleBounds,
  type Box,
} from "../common/inWindow";
import { useDict } from "../common/page";
import {
  linkClicks,
  liveDecorations,
  loginsField,
  setLogins,
} from "./decorations";
import {
  insertLink,
  insertRefs,
  isListLine,
  matchPeople,
  placeMention,
  queryAt,
  removeRefs,
  ticketSearch,
  toggleList,
  toggleMarker,
  type ListKind,
  type MentionPerson,
  type PickedQuery,
  type Query,
} from "./markdown";

export interface NoteEditorHandle {
  /** Inserts the references of picture files at the cursor. */
  insertPictures(names: readonly string[]): void;
  /** Removes every reference of a file. */
  removePicture(name: string): void;
  focus(): void;
}

export interface NoteEditorProps {
  label: string;
  placeholder: string;
  people: readonly MentionPerson[];
  initial: string;
  onChange: (text: string) => void;
  handle?: Ref<NoteEditorHandle>;
  autofocus?: boolean;
  /** Whether the focus is still where it was when the editor was asked for: it is taken only then. */
  focusUnmoved?: () => boolean;
  disabled?: boolean;
}

const STANDARD_LEFT_OUT = new Set<Command>([
  toggleComment,
  toggleBlockComment,
  insertBlankLine,
  toggleTabFocusMode,
]);

function run(view: EditorView, spec: TransactionSpec | null): boolean {
  if (spec) view.dispatch(view.state.update(spec, { scrollIntoView: true }));
  return true;
}

const noteKeys: KeyBinding[] = [
  { key: "Mod-b", run: (v) => run(v, toggleMarker(v.state, "**")) },
  { key: "Mod-i", run: (v) => run(v, toggleMarker(v.state, "*")) },
  { key: "Mod-k", run: (v) => run(v, insertLink(v.state)) },
  { key: "Enter", run: insertNewlineContinueMarkup },
  { key: "Backspace", run: deleteMarkupBackward },
  {
    key: "Tab",
    run: (v) =>
      isListLine(v.state.doc.lineAt(v.state.selection.main.head).text)
        ? indentMore(v)
        : false,
  },
  {
    key: "Shift-Tab",
    run: (v) =>
      /^\s/.test(v.state.doc.lineAt(v.state.selection.main.head).text)
        ? indentLess(v)
        : false,
  },
];

// The completion pop-up's gap from the text it completes, and its greatest height.
const POP_GAP = 4;
const POP_HEIGHT = 200;

type Row =
  | { kind: "person"; person: MentionPerson }
  | { kind: "ticket"; ticket: TicketItem };

interface Popup {
  query: Query;
  at: number; // document position of the "@" or "#"
  rows: Row[];
}

export function NoteEditor(props: NoteEditorProps) {
  const d = useDict();
  const root = useRef<HTMLDivElement>(null);
  const host = useRef<HTMLDivElement>(null);
  const pop = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const editable = useRef(new Compartment());
  const [popup, setPopup] = useState<Popup | null>(null);
  const [active, setActive] = useState(0);
  // Where the pop-up goes in the editor, and the box on screen of the text it completes (from
  // the "@" or "#" to the cursor), which it hangs below, or above where there is no room below.
  const [place, setPlace] = useState<{
    left: number;
    top: number;
    caret: Box | null;
  }>({ left: 0, top: 0, caret: null });
  // No taller than fits on one side of that text: it never covers what is being typed.
  useLayoutEffect(() => {
    const el = pop.current;
    if (!el || !place.caret) return;
    const room = roomBeside(place.caret, visibleBounds(el));
    el.style.maxHeight = `${Math.min(POP_HEIGHT, room)}px`;
  });
  useInWindow(pop, () => place.caret);
  const [fetched, setFetched] = useState<Map<number, string>>(new Map());
  const [fetching, setFetching] = useState<number | null>(null);
  const [mentionError, setMentionError] = useState<"none" | "error" | "empty">(
    "none",
  );
  const [tickets, setTickets] = useState<{ text: string; rows: TicketItem[] }>({
    text: "",
    rows: [],
  });
  const mentionErrorRef = useRef(mentionError);
  mentionErrorRef.current = mentionError;
  const dismissed = useRef<number | null>(null);
  // The query a person was picked for while the login is looked up, kept in step with edits.
  const picked = useRef<PickedQuery | null>(null);
  const popupRef = useRef(popup);
  popupRef.current = popup;
  const activeRef = useRef(active);
  activeRef.current = active;
  const latest = useRef(props);
  latest.current = props;

  const people = props.people.map((p) =>
    p.login === "" && fetched.has(p.id)
      ? { ...p, login: fetched.get(p.id) ?? "" }
      : p,
  );
  const peopleRef = useRef(people);
  peopleRef.current = people;
  const loginKey = people.map((p) => p.login).join("\n");

  // Works out the query at the cursor and the rows for it.
  const refresh = (v: EditorView) => {
    const sel = v.state.selection;
    let query: Query | null = null;
    let at = 0;
    if (sel.ranges.length === 1 && sel.main.empty) {
      const line = v.state.doc.lineAt(sel.main.head);
      query = queryAt(line.text.slice(0, sel.main.head - line.from));
      at = line.from + (query?.from ?? 0);
    }
    if (!query) {
      dismissed.current = null;
      setPopup(null);
      return;
    }
    if (dismissed.current === at) {
      setPopup(null);
      return;
    }
    const rows: Row[] =
      query.kind === "mention"
        ? matchPeople(peopleRef.current, query.text).map((person) => ({
            kind: "person",
            person,
          }))
        : [];
    setPopup({ query, at, rows });
    const start = v.coordsAtPos(at);
    const end = v.coordsAtPos(sel.main.head, -1) ?? start;
    const r = root.current;
    if (start && end && r) {
      // The pop-up is placed in the editor's padding box.
      const box = r.getBoundingClientRect();
      const left = box.left + r.clientLeft;
      const top = box.top + r.clientTop;
      // The text with a gap on either side, kept free on whichever side the pop-up goes.
      const text = {
        left: Math.min(start.left, end.left),
        top: Math.min(start.top, end.top) - POP_GAP,
        right: Math.max(start.right, end.right),
        bottom: Math.max(start.bottom, end.bottom) + POP_GAP,
      };
      setPlace({
        left: Math.max(0, Math.min(start.left - left, r.clientWidth - 260)),
        top: text.bottom - top,
        caret: text,
      });
    }
  };

  const pick = (row: Row | undefined) => {
    const v = view.current;
    const p = popupRef.current;
    if (!v || !p || !row) return;
    const to = v.state.selection.main.head;
    const replace = (text: string) =>
      v.dispatch({
        changes: { from: p.at, to, insert: text },
        selection: EditorSelection.cursor(p.at + text.length),
      });
    if (row.kind === "ticket") {
      replace(`#${row.ticket.id} `);
      return;
    }
    if (row.person.login !== "") {
      replace(`@${row.person.login} `);
      return;
    }
    if (fetching !== null) return;
    const person = row.person;
    setFetching(person.id);
    picked.current = { from: p.at, to, text: v.state.sliceDoc(p.at, to) };
    client
      .mentionLogin(person.id)
      .then((login) => {
        const at = picked.current;
        picked.current = null;
        if (!login) {
          setMentionError("empty");
          return;
        }
        setFetched((m) => new Map(m).set(person.id, login));
        const cur = view.current;
        const spec = cur && at && placeMention(cur.state, at, login);
        if (cur && spec) cur.dispatch(spec);
      })
      .catch(() => {
        picked.current = null;
        setMentionError("error");
      })
      .finally(() => setFetching(null));
  };
  const pickRef = useRef(pick);
  pickRef.current = pick;

  const rowsNow = (): Row[] => {
    const p = popupRef.current;
    if (!p) return [];
    return p.rows.length > 0 ? p.rows : ticketRowsRef.current;
  };
  const ticketRowsRef = useRef<Row[]>([]);

  const popupKeys: KeyBinding[] = [
    {
      key: "ArrowDown",
      run: () => {
        if (!popupRef.current || rowsNow().length === 0) return false;
        setActive((a) => Math.min(a + 1, rowsNow().length - 1));
        return true;
      },
    },
    {
      key: "ArrowUp",
      run: () => {
        if (!popupRef.current || rowsNow().length === 0) return false;
        setActive((a) => Math.max(a - 1, 0));
        return true;
      },
    },
    ...["Enter", "Tab"].map((key) => ({
      key,
      run: () => {
        const rows = rowsNow();
        if (!popupRef.current || rows.length === 0) return false;
        pickRef.current(rows[activeRef.current]);
        return true;
      },
    })),
    {
      key: "Escape",
      run: () => {
        const p = popupRef.current;
        if (
          !p ||
          (rowsNow().length === 0 && mentionErrorRef.current === "none")
        )
          return false;
        dismissed.current = p.at;
        if (picked.current?.from === p.at) picked.current = null;
        setPopup(null);
        return true;
      },
    },
  ];

  // Made in the commit that mounts it, before its handle is offered: what the owner hands the
  // handle at once (pictures dropped meanwhile) reaches the text.
  useLayoutEffect(() => {
    if (!host.current) return;
    const state = EditorState.create({
      doc: props.initial,
      selection: EditorSelection.cursor(props.initial.length),
      extensions: [
        Prec.highest(keymap.of(popupKeys)),
        Prec.high(keymap.of(noteKeys)),
        history(),
        keymap.of(historyKeymap),
        keymap.of(
          defaultKeymap.filter((b) => !b.run || !STANDARD_LEFT_OUT.has(b.run)),
        ),
        markdown({
          base: markdownLanguage,
          extensions: [Subscript, Superscript, Emoji],
          addKeymap: false,
          completeHTMLTags: false,
          pasteURLAsLink: false,
        }),
        EditorView.lineWrapping,
        placeholderText(props.placeholder),
        loginsField,
        liveDecorations,
        linkClicks(
          (url) => void client.openExternal(url).catch(() => undefined),
        ),
        editable.current.of([
          EditorView.editable.of(!props.disabled),
          EditorState.readOnly.of(props.disabled ?? false),
        ]),
        EditorView.contentAttributes.of({
          "aria-label": props.label,
          "aria-multiline": "true",
        }),
        EditorView.updateListener.of((u) => {
          if (u.docChanged) {
            const at = picked.current;
            if (at)
              picked.current = {
                ...at,
                from: u.changes.mapPos(at.from, 1),
                to: u.changes.mapPos(at.to, -1),
              };
            latest.current.onChange(u.state.doc.toString());
            setActive(0);
            setMentionError("none");
          }
          if (u.docChanged || u.selectionSet) refresh(u.view);
        }),
        EditorView.theme({
          "&": {
            backgroundColor: "transparent",
            color: "inherit",
            font: "inherit",
          },
          "&.cm-focused": { outline: "none" },
          ".cm-content": { padding: "0", fontFamily: "inherit" },
          ".cm-line": { padding: "0" },
        }),
      ],
    });
    const v = new EditorView({ state, parent: host.current });
    view.current = v;
    if ((props.autofocus ?? true) && (props.focusUnmoved?.() ?? true))
      v.focus();
    // A press on the completion list itself picks from it and must not close it first.
    const outside = (e: PointerEvent) => {
      const t = e.target as Node | null;
      if (t && !host.current?.contains(t) && !pop.current?.contains(t))
        setPopup(null);
    };
    document.addEventListener("pointerdown", outside);
    return () => {
      document.removeEventListener("pointerdown", outside);
      v.destroy();
      view.current = null;
    };
    // The editor is made once per mount; later prop changes go through effects below.
  }, []);

  useEffect(() => {
    view.current?.dispatch({
      effects: editable.current.reconfigure([
        EditorView.editable.of(!props.disabled),
        EditorState.readOnly.of(props.disabled ?? false),
      ]),
    });
  }, [props.disabled]);

  useEffect(() => {
    const logins = new Set(
      peopleRef.current.map((p) => p.login).filter((l) => l !== ""),
    );
    view.current?.dispatch({ effects: setLogins.of(logins) });
  }, [loginKey]);

  // Ticket completion: searched 400 ms after the last change, only while nobody matches.
  const ticketText =
    popup && popup.rows.length === 0 ? ticketSearch(popup.query.text) : null;
  const ticketQuery =
    popup && (popup.query.kind === "ticket" || popup.rows.length === 0)
      ? ticketText
      : null;
  useEffect(() => {
    if (ticketQuery === null) return;
    let alive = true;
    const t = setTimeout(() => {
      client
        .findTickets(ticketQuery)
        .then(
          (rows) =>
            alive &&
            setTickets({
              text: ticketQuery,
              rows: Array.isArray(rows) ? rows : [],
            }),
        )
        .catch(() => alive && setTickets({ text: ticketQuery, rows: [] }));
    }, 400);
    return () => {
      alive = false;
      clearTimeout(t);
    };
  }, [ticketQuery]);
  const ticketRows: Row[] =
    ticketQuery !== null && tickets.text === ticketQuery
      ? tickets.rows.map((ticket) => ({ kind: "ticket", ticket }))
      : [];
  ticketRowsRef.current = ticketRows;

  useImperativeHandle(props.handle, () => ({
    insertPictures(names) {
      const v = view.current;
      if (v) run(v, insertRefs(v.state, names));
    },
    removePicture(name) {
      const v = view.current;
      if (!v) return;
      const text = v.state.doc.toString();
      const next = removeRefs(text, name);
      if (next !== text)
        v.dispatch({ changes: { from: 0, to: text.length, insert: next } });
    },
    focus() {
      view.current?.focus();
    },
  }));

  const command = (f: (v: EditorView) => void) => () => {
    const v = view.current;
    if (!v || props.disabled) return;
    f(v);
    v.focus();
  };
  const list = (kind: ListKind) =>
    command((v) => run(v, toggleList(v.state, kind)));
  const rows = popup ? (popup.rows.length > 0 ? popup.rows : ticketRows) : [];
  const showPeople = popup !== null && popup.rows.length > 0;
  // Each face is a drawing, the same in every language: first letters of the labels repeat.
  const buttons: [string, IconName, string | null, () => void][] = [
    [
      d.textBold,
      "bold",
      "Mod+B",
      command((v) => run(v, toggleMarker(v.state, "**"))),
    ],
    [
      d.textItalic,
      "italic",
      "Mod+I",
      command((v) => run(v, toggleMarker(v.state, "*"))),
    ],
    [
      d.textCode,
      "code",
      null,
      command((v) => run(v, toggleMarker(v.state, "`"))),
    ],
    [d.textLink, "link", "Mod+K", command((v) => run(v, insertLink(v.state)))],
  ];
  const lists: [string, IconName, ListKind][] = [
    [d.listBullets, "bullets", "bullet"],
    [d.listNumbers, "numbers", "number"],
    [d.listChecks, "checks", "check"],
  ];

  return (
    <div ref={root} className="note-editor">
      <div className="note-toolbar" role="toolbar" aria-label={d.formatting}>
        {buttons.map(([label, face, keys, onPress]) => (
          <button
            key={face}
            type="button"
            className="ghost tool"
            aria-label={label}
            data-tip={keys ? `${label}\t${keyTip(keys)}` : label}
            disabled={props.disabled}
            onMouseDown={(e) => e.preventDefault()}
            onClick={onPress}
          >
            <Icon name={face} weight={face === "bold" ? 2.2 : undefined} />
          </button>
        ))}
        <span className="tool-sep" aria-hidden="true" />
        {lists.map(([label, face, kind]) => (
          <button
            key={kind}
            type="button"
            className="ghost tool"
            aria-label={label}
            data-tip={label}
            disabled={props.disabled}
            onMouseDown={(e) => e.preventDefault()}
            onClick={list(kind)}
          >
            <Icon name={face} />
          </button>
        ))}
      </div>
      <div ref={host} className="note-host" data-testid="note-editor" />
      {popup && (rows.length > 0 || mentionError !== "none") && (
        <div
          ref={pop}
          className="note-pop"
          role="listbox"
          aria-label={showPeople ? d.mentionSomeone : d.linkTicket}
          style={{ left: place.left, top: place.top }}
        >
          <div className="group">
            {showPeople ? d.mentionSomeone : d.linkTicket}
          </div>
          {rows.map((row, i) => (
            <div
              key={
                row.kind === "person"
                  ? `p${row.person.id}`
                  : `t${row.ticket.id}`
              }
              role="option"
              aria-selected={i === active}
              aria-busy={row.kind === "person" && fetching === row.person.id}
              className={i === active ? "opt active" : "opt"}
              ref={(el) => {
                if (el && i === active)
                  el.scrollIntoView?.({ block: "nearest" });
              }}
              onPointerDown={(e) => e.preventDefault()}
              onPointerMove={() => setActive(i)}
              onClick={() => pick(row)}
            >
              {row.kind === "person" ? (
                <>
                  <Avatar name={row.person.name} small />
                  <span className="name">{row.person.name}</span>
                  <span className="why">{row.person.login}</span>
                </>
              ) : (
                <>
                  <span className="id">#{row.ticket.id}</span>
                  <span className="name">{row.ticket.subject}</span>
                </>
              )}
            </div>
          ))}
          {mentionError !== "none" && (
            <div className="pop-foot" role="status">
              {mentionError === "empty" ? d.cantMention : d.mentionCheckFailed}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
