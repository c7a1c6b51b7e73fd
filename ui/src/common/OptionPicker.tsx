// SPDX-License-Identifier: MIT
import {
  useEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type ReactNode,
} from "react";
import { Avatar, KeyCap, keyCap } from "./components";
import { useInWindow, visibleBounds } from "./inWindow";
import { useDict } from "./page";
import {
  hasSearchField,
  navigable,
  placement,
  typeAhead,
  type Option,
} from "./picker";

export interface PickerProps {
  label: string;
  shown?: string | null;
  current: number | string | null;
  options: Option[];
  suggested?: Option[];
  people?: boolean;
  disabled?: boolean;
  openAtStart?: boolean;
  children?: ReactNode;
  onPick: (id: number | string, name: string) => void;
}

export function OptionPicker(props: PickerProps) {
  const d = useDict();
  const suggested = props.suggested ?? [];
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const [active, setActive] = useState(0);
  const [held, setHeld] = useState<(() => void) | null>(null);
  const [layout, setLayout] = useState({ up: false, maxHeight: 320 });
  const button = useRef<HTMLButtonElement>(null);
  const pop = useRef<HTMLDivElement>(null);
  const searchBox = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const refocus = useRef(false);
  const withSearch = hasSearchField(suggested, props.options);
  const groups = navigable(suggested, props.options, search);
  const rows = [...groups.suggested, ...groups.rest];
  useInWindow(pop, () => button.current?.getBoundingClientRect() ?? null);

  const openPop = () => {
    if (props.disabled) return;
    setSearch("");
    setHeld(null);
    const at = rows.findIndex((o) => o.id === props.current);
    setActive(at < 0 ? 0 : at);
    setOpen(true);
  };

  useEffect(() => {
    if (props.openAtStart) openPop();
    // opening at start happens once, when the picker first shows
  }, []);

  useEffect(() => {
    if (!open) return;
    (withSearch ? searchBox.current : list.current)?.focus();
    const b = button.current?.getBoundingClientRect();
    if (b && pop.current) {
      const seen = visibleBounds(pop.current);
      setLayout(
        placement(
          seen.bottom - b.bottom,
          b.top - seen.top,
          pop.current.scrollHeight,
        ),
      );
    }
    const outside = (e: Event) => {
      const t = e.target as Node | null;
      if (t && !pop.current?.contains(t) && !button.current?.contains(t))
        setOpen(false);
    };
    document.addEventListener("pointerdown", outside);
    document.addEventListener("focusin", outside);
    return () => {
      document.removeEventListener("pointerdown", outside);
      document.removeEventListener("focusin", outside);
    };
  }, [open, withSearch]);

  useEffect(() => {
    if (!props.disabled && refocus.current) {
      refocus.current = false;
      button.current?.focus();
    }
  }, [props.disabled]);

  useEffect(() => {
    list.current
      ?.querySelector(`[data-index="${active}"]`)
      ?.scrollIntoView?.({ block: "nearest" });
  }, [active]);

  const pick = (o: Option | undefined) => {
    setOpen(false);
    if (!o || o.id === props.current) return;
    props.onPick(o.id, o.name);
    if (props.disabled || document.activeElement === document.body)
      refocus.current = true;
  };

  const onKey = (e: KeyboardEvent) => {
    const mod = e.metaKey || e.ctrlKey;
    const cur = rows[active];
    if (e.key === "Backspace" && e.shiftKey && search === "" && cur?.onForget) {
      e.preventDefault();
      const undo = cur.onForget();
      setHeld(() => undo);
      setTimeout(() => setHeld(null), 5000);
    } else if (e.key === "z" && mod && !e.shiftKey && search === "" && held) {
      e.preventDefault();
      held();
      setHeld(null);
    } else if (e.key === "ArrowDown") {
      e.preventDefault();
      setActive(Math.min(active + 1, rows.length - 1));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setActive(Math.max(active - 1, 0));
    } else if (e.key === "Home" && !withSearch) {
      setActive(0);
    } else if (e.key === "End" && !withSearch) {
      setActive(rows.length - 1);
    } else if (e.key === "Enter") {
      e.preventDefault();
      pick(cur);
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      setOpen(false);
      button.current?.focus();
    } else if (!withSearch && !mod && e.key.length === 1 && e.key !== " ") {
      setActive(typeAhead(rows, active, e.key));
    }
  };

  const tipRow = rows[active]?.tip ? rows[active] : rows.find((o) => o.tip);
  const row = (o: Option, i: number) => (
    <div
      key={String(o.id)}
      role="option"
      aria-selected={i === active}
      data-index={i}
      className={i === active ? "opt active" : "opt"}
      onPointerMove={() => setActive(i)}
      onClick={() => pick(o)}
    >
      <span className="check">{o.id === props.current ? "✓" : ""}</span>
      {props.people && <Avatar name={o.name} small />}
      <span className="name">{o.name}</span>
      {o.why && (
        <span className="why">{(d.why[o.why] ?? o.why) as string}</span>
      )}
    </div>
  );

  return (
    <div className="picker">
      <button
        ref={button}
        type="button"
        className="picker-button"
        disabled={props.disabled}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={
          props.shown ? `${props.label}: ${props.shown}` : props.label
        }
        onClick={() => (open ? setOpen(false) : openPop())}
        onKeyDown={(e) => {
          if (!open && (e.key === "ArrowDown" || e.key === "ArrowUp")) {
            e.preventDefault();
            openPop();
          }
        }}
      >
        {props.children ?? props.shown ?? props.label}
      </button>
      {open && (
        <div
          ref={pop}
          className={layout.up ? "pop up" : "pop"}
          style={{ maxHeight: layout.maxHeight }}
          onKeyDown={onKey}
        >
          {withSearch && (
            <input
              ref={searchBox}
              className="pop-search"
              value={search}
              aria-label={props.people ? d.searchPeopleLabel : d.searchShort}
              placeholder={
                props.people
                  ? d.searchPeople(props.options.length)
                  : d.searchShort
              }
              onChange={(e) => {
                setSearch(e.target.value);
                setActive(0);
              }}
            />
          )}
          <div ref={list} role="listbox" tabIndex={-1} className="pop-list">
            {groups.suggested.length > 0 && (
              <div className="group">{d.suggested}</div>
            )}
            {groups.suggested.map((o, i) => row(o, i))}
            {groups.suggested.length > 0 && groups.rest.length > 0 && (
              <div className="group">{d.everyoneElse}</div>
            )}
            {groups.suggested.length === 0 &&
              props.people &&
              groups.rest.length > 0 && (
                <div className="group">{d.everyone}</div>
              )}
            {groups.rest.map((o, i) => row(o, groups.suggested.length + i))}
            {rows.length === 0 && (
              <div className="empty">
                {props.people ? d.noPeopleMatch : d.noMatches}
              </div>
            )}
          </div>
          {held ? (
            <div className="pop-foot">
              {d.notSuggesting},{" "}
              <button
                type="button"
                className="link"
                onClick={() => {
                  held();
                  setHeld(null);
                }}
              >
                {d.undo}
              </button>{" "}
              <KeyCap>{keyCap("Mod+Z")}</KeyCap>
            </div>
          ) : (
            tipRow && (
              <div className="pop-foot">
                {tipRow.name}: {tipRow.tip}
                {tipRow.onForget && (
                  <>
                    {" "}
                    <span className="link">{d.dontSuggest}</span>{" "}
                    <KeyCap>{keyCap("Shift+Backspace")}</KeyCap>
                  </>
                )}
              </div>
            )
          )}
        </div>
      )}
    </div>
  );
}
