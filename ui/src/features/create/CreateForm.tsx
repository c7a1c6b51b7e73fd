// SPDX-License-Identifier: MIT
// The new-ticket form: project, type, title, description, assignee and files, with its draft
// and the guard against creating a ticket twice.
import { useEffect, useRef, useState } from "react";
import {
  client,
  subscribe,
  type Id,
  type Me,
  type NewTicketOptions,
} from "../../bridge";
import { Avatar, IS_MAC, KeyCap, keyCap } from "../../common/components";
import { Icon } from "../../common/icons";
import { OptionPicker } from "../../common/OptionPicker";
import { usePage } from "../../common/page";
import { FileList, useStagedFiles } from "../../editor";
import { PeoplePicker } from "./PeoplePicker";
import {
  changedSinceCheck,
  chooseTracker,
  defaultProject,
  dropDraft,
  finishUrl,
  hasContent,
  memberOr,
  readDraft,
  readFailure,
  rememberCreated,
  sortProjects,
  storeDraft,
  type Check,
  type CreateDraft,
  type Failure,
} from "./logic";

export interface CreateFormProps {
  me: Me | null;
  /** On the desktop as a widget: the header drags the window. */
  widget: boolean;
  onBack: () => void;
  onOpen: (id: Id) => void;
}

type Phase = "idle" | "creating" | "checking" | "done";

