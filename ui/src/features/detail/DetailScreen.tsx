// SPDX-License-Identifier: MIT
// One ticket: why it needs the user, its facts (changed in place), history and files.
import { useEffect, useRef, useState, type ReactNode } from "react";
import {
  client,
  type DetailAttachment,
  type Id,
  type IssueDetail,
  type Reminder,
  type Subtask,
  type UpdateOptions,
  type LastOwnEntry,
} from "../../bridge";
import { Avatar, IS_MAC, keyTip, Subject } from "../../common/components";
import {
  lastOpenedBeforeToday,
  noteHabit,
  snoozesSinceDone,
  useHabits,
} from "../../common/habits";
import { Icon } from "../../common/icons";
import { OptionPicker } from "../../common/OptionPicker";
import { usePage } from "../../common/page";
import { togglePin, usePins } from "../../common/pins";
import { ReminderMenu } from "../../common/ReminderMenu";
import { ServerHtml } from "../../common/ServerHtml";
import { useOutbox } from "../../common/shared";
import { WaitingItem } from "../../common/WaitingItem";
import {
  agoPhrase,
  dueStripText,
  fileType,
  futureMoment,
  hoursText,
  nearDay,
  parseDate,
  shortMoment,
  sizeText,
  tipDate,
} from "../../i18n";
import { trackSaving } from "../../motion";
import { AddReaction, ReactionRow, useReactions } from "./Reactions";
import {
  canAccept,
  dueEdit,
  estimateEdit,
  factReading,
  factUpdate,
  lastOwnComment,
  nameOf,
  NOTICE_FIELD,
  shownAttachments,
  type Fact,
  type FactValue,
} from "./logic";

export interface DetailProps {
  id: Id;
  handOver: boolean;
  now: number;
  me: string | null;
  shown: boolean;
  widget: boolean;
  reminders: Reminder[];
  setReminders: (list: Reminder[]) => void;
  onBack: () => void;
  onCreate: () => void;
  onOpen: (id: Id, handOver: boolean) => void;
  /** The companion application's proposals about the ticket, shown first. */
  proposals?: ReactNode;
  /** Whether the update sheet is open. */
  onUpdating?: (on: boolean) => void;
  /** The update sheet, drawn by the root's feature. */
  sheet?: (p: SheetProps) => ReactNode;
}

export interface SheetProps {
  id: Id;
  options: UpdateOptions | null;
  onClose: () => void;
  /** `queued`: the change waits in the outbox for the connection. */
  onSaved: (
    detail: IssueDetail,
    timeError: string | null,
    queued?: boolean,
  ) => void;
}

const mod = (e: KeyboardEvent) => (IS_MAC ? e.metaKey : e.ctrlKey);
const inInput = (el: Element | null) =>
  !!el &&
  (el.matches("input, textarea, select") ||
    (el as HTMLElement).isContentEditable);

/** A flag that reads true for a while after it is set. */
function useFlash(ms: number): [boolean, () => void] {
  const [on, setOn] = useState(false);
  const timer = useRef(0);
  useEffect(() => () => clearTimeout(timer.current), []);
  return [
    on,
    () => {
      setOn(true);
      clearTimeout(timer.current);
      timer.current = window.setTimeout(() => setOn(false), ms);
    },
  ];
}

