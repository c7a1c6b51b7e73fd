// SPDX-License-Identifier: MIT
// The feedback sheet: a kind, a text with screenshots, optionally the app log and a contact
// address, sent to the makers through the back end; it shows exactly what will be sent.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import {
  client,
  type FeedbackContext,
  type FeedbackKind,
  type StagedFile,
} from "../../bridge";
import { SendButton } from "../../common/components";
import { usePage } from "../../common/page";
import {
  FileList,
  NoteEditor,
  useFileEvents,
  type NoteEditorHandle,
} from "../../editor";
import {
  buildDraft,
  canSend,
  contactRefused,
  failureText,
  appName,
  KINDS,
  pictureVerdict,
  verdictHint,
} from "./logic";
import { updateHost } from "./host";

export interface FeedbackFormProps {
  /** The view kind the report is about. */
  screen: "queue" | "detail" | "create";
  onClose: () => void;
}

const isSendKey = (e: { key: string; metaKey: boolean; ctrlKey: boolean }) =>
  e.key === "Enter" && (e.metaKey || e.ctrlKey);

export function FeedbackForm(props: FeedbackFormProps) {
  const { dict: d, lang } = usePage();
  const [context, setContext] = useState<FeedbackContext | null>(null);
  const [kind, setKind] = useState<FeedbackKind>("bug");
  const [text, setText] = useState("");
  const [contact, setContact] = useState("");
  const [includeLog, setIncludeLog] = useState(false);
  const [log, setLog] = useState<string | null>(null);
  const [logShown, setLogShown] = useState(false);
  const [pictures, setPictures] = useState<StagedFile[]>([]);
  const [hint, setHint] = useState<string | null>(null);
  const [hover, setHover] = useState(false);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [sentId, setSentId] = useState<string | null>(null);
  // The pictures taken so far, counted at once so that a burst of files is filtered in order.
  const taken = useRef<StagedFile[]>([]);
  const editor = useRef<NoteEditorHandle>(null);
  const sheet = useRef<HTMLElement>(null);

  // Opening: the window stays up and files are heard first, then the context is asked.
  useFileEvents({
    staged: (files) => {
      const names: string[] = [];
      for (const f of files) {
        const verdict = pictureVerdict(f.name, taken.current.length);
        if (verdict === "take") {
          taken.current = [...taken.current, f];
          names.push(f.name);
        } else {
          void client.removeFile(f.id).catch(() => undefined);
          setHint(verdictHint(d, verdict));
        }
      }
      setPictures(taken.current);
      if (names.length > 0) editor.current?.insertPictures(names);
    },
    dropped: (e) => {
      if (e !== null) setHint(e);
    },
    failed: setHint,
    hover: setHover,
  });

  useEffect(() => {
    let alive = true;
    client
      .feedbackContext()
      .then((c) => alive && setContext(c))
      .catch(() => undefined);
    return () => {
      alive = false;
    };
  }, []);

  const removePicture = (f: StagedFile) => {
    taken.current = taken.current.filter((x) => x.id !== f.id);
    setPictures(taken.current);
    editor.current?.removePicture(f.name);
    void client.removeFile(f.id).catch(() => undefined);
  };

  const possible = canSend(text, sending, sentId !== null);

  const send = async () => {
    if (!possible) return;
    if (contactRefused(contact)) {
      setError(d.feedbackErrors.contact);
      return;
    }
    setSending(true);
    setError(null);
    const draft = buildDraft({
      kind,
      text,
      contact,
      screen: props.screen,
      language: lang,
      includeLog,
    });
    try {
      setSentId(
        await client.feedbackSend(
          draft,
          taken.current.map((f) => f.id),
        ),
      );
    } catch (e: unknown) {
      setError(failureText(d, e, updateHost));
    } finally {
      setSending(false);
    }
  };
  const sendRef = useRef(send);
  sendRef.current = send;
  const closeRef = useRef(props.onClose);
  closeRef.current = props.onClose;

  // The sheet is modal: keys from outside it reach no screen beneath.
  useEffect(() => {
    const outside = (e: globalThis.KeyboardEvent) => {
      if (sheet.current?.contains(e.target as Node | null)) return;
      e.stopPropagation();
      if (e.key === "Escape") {
        e.preventDefault();
        closeRef.current();
      } else if (isSendKey(e)) {
        e.preventDefault();
        void sendRef.current();
      }
    };
    window.addEventListener("keydown", outside, true);
    return () => window.removeEventListener("keydown", outside, true);
  }, []);
  // Keys inside: the editor has its say first (Escape closes its popup before the sheet).
  const inside = (e: KeyboardEvent) => {
    e.stopPropagation();
    if (e.key === "Escape" && !e.defaultPrevented) {
      e.preventDefault();
      props.onClose();
    } else if (isSendKey(e)) {
      e.preventDefault();
      void send();
    }
  };

  const showLog = () => {
    if (logShown) {
      setLogShown(false);
      return;
    }
    setLogShown(true);
    if (log !== null) return;
    client
      .feedbackLog()
      .then((t) => setLog(t ?? ""))
      .catch(() => setLog(""));
  };

  const facts: [string, string][] = [];
  if (context)
    facts.push(
      [d.feedbackApp, `${appName(context.app)} ${context.version}`],
      [d.feedbackSystem, context.os],
    );
  facts.push([d.feedbackScreen, props.screen]);
  if (context) facts.push([d.feedbackInstall, context.install]);

  return (
    <div className="sheet-wrap" data-testid="feedback-sheet">
      <div className="scrim" onClick={props.onClose} />
      <section
        ref={sheet}
        className="sheet compose feedback"
        role="dialog"
        aria-label={d.feedbackRow}
        onKeyDown={inside}
      >
        <h2>{d.feedbackRow}</h2>
        {sentId !== null ? (
          <p className="sent">{d.feedbackSent(sentId)}</p>
        ) : (
          <>
            {error && (
              <div className="banner error" role="alert">
                {error}
              </div>
            )}
            <div className="kinds">
              {KINDS.map((k) => (
                <button
                  key={k}
                  type="button"
                  className="chip"
                  aria-pressed={kind === k}
                  onClick={() => setKind(k)}
                >
                  {d.feedbackKinds[k]}
                </button>
              ))}
            </div>
            <NoteEditor
              key={kind}
              handle={editor}
              label={d.feedbackNote}
              placeholder={d.feedbackPlaceholder[kind]}
              people={[]}
              initial={text}
              onChange={setText}
              autofocus
            />
            <FileList
              files={pictures}
              error={hint}
              hover={hover}
              onRemove={removePicture}
              title={null}
              drop={d.feedbackDrop}
            />
            <div className="compose-row">
              <label>
                <input
                  type="checkbox"
                  checked={includeLog}
                  onChange={(e) => setIncludeLog(e.target.checked)}
                />{" "}
                {d.feedbackLog}
              </label>
              <button type="button" className="link" onClick={showLog}>
                {logShown ? d.feedbackHide : d.feedbackShow}
              </button>
            </div>
            <label className="contact">
              <span className="label">{d.feedbackContact}</span>
              <input
                type="email"
                value={contact}
                onChange={(e) => setContact(e.target.value)}
              />
            </label>
            {logShown && <pre className="log-preview">{log ?? ""}</pre>}
            <details className="what">
              <summary>{d.feedbackWhat}</summary>
              <dl>
                {facts.map(([label, value]) => (
                  <div key={label}>
                    <dt>{label}</dt>
                    <dd>{value}</dd>
                  </div>
                ))}
              </dl>
            </details>
          </>
        )}
        <div className="compose-actions">
          {sentId !== null ? (
            <button type="button" className="primary" onClick={props.onClose}>
              {d.feedbackClose}
            </button>
          ) : (
            <>
              <button type="button" className="ghost" onClick={props.onClose}>
                {d.cancel}
              </button>
              <SendButton
                disabled={!possible}
                sending={sending}
                onClick={() => void send()}
              />
            </>
          )}
        </div>
      </section>
    </div>
  );
}
