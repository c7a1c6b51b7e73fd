// SPDX-License-Identifier: MIT
// The new-ticket form's rules apart from its drawing: the draft, the defaults, the tracker,
// the duplicate check and the server's own new-issue page.
import type {
  Id,
  Named,
  NewTicketProject,
  NewTicketTracker,
} from "../../bridge";
import { readJson, removeItem, writeJson } from "../../common/localStore";

export interface Check {
  since: string;
  projectId: Id;
  subject: string;
  description: string;
}

export interface CreateDraft {
  projectId: Id | null;
  subject: string;
  description: string;
  assigneeId: Id | null;
  check: Check | null;
  found: Id | null;
}

export const DRAFT_KEY = "new-ticket-draft";
export const PROJECT_KEY = "new-ticket-project";
export const TRACKER_KEY = "new-ticket-tracker";

const idOrNull = (v: unknown): Id | null => (typeof v === "number" ? v : null);

export function readDraft(): CreateDraft | null {
  const v = readJson<unknown>(DRAFT_KEY, null);
  if (v === null || typeof v !== "object") return null;
  const o = v as Record<string, unknown>;
  const c = o.check as Record<string, unknown> | null | undefined;
  const check =
    c &&
    typeof c === "object" &&
    typeof c.since === "string" &&
    typeof c.projectId === "number"
      ? {
          since: c.since,
          projectId: c.projectId,
          subject: typeof c.subject === "string" ? c.subject : "",
          description: typeof c.description === "string" ? c.description : "",
        }
      : null;
  return {
    projectId: idOrNull(o.projectId),
    subject: typeof o.subject === "string" ? o.subject : "",
    description: typeof o.description === "string" ? o.description : "",
    assigneeId: idOrNull(o.assigneeId),
    check,
    found: idOrNull(o.found),
  };
}

export function hasContent(d: CreateDraft): boolean {
  return (
    d.subject.trim() !== "" ||
    d.description.trim() !== "" ||
    d.check !== null ||
    d.found !== null
  );
}

export function storeDraft(d: CreateDraft): void {
  writeJson(DRAFT_KEY, d);
}

export function dropDraft(): void {
  removeItem(DRAFT_KEY);
}

export function defaultProject(): Id | null {
  return idOrNull(readJson<unknown>(PROJECT_KEY, null));
}

function storedTrackers(): Record<string, number> {
  const v = readJson<unknown>(TRACKER_KEY, {});
  return v && typeof v === "object" ? (v as Record<string, number>) : {};
}

/** Remembers the project and tracker of a created ticket as the next defaults. */
export function rememberCreated(projectId: Id, trackerId: Id): void {
  writeJson(PROJECT_KEY, projectId);
  writeJson(TRACKER_KEY, {
    ...storedTrackers(),
    [String(projectId)]: trackerId,
  });
}

/** The tracker picked here, else the one stored for the project, else the first. */
export function chooseTracker(
  project: NewTicketProject | null,
  picked: Id | null,
): NewTicketTracker | null {
  if (!project) return null;
  const find = (id: unknown) => project.trackers.find((t) => t.id === id);
  return (
    find(picked) ??
    find(storedTrackers()[String(project.id)]) ??
    project.trackers[0] ??
    null
  );
}

/** The assignee kept for a project: the wanted one when a member, else the user, else nobody. */
export function memberOr(
  project: NewTicketProject | null,
  wanted: Id | null,
  me: Id | null,
): Id | null {
  const members = project?.members ?? [];
  if (wanted !== null && members.some((m) => m.id === wanted)) return wanted;
  if (me !== null && members.some((m) => m.id === me)) return me;
  return null;
}

/** Whether what the form holds now differs from what the uncertain attempt sent. */
export function changedSinceCheck(
  check: Check | null,
  now: {
    projectId: Id | null;
    subject: string;
    description: string;
    files: readonly Id[];
  },
  checkedFiles: readonly Id[],
): boolean {
  if (!check) return false;
  const description = now.description.trim();
  return (
    now.projectId !== check.projectId ||
    now.subject.trim() !== check.subject ||
    (description !== "" && description !== check.description) ||
    now.files.some((f) => !checkedFiles.includes(f))
  );
}

/** The server's new-issue page with the form's values. */
export function finishUrl(
  base: string,
  identifier: string,
  subject: string,
  description: string,
  trackerId: Id,
): string {
  const query = new URLSearchParams({
    "issue[subject]": subject,
    "issue[description]": description,
    "issue[tracker_id]": String(trackerId),
  });
  return `${base}/projects/${encodeURIComponent(identifier)}/issues/new?${query.toString()}`;
}

export interface Failure {
  kind: "rejected" | "forbidden" | "unchecked" | "offline" | "unsure" | "other";
  message: string;
  since?: string;
}

const KINDS = new Set([
  "rejected",
  "forbidden",
  "unchecked",
  "offline",
  "unsure",
]);

/** A `create_ticket` failure value as the form reads it. */
export function readFailure(e: unknown): Failure {
  if (e && typeof e === "object") {
    const o = e as Record<string, unknown>;
    if (typeof o.kind === "string" && KINDS.has(o.kind)) {
      return {
        kind: o.kind as Failure["kind"],
        message: typeof o.message === "string" ? o.message : "",
        ...(typeof o.since === "string" ? { since: o.since } : {}),
      };
    }
  }
  return { kind: "other", message: typeof e === "string" ? e : String(e) };
}

// Made on first use: building a collator loads the collation tables, which the list never needs.
let collator: Intl.Collator | null = null;

export function sortProjects(list: readonly Named[]): Named[] {
  collator ??= new Intl.Collator("pl", {
    sensitivity: "base",
    ignorePunctuation: true,
  });
  const c = collator;
  return [...list].sort((a, b) => c.compare(a.name, b.name));
}