export function DetailScreen(p: DetailProps) {
  const { dict: d, server } = usePage();
  const pins = usePins();
  const habits = useHabits();
  const outboxRows = useOutbox().filter((r) => r.issueId === p.id);
  const [detail, setDetail] = useState<IssueDetail | null>(null);
  const [options, setOptions] = useState<UpdateOptions | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  // A new notice is brought into view: the body may be scrolled away from it.
  const noticeLine = useRef<HTMLParagraphElement>(null);
  useEffect(() => {
    if (notice) noticeLine.current?.scrollIntoView?.({ block: "nearest" });
  }, [notice]);
  const [sheet, setSheet] = useState(false);
  const [savingFact, setSavingFact] = useState<Fact | null>(null);
  const [savingLong, setSavingLong] = useState(false);
  const [menu, setMenu] = useState<"bell" | "later" | null>(null);
  const [confirm, setConfirm] = useState<string | null>(null);
  const [copiedId, flashId] = useFlash(2000);
  const [copiedLink, flashLink] = useFlash(2000);
  const [copiedSummary, flashSummary] = useFlash(2000);
  const [descOpen, setDescOpen] = useState(true);
  const [allComments, setAllComments] = useState(false);
  const [allFiles, setAllFiles] = useState(false);
  const [viewer, setViewer] = useState<DetailAttachment | null>(null);
  const [opening, setOpening] = useState<Id | null>(null);
  const [subtasks, setSubtasks] = useState<Subtask[] | null>(null);
  const [ownEntry, setOwnEntry] = useState<LastOwnEntry | null>(null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const now = new Date(p.now);
  const item = detail?.item ?? null;
  // Comment reactions are an Easy8 feature.
  const reactionsOf = useReactions(
    p.id,
    item?.updatedOn ?? null,
    server === "easy8",
  );
  const reminder = p.reminders.find((r) => r.issueId === p.id) ?? null;
  const reminderDue = reminder !== null && Date.parse(reminder.at) <= p.now;
  const pinned = pins.includes(p.id);
  const fail = (e: unknown) => alive.current && setError(String(e));

  const loadOptions = () =>
    client
      .updateOptions(p.id)
      .then((o) => alive.current && setOptions(o))
      .catch(() => undefined);

  // Loading; the ticket's cached options are dropped when the screen closes.
  useEffect(() => {
    client
      .openIssue(p.id)
      .then((det) => {
        if (!alive.current) return;
        setDetail(det);
        loadOptions();
        if (det.children.length > 0)
          client
            .subtasks(p.id)
            .then((rows) => alive.current && setSubtasks(rows))
            .catch(() => undefined);
      })
      .catch(fail);
    return () => client.forgetOptions(p.id);
  }, [p.id]);

  // Where the user left off: only for a ticket opened on an earlier day.
  const openedBefore = lastOpenedBeforeToday(habits, p.id, now) !== null;
  useEffect(() => {
    if (!openedBefore) return;
    client
      .lastOwnEntry(p.id)
      .then((e) => alive.current && setOwnEntry(e))
      .catch(() => undefined);
  }, [openedBefore, p.id]);

  // Two seconds on view: note the opening and mark a due reminder seen.
  const dueUnseen = reminderDue && !reminder?.seenAt;
  useEffect(() => {
    if (!p.shown) return;
    const timer = setTimeout(() => {
      noteHabit("opened", p.id);
      if (dueUnseen)
        client
          .markReminderSeen(p.id)
          .then((list) => p.setReminders(list))
          .catch(() => undefined);
    }, 2000);
    return () => clearTimeout(timer);
  }, [p.shown, p.id, dueUnseen]);

  // "Saving…" shows once a save has lasted a second.
  useEffect(() => {
    setSavingLong(false);
    if (savingFact === null) return;
    const timer = setTimeout(() => setSavingLong(true), 1000);
    return () => clearTimeout(timer);
  }, [savingFact]);

  const changeFact = (fact: Fact, value: FactValue, reads: string) => {
    setSavingFact(fact);
    setError(null);
    setNotice(null);
    trackSaving(p.id, client.updateTicket(p.id, factUpdate(fact, value), true))
      .then(async (result) => {
        if (!alive.current) return;
        setDetail(result.detail);
        if (result.queued) return;
        const fresh = await client.updateOptions(p.id).catch(() => null);
        if (!alive.current) return;
        if (fresh) setOptions(fresh);
        if (factReading(d, fact, result.detail.item, fresh) !== reads)
          setNotice(d.notChanged(NOTICE_FIELD[fact]));
      })
      .catch(fail)
      .finally(() => alive.current && setSavingFact(null));
  };

  const copyId = () => {
    client.copyText(`#${p.id}`).catch(() => undefined);
    flashId();
  };
  const copyLink = () => {
    setError(null);
    client
      .copyLink(p.id)
      .then(() => alive.current && flashLink())
      .catch(fail);
  };
  const copySummary = () => {
    setError(null);
    client
      .copyForChat(p.id)
      .then(() => alive.current && flashSummary())
      .catch(fail);
  };
  const openOnServer = () => {
    setError(null);
    client.openInQo(p.id).catch(fail);
  };
  const setAccepted = (on: boolean) => {
    setError(null);
    client
      .setAccepted(p.id, on)
      .then((det) => alive.current && setDetail(det))
      .catch(fail);
  };
  const setReminder = (at: string) => {
    setMenu(null);
    const subject = item?.subject ?? reminder?.subject ?? "";
    const project = item?.project ?? reminder?.project ?? "";
    setError(null);
    client
      .setReminder(p.id, at, subject, project)
      .then((list) => {
        p.setReminders(list);
        if (!alive.current) return;
        setConfirm(d.remindConfirm(futureMoment(d, new Date(at), new Date())));
        setTimeout(() => alive.current && setConfirm(null), 2000);
      })
      .catch(fail);
  };
  const clearReminder = () => {
    setMenu(null);
    setError(null);
    client
      .clearReminder(p.id)
      .then((list) => p.setReminders(list))
      .catch(fail);
  };
  const openFile = (a: DetailAttachment) => {
    if (a.image) {
      setViewer(a);
      return;
    }
    setError(null);
    setOpening(a.id);
    client
      .openAttachment(a.id)
      .catch(fail)
      .finally(() => alive.current && setOpening(null));
  };

  // Keyboard, window-wide.
  const keys = useRef<(e: KeyboardEvent) => void>(() => undefined);
  keys.current = (e: KeyboardEvent) => {
    if (sheet) return;
    if (e.key === "Escape") {
      if (menu !== null) setMenu(null);
      else if (viewer !== null) setViewer(null);
      else p.onBack();
      e.preventDefault();
      return;
    }
    if (!mod(e)) return;
    const k = e.key.toLowerCase();
    if (k === "l" && (detail !== null || reminder !== null)) {
      setMenu((m) => (m === "bell" ? null : "bell"));
    } else if (k === "c" && e.shiftKey) {
      copyLink();
    } else if (k === "c") {
      const selection = window.getSelection();
      // With text selected, the browser copies the selection.
      if (selection && selection.rangeCount > 0 && !selection.isCollapsed)
        return;
      if (inInput(document.activeElement)) return;
      copySummary();
    } else if (k === "o") {
      openOnServer();
    } else if (k === "p") {
      togglePin(p.id);
    } else if (k === "n") {
      p.onCreate();
    } else if (k === "d" && item) {
      if (item.accepted) setAccepted(false);
      else if (canAccept(item)) setAccepted(true);
      else return;
    } else return;
    e.preventDefault();
  };
  useEffect(() => {
    const on = (e: KeyboardEvent) => keys.current(e);
    window.addEventListener("keydown", on);
    return () => window.removeEventListener("keydown", on);
  }, []);

  const bellLabel =
    confirm ??
    (reminder
      ? d.reminderOn(shortMoment(d, new Date(reminder.at), now))
      : d.remindMe);
  // In widget mode every header drags the window.
  const drag = p.widget ? { "data-drag": "deep" } : {};
  const header = (
    <header className="head" {...drag}>
      <button type="button" className="ghost" onClick={p.onBack}>
        ‹ {d.queue}
      </button>
      <button
        type="button"
        className="ghost num"
        data-tip={d.copyId(p.id)}
        onClick={copyId}
      >
        {copiedId ? d.copied : `#${p.id}`}
      </button>
      <div className="tools">
        <button
          type="button"
          className={pinned ? "ghost pin on" : "ghost pin"}
          aria-pressed={pinned}
          aria-label={pinned ? d.unpin : d.pin}
          data-tip={pinned ? d.unpin : d.pin}
          onClick={() => togglePin(p.id)}
        >
          <Icon name="pin" />
        </button>
        <span className="menu-anchor">
          <button
            type="button"
            className="ghost"
            aria-pressed={reminder !== null}
            aria-label={bellLabel}
            data-tip={`${bellLabel}\t${keyTip("Mod+L")}`}
            disabled={detail === null && reminder === null}
            onClick={() => setMenu((m) => (m === "bell" ? null : "bell"))}
          >
            {confirm ? "✓" : <Icon name="bell" />}
          </button>
          {menu === "bell" && (
            <ReminderMenu
              ticketId={p.id}
              now={p.now}
              onPick={setReminder}
              {...(reminder ? { onRemove: clearReminder } : {})}
              onClose={() => setMenu(null)}
            />
          )}
        </span>
        <button
          type="button"
          className="ghost"
          aria-label={copiedLink ? d.linkCopied : d.copyLink}
          data-tip={`${d.copyLink}\t${keyTip("Mod+Shift+C")}`}
          onClick={copyLink}
        >
          {copiedLink ? `✓ ${d.linkCopied}` : d.copyLink}
        </button>
        <button
          type="button"
          className="ghost"
          aria-label={d.openInEasyRedmine}
          data-tip={d.openInEasyRedmine}
          onClick={openOnServer}
        >
          <Icon name="external" />
        </button>
      </div>
    </header>
  );

  if (viewer !== null) {
    return (
      <div className="view detail" data-view="viewer">
        <header className="head" {...drag}>
          <button
            type="button"
            className="ghost"
            onClick={() => setViewer(null)}
          >
            ‹ {d.ticket}
          </button>
          <h1>{viewer.filename}</h1>
          <button
            type="button"
            className="ghost"
            onClick={() => {
              setError(null);
              client.openAttachment(viewer.id).catch(fail);
            }}
          >
            {d.openInApp}
          </button>
        </header>
        {error && <p className="error">{error}</p>}
        <Viewer id={viewer.id} name={viewer.filename} />
      </div>
    );
  }

  const snoozes = snoozesSinceDone(habits, p.id);
  const strip = reminder && reminderDue && (
    <div className="reminder-strip">
      <Icon name="bell" />
      <span
        data-tip={
          snoozes.length >= 2
            ? `${dueStripText(d, new Date(reminder.at), new Date(reminder.setAt), now)}.\n${d.pushedOn(snoozes.map((s) => tipDate(d, new Date(s.at))))}`
            : undefined
        }
      >
        {snoozes.length >= 2
          ? d.pushedLine(snoozes.length)
          : dueStripText(
              d,
              new Date(reminder.at),
              new Date(reminder.setAt),
              now,
            )}
      </span>
      <button type="button" className="link" onClick={clearReminder}>
        {d.done}
      </button>
      <span className="menu-anchor">
        <button
          type="button"
          className="link"
          onClick={() => setMenu((m) => (m === "later" ? null : "later"))}
        >
          {d.later}
        </button>
        {menu === "later" && (
          <ReminderMenu
            ticketId={p.id}
            now={p.now}
            onPick={setReminder}
            onRemove={clearReminder}
            onClose={() => setMenu(null)}
          />
        )}
      </span>
    </div>
  );

  const body = item && detail && (
    <>
      {p.proposals}
      {strip}
      <p className="kicker">{d.kicker(item.tracker, item.project)}</p>
      <h1 className="title">
        <Subject text={item.subject} />
      </h1>
      {notice && (
        <p className="notice" role="status" ref={noticeLine}>
          {notice}
        </p>
      )}
      <MoveLine
        item={item}
        now={now}
        onAccept={() => setAccepted(true)}
        onUndo={() => setAccepted(false)}
      />
      <Facts
        item={item}
        options={options}
        me={p.me}
        saving={savingLong ? savingFact : null}
        handOver={p.handOver}
        onChange={changeFact}
        onOpen={(id) => p.onOpen(id, false)}
      />
      {openedBefore && <Resume detail={detail} entry={ownEntry} now={now} />}
      {item.unread && item.unread.lines.length > 0 && (
        <section className="block">
          <h2>{d.sinceLastLook}</h2>
          {item.unread.lines.map((l, i) => (
            <p key={i}>
              {l.text}{" "}
              <span className="age">{agoPhrase(d, new Date(l.at), now)}</span>
            </p>
          ))}
        </section>
      )}
      <section className="block">
        <h2>
          {d.description}
          {detail.descriptionHtml !== "" && (
            <button
              type="button"
              className="link"
              onClick={() => setDescOpen((o) => !o)}
            >
              {descOpen ? d.showLess : d.showMore}
            </button>
          )}
        </h2>
        {detail.descriptionHtml === "" ? (
          <p className="unset">{d.noDescription}</p>
        ) : (
          <ServerHtml
            html={detail.descriptionHtml}
            className={descOpen ? "html" : "html folded"}
            onPicture={(id) => {
              const a = detail.attachments.find((x) => x.id === id);
              if (a) setViewer(a);
            }}
          />
        )}
      </section>
      {detail.attachments.length > 0 && (
        <section className="block">
          <h2>
            {d.attachments}
            {detail.attachments.length > 4 && (
              <button
                type="button"
                className="link"
                onClick={() => setAllFiles((a) => !a)}
              >
                {allFiles ? d.showLess : d.showAll(detail.attachments.length)}
              </button>
            )}
          </h2>
          {shownAttachments(detail.attachments, allFiles).map((a) => (
            <button
              key={a.id}
              type="button"
              className={a.image ? "file tile" : "file"}
              aria-busy={opening === a.id || undefined}
              data-tip={`${fileType(d, a.filename)} · ${sizeText(a.size)} · ${a.author}`}
              onClick={() => openFile(a)}
            >
              {a.image ? <Thumb id={a.id} /> : <span className="file-icon" />}
              <span className="name">{a.filename}</span>
              {opening === a.id && <span className="saving">{d.opening}</span>}
            </button>
          ))}
        </section>
      )}
      {detail.children.length > 0 && (
        <Subtasks
          detail={detail}
          rows={subtasks}
          me={p.me}
          onOpen={(id) => p.onOpen(id, false)}
        />
      )}
      {detail.comments.length > 0 && (
        <section className="block">
          <h2>
            {allComments ? d.comments : d.latestComment}
            {detail.comments.length > 1 && (
              <button
                type="button"
                className="link"
                onClick={() => setAllComments((a) => !a)}
              >
                {allComments
                  ? d.latestOnly
                  : d.allComments(detail.comments.length)}
              </button>
            )}
          </h2>
          {(allComments ? detail.comments : detail.comments.slice(-1)).map(
            (c) => (
              <article key={c.id} className="comment">
                <header>
                  <Avatar name={c.author} small />
                  <b>{c.author}</b> ·{" "}
                  <span className="age">
                    {agoPhrase(d, new Date(c.at), now)}
                  </span>
                  <AddReaction r={reactionsOf(c.id)} />
                </header>
                <ServerHtml
                  html={c.html}
                  onPicture={(id) => {
                    const a = detail.attachments.find((x) => x.id === id);
                    if (a) setViewer(a);
                  }}
                />
                <ReactionRow r={reactionsOf(c.id)} />
              </article>
            ),
          )}
        </section>
      )}
      {outboxRows.length > 0 && (
        <section className="block">
          <h2>{d.waitingToSend}</h2>
          {outboxRows.map((row) => (
            <WaitingItem key={row.id} item={row} />
          ))}
        </section>
      )}
    </>
  );

  return (
    <div className="view detail" data-view="detail">
      {header}
      {error && <p className="error">{error}</p>}
      <div className="detail-body">{body ?? (detail === null && strip)}</div>
      <footer className="actions">
        <button
          type="button"
          className="primary"
          disabled={detail === null}
          onClick={() => {
            setSheet(true);
            p.onUpdating?.(true);
          }}
        >
          {d.update}
        </button>
        <button
          type="button"
          className="ghost"
          data-tip={IS_MAC ? undefined : "Ctrl+C"}
          onClick={copySummary}
        >
          {copiedSummary ? d.copied : d.copySummary}
        </button>
        <button
          type="button"
          className="ghost"
          onClick={() => {
            setError(null);
            client.openInTeam(p.id).catch(fail);
          }}
        >
          {d.openInTeam}
        </button>
        <button type="button" className="ghost" onClick={openOnServer}>
          {d.openInEasyRedmine}
        </button>
      </footer>
      {sheet &&
        p.sheet?.({
          id: p.id,
          options,
          onClose: () => {
            setSheet(false);
            p.onUpdating?.(false);
          },
          onSaved: (det, timeError, queued) => {
            setSheet(false);
            p.onUpdating?.(false);
            setDetail(det);
            void loadOptions();
            setError(timeError ? d.timeNotLogged(timeError) : null);
            if (queued)
              setNotice(`${d.waitingToSend} · ${d.waitsForConnection}`);
          },
        })}
    </div>
  );
}

function MoveLine(p: {
  item: NonNullable<IssueDetail["item"]>;
  now: Date;
  onAccept: () => void;
  onUndo: () => void;
}) {
  const { dict: d } = usePage();
  if (p.item.accepted) {
    return (
      <p className="move-line">
        {d.acceptedLine}{" "}
        <button type="button" className="link" onClick={p.onUndo}>
          {d.undo}
        </button>
      </p>
    );
  }
  const n = p.item.needsYou;
  if (!n) return null;
  return (
    <p className="move-line banner">
      <b>{d.yourMove}</b> ·{" "}
      {d.reasonAt(n.text, agoPhrase(d, new Date(n.at), p.now))}
      {canAccept(p.item) && (
        <>
          {" "}
          <button type="button" className="link" onClick={p.onAccept}>
            {d.accept}
          </button>
        </>
      )}
    </p>
  );
}

function FactRow(p: {
  label: string;
  value: string;
  saving: boolean;
  children?: ReactNode;
  tip?: string;
}) {
  const { dict: d } = usePage();
  return (
    <div className="fact">
      <span className="label">{p.label}</span>
      <span
        className={p.value === "" ? "value unset" : "value"}
        data-tip={p.tip}
      >
        {p.children ?? (p.value === "" ? d.none : p.value)}
      </span>
      {p.saving && <span className="saving">{d.savingNow}</span>}
    </div>
  );
}

function InPlaceEditor(p: {
  kind: "date" | "hours";
  label: string;
  value: string;
  shown: string;
  onSave: (text: string) => boolean;
  onNone: () => void;
}) {
  const { dict: d } = usePage();
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(p.value);
  const [invalid, setInvalid] = useState(false);
  // At rest the value alone is drawn, so that no click meant for it clears it; "None" stands
  // apart beside the input.
  if (!editing) {
    return (
      <button
        type="button"
        className="link value-edit"
        aria-label={p.label}
        onClick={() => {
          setText(p.value);
          setInvalid(false);
          setEditing(true);
        }}
      >
        {p.shown === "" ? d.none : p.shown}
      </button>
    );
  }
  const leave = () => {
    if (p.onSave(text)) setEditing(false);
    else setInvalid(true);
  };
  return (
    <>
      <span className="inplace">
        <input
          autoFocus
          aria-label={p.label}
          aria-invalid={invalid || undefined}
          type={p.kind === "date" ? "date" : "text"}
          inputMode={p.kind === "hours" ? "decimal" : undefined}
          value={text}
          onChange={(e) => {
            setText(e.target.value);
            setInvalid(false);
          }}
          onBlur={leave}
          onKeyDown={(e) => {
            e.stopPropagation();
            if (e.key === "Enter") leave();
            if (e.key === "Escape") setEditing(false);
          }}
        />
        {p.shown !== "" && (
          <button
            type="button"
            className="link"
            // The input keeps the focus, so that leaving it saves nothing first.
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => {
              setEditing(false);
              p.onNone();
            }}
          >
            {d.none}
          </button>
        )}
      </span>
      {invalid && <span className="hint">{d.estimateHint}</span>}
    </>
  );
}