export function CreateForm(props: CreateFormProps) {
  const { dict: d, baseUrl } = usePage();
  const [initial] = useState(readDraft);
  const [hadDraft, setHadDraft] = useState(initial !== null);
  const [options, setOptions] = useState<NewTicketOptions | null>(null);
  const [optionsError, setOptionsError] = useState<string | null>(null);
  const [projectId, setProjectId] = useState<Id | null>(
    initial?.projectId ?? defaultProject(),
  );
  const [subject, setSubject] = useState(initial?.subject ?? "");
  const [description, setDescription] = useState(initial?.description ?? "");
  const [assignee, setAssignee] = useState<Id | null>(
    initial?.assigneeId ?? null,
  );
  const [check, setCheck] = useState<Check | null>(initial?.check ?? null);
  const [found, setFound] = useState<Id | null>(initial?.found ?? null);
  const [phase, setPhase] = useState<Phase>("idle");
  const [created, setCreated] = useState<Id | null>(null);
  const [failure, setFailure] = useState<
    (Failure & { project: string }) | null
  >(null);
  const [tracker, setTracker] = useState<Id | null>(null);
  const [checkedFiles, setCheckedFiles] = useState<Id[]>([]);
  // The assignee sub-screen is open.
  const [picking, setPicking] = useState(false);
  // Where the focus goes once the form can take it again (after a failed creation).
  const [focusOn, setFocusOn] = useState<
    "title" | "project" | "assignee" | null
  >(null);
  const requests = useRef(0);
  const assigneeButton = useRef<HTMLButtonElement>(null);
  const projectField = useRef<HTMLLabelElement>(null);
  const leaving = useRef(false);
  const title = useRef<HTMLInputElement>(null);
  const staged = useStagedFiles();
  const me = props.me?.id ?? null;

  const draftNow = (): CreateDraft => ({
    projectId,
    subject,
    description,
    assigneeId: assignee,
    check,
    found,
  });
  const draftRef = useRef(draftNow);
  draftRef.current = draftNow;
  const keep = () => {
    const draft = draftRef.current();
    if (!leaving.current && hasContent(draft)) storeDraft(draft);
  };

  /** Loads the options of a project; `then` settles the assignee once the project is in. */
  const load = (id: Id | null, then: (o: NewTicketOptions) => void) => {
    const n = ++requests.current;
    setOptionsError(null);
    client
      .newTicketOptions(id)
      .then((o) => {
        if (n !== requests.current) return;
        setOptions(o);
        if (!o.project) {
          if (o.failedProject !== null) setProjectId(o.failedProject);
          return;
        }
        setProjectId(o.project.id);
        then(o);
      })
      .catch(
        (e: unknown) => n === requests.current && setOptionsError(String(e)),
      );
  };

  useEffect(() => {
    title.current?.focus();
    load(projectId, (o) =>
      setAssignee(
        memberOr(
          o.project,
          initial ? initial.assigneeId : null,
          initial ? null : me,
        ),
      ),
    );
    const offs = [
      subscribe("create-checking", () =>
        setPhase((p) => (p === "creating" ? "checking" : p)),
      ),
      subscribe("popover-hidden", keep),
    ];
    return () => {
      keep();
      for (const off of offs) void off.then((f) => f());
    };
    // Opening happens once per mount.
  }, []);

  const project = options?.project ?? null;
  const chosen = chooseTracker(project, tracker);
  const showsDescription = chosen?.fields.includes("description") ?? false;
  const showsAssignee = chosen?.fields.includes("assigned_to_id") ?? false;
  const busy = phase !== "idle";

  const create = async (withCheck: Check | null) => {
    if (busy || !chosen || !project || subject.trim() === "") return;
    const ticket = {
      projectId: project.id,
      trackerId: chosen.id,
      subject,
      description: showsDescription ? description : null,
      assigneeId: showsAssignee ? assignee : null,
      files: staged.files.map((f) => f.id),
      check: withCheck,
    };
    setPhase("creating");
    setFailure(null);
    try {
      const answer = await client.createTicket(ticket);
      const changed = changedSinceCheck(
        withCheck,
        { projectId: project.id, subject, description, files: ticket.files },
        checkedFiles,
      );
      if (answer.found && changed) {
        setPhase("idle");
        setCheck(null);
        setFound(answer.id);
        storeDraft({ ...draftNow(), check: null, found: answer.id });
        return;
      }
      leaving.current = true;
      setFound(null);
      setCreated(answer.id);
      setPhase("done");
      rememberCreated(project.id, chosen.id);
      dropDraft();
      setTimeout(() => {
        void client.refresh().catch(() => undefined);
        props.onBack();
      }, 1000);
    } catch (e: unknown) {
      const f = readFailure(e);
      setFailure({ ...f, project: project.name });
      setPhase("idle");
      if (f.since !== undefined) {
        const next = {
          since: f.since,
          projectId: project.id,
          subject: subject.trim(),
          description: description.trim(),
        };
        setCheck(next);
        setFound(null);
        setCheckedFiles(ticket.files);
        storeDraft({ ...draftNow(), check: next, found: null });
      }
      setFocusOn(f.kind === "forbidden" ? "project" : "title");
    }
  };

  const openFound = () => {
    if (busy || found === null) return;
    leaving.current = true;
    storeDraft({ ...draftNow(), check: null });
    props.onOpen(found);
  };

  const back = () => {
    if (busy) return;
    leaving.current = true;
    const draft = draftNow();
    if (hasContent(draft)) storeDraft(draft);
    else dropDraft();
    props.onBack();
  };

  const discard = () => {
    dropDraft();
    setHadDraft(false);
    setCheck(null);
    setFound(null);
    setFailure(null);
    setSubject("");
    setDescription("");
    setTracker(null);
    const start = defaultProject();
    setProjectId(start);
    load(start, (o) => setAssignee(memberOr(o.project, null, me)));
    title.current?.focus();
  };

  const closePicker = () => {
    setPicking(false);
    setFocusOn("assignee");
  };

  // Focus moves once the field is enabled again: the inputs are disabled while busy.
  useEffect(() => {
    if (focusOn === null || busy || picking) return;
    const target =
      focusOn === "title"
        ? title.current
        : focusOn === "project"
          ? projectField.current?.querySelector<HTMLElement>(".picker-button")
          : assigneeButton.current;
    target?.focus();
    setFocusOn(null);
  }, [focusOn, busy, picking]);

  const keysRef = useRef<(e: KeyboardEvent) => void>(() => undefined);
  keysRef.current = (e) => {
    if (e.key === "Escape") {
      e.preventDefault();
      if (picking) closePicker();
      else back();
    } else if (e.key === "Enter" && (e.metaKey || e.ctrlKey) && !picking) {
      e.preventDefault();
      if (found !== null) openFound();
      else void create(check);
    }
  };
  useEffect(() => {
    const on = (e: KeyboardEvent) => keysRef.current(e);
    window.addEventListener("keydown", on);
    return () => window.removeEventListener("keydown", on);
  }, []);

  const projects = sortProjects(options?.projects ?? []);
  const members = project?.members ?? [];
  const assigneeName = members.find((m) => m.id === assignee)?.name ?? null;
  const primaryText =
    phase === "done" && created !== null
      ? `✓ ${d.createdTicket(created)}`
      : phase === "creating"
        ? check
          ? d.checking
          : d.creating
        : phase === "checking"
          ? d.checking
          : check
            ? d.checkAndCreate
            : d.create;

  const failureLine = (() => {
    if (!failure) return null;
    switch (failure.kind) {
      case "rejected":
        return (
          <div className="banner error" role="alert">
            <strong>{d.notCreated}</strong>
            {failure.message.split("; ").map((line) => (
              <div key={line}>{line}</div>
            ))}
            {project && chosen && baseUrl && (
              <button
                type="button"
                className="link"
                onClick={() =>
                  void client
                    .openExternal(
                      finishUrl(
                        baseUrl,
                        project.identifier,
                        subject,
                        showsDescription ? description : "",
                        chosen.id,
                      ),
                    )
                    .catch(() => undefined)
                }
              >
                {d.finishInQo} <Icon name="external" />
              </button>
            )}
          </div>
        );
      case "forbidden":
        return (
          <div className="banner error" role="alert">
            {d.createForbidden(failure.project)}
          </div>
        );
      case "unchecked":
        return (
          <div className="banner error" role="alert">
            {d.createUnchecked}
          </div>
        );
      default: {
        const text =
          failure.kind === "offline"
            ? d.createOffline
            : failure.kind === "unsure"
              ? d.createUnsure
              : failure.message;
        return (
          <div className="banner error" role="alert">
            <strong>{d.notCreated}</strong>: {text}
          </div>
        );
      }
    }
  })();

  return (
    <div className="view create" data-view="create">
      <header
        className="head"
        {...(props.widget ? { "data-drag": "deep" } : {})}
      >
        <button type="button" className="ghost" disabled={busy} onClick={back}>
          ‹ {d.queue}
        </button>
        <h1>{d.newTicket}</h1>
      </header>
      <div className="create-body">
        {found !== null && <p className="notice">{d.foundEarlier(found)}</p>}
        {failureLine}
        <label className="field" ref={projectField}>
          <span className="label">{d.project}</span>
          {options === null ? (
            <input
              disabled
              value={optionsError ? "" : d.loading}
              aria-label={d.project}
              readOnly
            />
          ) : (
            <OptionPicker
              label={d.project}
              shown={projects.find((p) => p.id === projectId)?.name ?? null}
              current={projectId}
              options={projects.map((p) => ({ id: p.id, name: p.name }))}
              disabled={busy}
              onPick={(id) => {
                setProjectId(Number(id));
                setTracker(null);
                load(Number(id), (o) =>
                  setAssignee((a) => memberOr(o.project, a, me)),
                );
              }}
            >
              {projects.find((p) => p.id === projectId)?.name ?? d.project}
              {chosen && <span className="hint"> {chosen.name}</span>}
            </OptionPicker>
          )}
          {project && project.trackers.length > 1 && (
            <OptionPicker
              label={d.changeType}
              current={chosen?.id ?? null}
              options={project.trackers.map((t) => ({
                id: t.id,
                name: t.name,
              }))}
              disabled={busy}
              onPick={(id) => setTracker(Number(id))}
            />
          )}
        </label>
        {options &&
          !project &&
          options.failedProject === projectId &&
          projectId !== null && <p className="hint">{d.projectUnavailable}</p>}
        {optionsError && <p className="error">{optionsError}</p>}
        <label className="field">
          <span className="label">{d.ticketTitle}</span>
          <input
            ref={title}
            value={subject}
            maxLength={255}
            disabled={busy}
            aria-label={d.ticketTitle}
            onChange={(e) => setSubject(e.target.value)}
            onKeyDown={(e) => {
              if (
                e.key === "Enter" &&
                !e.metaKey &&
                !e.ctrlKey &&
                !e.shiftKey &&
                !e.altKey &&
                !e.nativeEvent.isComposing
              ) {
                e.preventDefault();
                void create(check);
              }
            }}
          />
        </label>
        {showsDescription && (
          <label className="field">
            <span className="label">{d.description}</span>
            <textarea
              value={description}
              disabled={busy}
              aria-label={d.description}
              onChange={(e) => setDescription(e.target.value)}
            />
          </label>
        )}
        {showsAssignee && (
          <div className="field">
            <span className="label">{d.assignTo}</span>
            <button
              ref={assigneeButton}
              type="button"
              className="picker-button assignee"
              disabled={busy || !project}
              aria-label={`${d.assignTo}: ${project ? (assigneeName ?? d.nobody) : d.loading}`}
              onClick={() => setPicking(true)}
            >
              <Avatar
                name={assigneeName ?? d.nobody}
                small
                me={assignee !== null && assignee === me}
              />
              {project ? (assigneeName ?? d.nobody) : d.loading}
              <span className="hint"> {d.optional}</span>
              <Icon name="chevronDown" />
            </button>
          </div>
        )}
        <FileList
          files={staged.files}
          error={staged.error}
          hover={staged.hover}
          onRemove={staged.remove}
        />
      </div>
      <footer className="compose-actions">
        {found === null ? (
          <button
            type="button"
            className="primary wide"
            disabled={busy || !chosen || subject.trim() === ""}
            onClick={() => void create(check)}
          >
            {(phase === "creating" || phase === "checking") && (
              <span className="spinner" aria-hidden="true" />
            )}
            {primaryText}
            {IS_MAC && phase === "idle" && (
              <KeyCap>{keyCap("Mod+Enter")}</KeyCap>
            )}
          </button>
        ) : (
          <>
            <button
              type="button"
              className="primary wide"
              disabled={busy}
              onClick={openFound}
            >
              {d.openFound(found)}{" "}
              {IS_MAC && <KeyCap>{keyCap("Mod+Enter")}</KeyCap>}
            </button>
            <button
              type="button"
              className="ghost"
              disabled={busy}
              onClick={() => {
                setCheck(null);
                setFound(null);
                void create(null);
              }}
            >
              {busy
                ? phase === "checking"
                  ? d.checking
                  : d.creating
                : d.createAsNew}
            </button>
          </>
        )}
        {hadDraft && (
          <button
            type="button"
            className="ghost"
            disabled={busy}
            onClick={discard}
          >
            {d.discardDraft}
          </button>
        )}
      </footer>
      {picking && project && (
        <PeoplePicker
          members={members}
          me={me}
          current={assignee}
          widget={props.widget}
          onPick={setAssignee}
          onClose={closePicker}
        />
      )}
    </div>
  );
}
