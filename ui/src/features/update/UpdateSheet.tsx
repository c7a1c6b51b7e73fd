// SPDX-License-Identifier: MIT
// The compose sheet over the ticket detail: note, status, assignee, time and files in one update.
import { useEffect, useRef, useState } from "react";
import {
  client,
  type Id,
  type IssueDetail,
  type UpdateOptions,
} from "../../bridge";
import { SendButton } from "../../common/components";
import { OptionPicker } from "../../common/OptionPicker";
import { usePage } from "../../common/page";
import {
  FileList,
  NoteEditor,
  useStagedFiles,
  type NoteEditorHandle,
} from "../../editor";
import { parseHours } from "../../i18n";
import { trackSaving } from "../../motion";
import {
  buildUpdate,
  canSend,
  collectPicks,
  keepDraft,
  peopleOptions,
  readDraft,
  shownReceiver,
  statusOptions,
  usualNext,
  draftKey,
} from "./logic";
import { removeItem } from "../../common/localStore";

export interface UpdateSheetProps {
  id: Id;
  options?: UpdateOptions | null;
  onClose: () => void;
  onSaved: (
    detail: IssueDetail,
    timeError: string | null,
    queued: boolean,
  ) => void;
}

export function UpdateSheet(props: UpdateSheetProps) {
  const { dict: d, server } = usePage();
  const [options, setOptions] = useState<UpdateOptions | null>(
    props.options ?? null,
  );
  const [optionsError, setOptionsError] = useState<string | null>(null);
  const [draft] = useState(() => readDraft(props.id));
  const [hadDraft, setHadDraft] = useState(draft !== null);
  const [note, setNote] = useState(draft?.note ?? "");
  const [time, setTime] = useState(draft?.time ?? "");
  const [status, setStatus] = useState<Id>(props.options?.statusId ?? 0);
  const [assignee, setAssignee] = useState<Id | null>(
    props.options?.assigneeId ?? null,
  );
  const [sending, setSending] = useState(false);
  const [sendError, setSendError] = useState<string | null>(null);
  const [muted, setMuted] = useState<ReadonlySet<string>>(new Set());
  const [editorKey, setEditorKey] = useState(0);
  const editor = useRef<NoteEditorHandle>(null);
  const staged = useStagedFiles((names) =>
    editor.current?.insertPictures(names),
  );

  useEffect(() => {
    if (props.options) return;
    let alive = true;
    client
      .updateOptions(props.id)
      .then((o) => {
        if (!alive) return;
        setOptions(o);
        setStatus(o.statusId);
        setAssignee(o.assigneeId);
      })
      .catch((e: unknown) => alive && setOptionsError(String(e)));
    return () => {
      alive = false;
    };
  }, [props.id, props.options]);

  useEffect(() => keepDraft(props.id, note, time), [props.id, note, time]);

  const hours = parseHours(time, 24);
  const cur = {
    statusId: options?.statusId ?? 0,
    assigneeId: options?.assigneeId ?? null,
  };
  const values = {
    statusId: status,
    assigneeId: assignee,
    note,
    hours,
    files: staged.files,
  };
  const possible = canSend(values, cur, sending);

  const forget = (key: string) => {
    setMuted((m) => new Set(m).add(key));
    client.forgetOptions(props.id);
    void client.muteSuggestion(key).catch(() => undefined);
    return () => {
      setMuted((m) => {
        const next = new Set(m);
        next.delete(key);
        return next;
      });
      client.forgetOptions(props.id);
      void client.forgetSuggestion(key).catch(() => undefined);
    };
  };

  const send = async () => {
    if (!possible) return;
    setSending(true);
    setSendError(null);
    const next = options ? usualNext(options, muted) : null;
    const receiver = options ? shownReceiver(options, status, muted) : null;
    const owners = options
      ? options.suggested.flatMap((s) =>
          s.usual && !muted.has(s.usual.mute) ? [s.usual] : [],
        )
      : [];
    try {
      const answer = await trackSaving(
        props.id,
        buildUpdate(values, cur, server === "easy8").then((update) =>
          client.updateTicket(props.id, update, true),
        ),
      );
      if (options) {
        const picks = collectPicks(options, values, { next, receiver, owners });
        if (picks.length > 0)
          void client.notePicks(props.id, picks).catch(() => undefined);
      }
      removeItem(draftKey(props.id));
      props.onSaved(answer.detail, answer.timeError, answer.queued);
    } catch (e: unknown) {
      setSendError(typeof e === "string" ? e : String(e));
      setSending(false);
    }
  };
  const sendRef = useRef(send);
  sendRef.current = send;

  const close = () => {
    if (!sending) props.onClose();
  };
  const closeRef = useRef(close);
  closeRef.current = close;
  useEffect(() => {
    // A pop-up inside the sheet (a picker, the note's completion list) that takes an Escape
    // marks it handled: the sheet closes only on one that nothing inside took.
    const keys = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.defaultPrevented) {
        e.preventDefault();
        closeRef.current();
      } else if (e.key === "Enter" && (e.metaKey || e.ctrlKey)) {
        e.preventDefault();
        void sendRef.current();
      }
    };
    window.addEventListener("keydown", keys);
    return () => window.removeEventListener("keydown", keys);
  }, []);

  const discard = () => {
    removeItem(draftKey(props.id));
    setNote("");
    setTime("");
    setHadDraft(false);
    setEditorKey((k) => k + 1);
  };

  const statuses = options
    ? statusOptions(options, muted, d, forget)
    : { suggested: [], rest: [] };
  const people = options
    ? peopleOptions(options, status, muted, d, forget)
    : [];
  // Without options neither the status nor the assignee is known: never "Nobody" then.
  const notLoaded = optionsError ? "—" : d.loading;
  const statusName = options
    ? (options.statuses.find((s) => s.id === status)?.name ?? null)
    : notLoaded;
  const assigneeName = !options
    ? notLoaded
    : assignee === null
      ? d.nobody
      : (options.members.find((m) => m.id === assignee)?.name ?? null);
  const mentions = (options?.mentions ?? []).map((m) => ({
    id: m.id,
    name: m.name,
    login: m.login,
  }));

  return (
    <div className="sheet-wrap" data-testid="update-sheet">
      <div className="scrim" onClick={close} />
      <section
        className="sheet compose"
        role="dialog"
        aria-label={d.replyTo(props.id)}
      >
        <h2>{d.replyTo(props.id)}</h2>
        {sendError && (
          <div className="banner error" role="alert">
            <strong>{d.notSent}</strong> · {sendError}
          </div>
        )}
        {optionsError && <div className="options-error">{optionsError}</div>}
        <NoteEditor
          key={editorKey}
          handle={editor}
          label={d.note}
          placeholder={d.notePlaceholder}
          people={mentions}
          initial={editorKey === 0 ? note : ""}
          onChange={setNote}
          disabled={sending}
        />
        <div className="compose-rows">
          <div className="compose-row">
            <span className="label">{d.status}</span>
            <OptionPicker
              label={d.status}
              shown={statusName}
              current={status}
              options={statuses.rest}
              suggested={statuses.suggested}
              disabled={!options || sending}
              onPick={(id) => setStatus(Number(id))}
            />
          </div>
          <div className="compose-row">
            <span className="label">{d.assignTo}</span>
            <OptionPicker
              label={d.assignTo}
              shown={assigneeName}
              current={assignee}
              options={(options?.members ?? []).map((m) => ({
                id: m.id,
                name: m.name,
              }))}
              suggested={people}
              people
              disabled={!options || sending}
              onPick={(id) => setAssignee(Number(id))}
            >
              {assigneeName ?? d.nobody}
              {options && assignee === options.assigneeId && (
                <span className="hint"> {d.current}</span>
              )}
            </OptionPicker>
          </div>
          <div className="compose-row">
            <span className="label">{d.logTime}</span>
            {["15m", "30m", "1h"].map((chip) => (
              <button
                key={chip}
                type="button"
                className="chip"
                disabled={sending}
                onClick={() => setTime(chip)}
              >
                {chip}
              </button>
            ))}
            <input
              className="time"
              aria-label={d.timeSpent}
              placeholder="1h 30m"
              value={time}
              disabled={sending}
              onChange={(e) => setTime(e.target.value)}
            />
          </div>
          {hours.kind === "invalid" && (
            <div className="hint error">{d.timeFormat}</div>
          )}
        </div>
        <FileList
          files={staged.files}
          error={staged.error}
          hover={staged.hover}
          onRemove={(f) => {
            editor.current?.removePicture(f.name);
            staged.remove(f);
          }}
        />
        <div className="compose-actions">
          {hadDraft && (
            <button
              type="button"
              className="ghost"
              disabled={sending}
              onClick={discard}
            >
              {d.discardDraft}
            </button>
          )}
          <button
            type="button"
            className="ghost"
            onClick={close}
            disabled={sending}
          >
            {d.cancel}
          </button>
          <SendButton
            disabled={!possible}
            sending={sending}
            onClick={() => void send()}
          />
        </div>
      </section>
    </div>
  );
}