function Facts(p: {
  item: IssueDetail["item"];
  options: UpdateOptions | null;
  me: string | null;
  saving: Fact | null;
  handOver: boolean;
  onChange: (fact: Fact, value: FactValue, reads: string) => void;
  onOpen: (id: Id) => void;
}) {
  const { dict: d } = usePage();
  const t = p.item;
  const o = p.options;
  const hasSprint = t.sprint !== undefined && t.sprint !== null;
  const hasPoints = t.storyPoints !== undefined && t.storyPoints !== null;
  const showSprint =
    hasSprint || ((o?.sprints ?? null) !== null && o?.sprints !== undefined);
  const showPoints =
    hasSprint ||
    hasPoints ||
    (o?.storyPoints !== undefined && o.storyPoints !== null);
  const estimate = t.estimatedHours ?? null;
  const estimateShown =
    estimate === null || estimate === 0
      ? ""
      : d.hoursUnit(hoursText(d, estimate));
  const due = t.dueDate ?? null;
  const dueShown =
    due === null ? "" : nearDay(d, parseDate(due) ?? new Date(due), new Date());
  const pick =
    (fact: Fact, list: { id: Id; name: string }[], current: Id | null) =>
    (id: number | string, name: string) => {
      if (typeof id !== "number" || id === current) return;
      p.onChange(fact, id, name || nameOf(list, id));
    };
  const people = o ? o.members.map((m) => ({ id: m.id, name: m.name })) : [];
  const suggested = o
    ? o.suggested.map((s) => ({ id: s.id, name: s.name, why: s.why }))
    : [];
  const authors =
    o && !o.members.some((m) => m.id === o.authorId)
      ? [{ id: o.authorId, name: t.author }, ...people]
      : people;
  const assigneeShown = t.assigneeIsMe ? d.you : (t.assignee ?? d.nobody);
  return (
    <section className="facts">
      <div className="group">
        <FactRow
          label={d.status}
          value={t.status}
          saving={p.saving === "status"}
        >
          {o && (
            <OptionPicker
              label={d.status}
              shown={t.status}
              current={o.statusId}
              options={o.statuses}
              onPick={pick("status", o.statuses, o.statusId)}
            />
          )}
        </FactRow>
        <FactRow
          label={d.priority}
          value={t.priority}
          saving={p.saving === "priority"}
        >
          {o && (
            <OptionPicker
              label={d.priority}
              shown={t.priority}
              current={o.priorityId}
              options={o.priorities}
              onPick={pick("priority", o.priorities, o.priorityId)}
            />
          )}
        </FactRow>
        <FactRow label={d.due} value={dueShown} saving={p.saving === "dueDate"}>
          {o && (
            <InPlaceEditor
              kind="date"
              label={d.due}
              value={due ?? ""}
              shown={dueShown}
              onSave={(text) => {
                const next = dueEdit(text, due);
                if (next !== null) p.onChange("dueDate", next, next);
                return true;
              }}
              onNone={() => p.onChange("dueDate", null, d.none)}
            />
          )}
        </FactRow>
        {showSprint && (
          <FactRow
            label={d.sprint}
            value={t.sprint?.name ?? ""}
            saving={p.saving === "sprint"}
          >
            {o && o.sprints && (
              <OptionPicker
                label={d.sprint}
                shown={t.sprint?.name ?? d.none}
                current={t.sprint?.id ?? 0}
                options={[{ id: 0, name: d.none }, ...o.sprints]}
                onPick={(id, name) => {
                  if (typeof id !== "number" || id === (t.sprint?.id ?? 0))
                    return;
                  p.onChange(
                    "sprint",
                    id === 0 ? null : id,
                    id === 0 ? d.none : name,
                  );
                }}
              />
            )}
          </FactRow>
        )}
        {showPoints && (
          <FactRow
            label={d.storyPoints}
            value={hasPoints ? hoursText(d, t.storyPoints ?? 0) : ""}
            saving={p.saving === "storyPoints"}
            {...(!hasSprint && !hasPoints ? { tip: d.pointsUnknownTip } : {})}
          >
            {!hasSprint && !hasPoints ? (
              d.pointsUnknown
            ) : o && o.storyPoints ? (
              <OptionPicker
                label={d.storyPoints}
                shown={hasPoints ? hoursText(d, t.storyPoints ?? 0) : d.none}
                current={hasPoints ? String(t.storyPoints) : "none"}
                options={[
                  { id: "none", name: d.none },
                  ...o.storyPoints.map((n) => ({
                    id: String(n),
                    name: hoursText(d, n),
                  })),
                ]}
                onPick={(id, name) => {
                  const value = id === "none" ? null : Number(id);
                  if (value === (t.storyPoints ?? null)) return;
                  p.onChange(
                    "storyPoints",
                    value,
                    value === null ? d.none : name,
                  );
                }}
              />
            ) : undefined}
          </FactRow>
        )}
        <FactRow
          label={d.estimate}
          value={estimateShown}
          saving={p.saving === "estimate"}
        >
          {o && (
            <InPlaceEditor
              kind="hours"
              label={d.estimate}
              value={
                estimate === null || estimate === 0
                  ? ""
                  : hoursText(d, estimate)
              }
              shown={estimateShown}
              onSave={(text) => {
                const edit = estimateEdit(text, estimate);
                if (edit.kind === "invalid") return false;
                if (edit.kind === "save" && edit.value !== null)
                  p.onChange(
                    "estimate",
                    edit.value,
                    d.hoursUnit(hoursText(d, edit.value)),
                  );
                return true;
              }}
              onNone={() => p.onChange("estimate", null, d.none)}
            />
          )}
        </FactRow>
      </div>
      <div className="group">
        <FactRow
          label={d.assignee}
          value={assigneeShown}
          saving={p.saving === "assignee"}
        >
          {o ? (
            <OptionPicker
              label={d.assignee}
              shown={assigneeShown}
              current={o.assigneeId}
              options={people}
              suggested={suggested}
              people
              openAtStart={p.handOver}
              onPick={pick("assignee", people, o.assigneeId)}
            >
              {t.assignee && (
                <Avatar name={t.assignee} small me={t.assigneeIsMe} />
              )}
              {assigneeShown}
            </OptionPicker>
          ) : (
            <>
              {t.assignee && (
                <Avatar name={t.assignee} small me={t.assigneeIsMe} />
              )}
              {assigneeShown}
            </>
          )}
        </FactRow>
        <FactRow
          label={d.author}
          value={t.author}
          saving={p.saving === "author"}
        >
          {o && (
            <OptionPicker
              label={d.author}
              shown={t.author}
              current={o.authorId}
              options={authors}
              people
              onPick={pick("author", authors, o.authorId)}
            />
          )}
        </FactRow>
        <FactRow label={d.parent} value={t.parent ? "#" : ""} saving={false}>
          {t.parent && (
            <button
              type="button"
              className="link"
              onClick={() => t.parent && p.onOpen(t.parent.id)}
            >
              #{t.parent.id} {t.parent.name}
            </button>
          )}
        </FactRow>
        <FactRow
          label={d.lastChange}
          value={tipDate(d, new Date(t.updatedOn))}
          saving={false}
        />
      </div>
    </section>
  );
}

