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
  type TicketItem,
  type UpdateOptions,
  type LastOwnEntry,
} from "../../bridge";
import { IS_MAC, Subject } from "../../common/components";
import {
  lastOpenedBeforeToday,
  noteHabit,
  snoozesSinceDone,
  useHabits,
} from "../../common/habits";
import { usePage } from "../../common/page";
import { togglePin, usePins } from "../../common/pins";
import { useOutbox } from "../../common/shared";
import { WaitingItem } from "../../common/WaitingItem";
import { futureMoment } from "../../i18n";
import { trackSaving } from "../../motion";
import { Attachments } from "./Attachments";
import { Comments, SinceLastLook } from "./Comments";
import { Description } from "./Description";
import { DetailActions } from "./DetailActions";
import { DetailHeader } from "./DetailHeader";
import { Facts } from "./Facts";
import { useFlash } from "./flash";
import {
  canAccept,
  factReading,
  factUpdate,
  NOTICE_FIELD,
  type Fact,
  type FactValue,
} from "./logic";
import { MoveLine } from "./MoveLine";
import { useReactions } from "./Reactions";
import { ReminderStrip } from "./ReminderStrip";
import { Resume } from "./Resume";
import { Subtasks } from "./Subtasks";
import { Viewer } from "./Viewer";

export interface DetailProps {
  id: Id;
  handOver: boolean;
  now: number;
  me: string | null;
  /** The ticket's row in the newest snapshot, if it has one. */
  row?: TicketItem | null;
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

  // A snapshot that arrives once the ticket was asked for is at least as new as what was
  // shown, and speaks the language of its moment: its row replaces the detail's. What was
  // unread when the ticket was opened stays on view, though opening it has marked it read.
  const rowAtOpen = useRef(p.row ?? null);
  const newerRow = useRef<TicketItem | null>(null);
  const withUnread = (row: TicketItem, shown: TicketItem): TicketItem =>
    row.unread && row.unread.lines.length > 0
      ? row
      : { ...row, unread: shown.unread };
  useEffect(() => {
    const row = p.row ?? null;
    if (row === null || row === rowAtOpen.current) return;
    newerRow.current = row;
    setDetail((cur) =>
      cur ? { ...cur, item: withUnread(row, cur.item) } : cur,
    );
  }, [p.row]);

  // Loading; the ticket's cached options are dropped when the screen closes.
  useEffect(() => {
    client
      .openIssue(p.id)
      .then((det) => {
        if (!alive.current) return;
        setDetail(
          newerRow.current
            ? { ...det, item: withUnread(newerRow.current, det.item) }
            : det,
        );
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

  const onPicture = (id: Id) => {
    const a = detail?.attachments.find((x) => x.id === id);
    if (a) setViewer(a);
  };

  const header = (
    <DetailHeader
      id={p.id}
      now={p.now}
      widget={p.widget}
      picture={
        viewer === null
          ? null
          : {
              name: viewer.filename,
              onBack: () => setViewer(null),
              onOpenInApp: () => {
                setError(null);
                client.openAttachment(viewer.id).catch(fail);
              },
            }
      }
      pinned={pinned}
      reminder={reminder}
      confirm={confirm}
      canRemind={detail !== null || reminder !== null}
      bellOpen={menu === "bell"}
      copiedId={copiedId}
      copiedLink={copiedLink}
      onBack={p.onBack}
      onCopyId={copyId}
      onPin={() => togglePin(p.id)}
      onBell={() => setMenu((m) => (m === "bell" ? null : "bell"))}
      onRemind={setReminder}
      onClearReminder={clearReminder}
      onCloseMenu={() => setMenu(null)}
      onCopyLink={copyLink}
      onOpenOnServer={openOnServer}
    />
  );

  if (viewer !== null) {
    return (
      <div className="view detail" data-view="viewer">
        {header}
        {error && <p className="error">{error}</p>}
        <Viewer id={viewer.id} name={viewer.filename} />
      </div>
    );
  }

  const strip = reminder && reminderDue && (
    <ReminderStrip
      id={p.id}
      now={p.now}
      reminder={reminder}
      snoozes={snoozesSinceDone(habits, p.id)}
      laterOpen={menu === "later"}
      onDone={clearReminder}
      onLater={() => setMenu((m) => (m === "later" ? null : "later"))}
      onRemind={setReminder}
      onCloseMenu={() => setMenu(null)}
    />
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
        <SinceLastLook lines={item.unread.lines} now={now} />
      )}
      <Description
        html={detail.descriptionHtml}
        open={descOpen}
        onFold={() => setDescOpen((o) => !o)}
        onPicture={onPicture}
      />
      {detail.attachments.length > 0 && (
        <Attachments
          attachments={detail.attachments}
          all={allFiles}
          onAll={() => setAllFiles((a) => !a)}
          opening={opening}
          onOpen={openFile}
        />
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
        <Comments
          comments={detail.comments}
          all={allComments}
          onAll={() => setAllComments((a) => !a)}
          now={now}
          reactionsOf={reactionsOf}
          onPicture={onPicture}
        />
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
      <DetailActions
        canUpdate={detail !== null}
        copiedSummary={copiedSummary}
        onUpdate={() => {
          setSheet(true);
          p.onUpdating?.(true);
        }}
        onCopySummary={copySummary}
        onOpenInTeam={() => {
          setError(null);
          client.openInTeam(p.id).catch(fail);
        }}
        onOpenOnServer={openOnServer}
      />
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