function Resume(p: {
  detail: IssueDetail;
  entry: LastOwnEntry | null;
  now: Date;
}) {
  const { dict: d } = usePage();
  const comment = lastOwnComment(p.detail);
  if (!comment && !p.entry) return null;
  return (
    <section className="block">
      <h2>{d.resumeTitle}</h2>
      {comment && (
        <p>
          {d.resumeComment} · {comment.text}{" "}
          <span className="age">
            {agoPhrase(d, new Date(comment.at), p.now)}
          </span>
        </p>
      )}
      {p.entry && (
        <p>
          {d.resumeTime(hoursText(d, p.entry.hours))}
          {p.entry.comments ? ` · ${p.entry.comments}` : ""}{" "}
          <span className="age">
            {nearDay(d, parseDate(p.entry.spentOn) ?? p.now, p.now)}
          </span>
        </p>
      )}
    </section>
  );
}

function Subtasks(p: {
  detail: IssueDetail;
  rows: Subtask[] | null;
  me: string | null;
  onOpen: (id: Id) => void;
}) {
  const { dict: d } = usePage();
  const children = p.detail.children as { id: Id; subject: string }[];
  const rows: Subtask[] =
    p.rows ??
    children.map((c) => ({
      id: c.id,
      subject: c.subject,
      status: "",
      assignee: null,
    }));
  const closed = rows.filter((r) => r.done === true).length;
  return (
    <section className="block">
      <h2>
        {d.subtasks} <span className="count">{rows.length}</span>
        {p.rows && (
          <span className="meta">{d.closedOf(closed, rows.length)}</span>
        )}
      </h2>
      {rows.map((r) => (
        <button
          key={r.id}
          type="button"
          className="subtask"
          onClick={() => p.onOpen(r.id)}
        >
          {r.done === undefined ? null : (
            <span className={r.done ? "circle done" : "circle"}>
              {r.done ? "✓" : ""}
            </span>
          )}
          <span className="subject">{r.subject}</span>
          {r.assignee ? (
            <Avatar
              name={r.assignee.name}
              small
              me={r.assignee.name === p.me}
            />
          ) : (
            <span className="gap" />
          )}
          <span className="status">{r.status}</span>
        </button>
      ))}
    </section>
  );
}

function Thumb(p: { id: Id }) {
  const [src, setSrc] = useState<string | null>(null);
  const [broken, setBroken] = useState(false);
  useEffect(() => {
    let alive = true;
    client
      .attachmentImage(p.id)
      .then((url) => alive && setSrc(url))
      .catch(() => alive && setBroken(true));
    return () => {
      alive = false;
    };
  }, [p.id]);
  return src ? (
    <img src={src} alt="" />
  ) : (
    <span className={broken ? "thumb broken" : "thumb"} />
  );
}

function Viewer(p: { id: Id; name: string }) {
  const { dict: d } = usePage();
  const [small, setSmall] = useState<string | null>(null);
  const [full, setFull] = useState<string | null>(null);
  const [actual, setActual] = useState(false);
  const stage = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let alive = true;
    client
      .attachmentImage(p.id)
      .then((u) => alive && setSmall(u))
      .catch(() => undefined);
    client
      .attachmentFull(p.id)
      .then((u) => alive && setFull(u))
      .catch(() => undefined);
    return () => {
      alive = false;
    };
  }, [p.id]);
  const src = full ?? small;
  if (!src) return <p className="loading">{d.loading}</p>;
  return (
    <div ref={stage} className={actual ? "stage actual" : "stage"}>
      <img
        src={src}
        alt={p.name}
        onClick={(e) => {
          const img = e.currentTarget;
          const box = img.getBoundingClientRect();
          const fx = (e.clientX - box.left) / box.width;
          const fy = (e.clientY - box.top) / box.height;
          const st = stage.current;
          const sb = st?.getBoundingClientRect();
          const next = !actual;
          setActual(next);
          // The clicked point stays under the pointer.
          requestAnimationFrame(() => {
            if (!st || !sb || !next) return;
            st.scrollLeft = fx * img.naturalWidth - (e.clientX - sb.left);
            st.scrollTop = fy * img.naturalHeight - (e.clientY - sb.top);
          });
        }}
      />
    </div>
  );
}
