// SPDX-License-Identifier: MIT
// The JSON records that cross the bridge, as the back end writes them.

export type Id = number;
export type Lang = "en" | "pl";
export type ServerKind = "easy8" | "redmine";

export type SyncState =
  | { kind: "needsKey" }
  | { kind: "syncing" }
  | { kind: "ok"; at: string }
  | { kind: "offline"; updated: string | null }
  | { kind: "keyRejected" }
  | { kind: "roleUnavailable" };

export interface Me {
  id: Id;
  login: string;
  name: string;
}

export interface NeedsYou {
  kind: string;
  actor: string;
  actorId: Id;
  at: string;
  text: string;
}

export interface UnreadLine {
  text: string;
  actor: string;
  at: string;
  field?: string;
  from?: string;
  to?: string;
}

export interface Unread {
  lines: UnreadLine[];
  summary: string;
  actor: string;
  at: string;
  high: boolean;
  tip: string | null;
}

export interface StayNote {
  kind: "upTo" | "longer";
  status: string;
  median: number;
  slow: number;
  samples: number;
  now: number;
}

export type Bucket = "move" | "updated" | "progress" | "rest";

export interface TicketItem {
  id: Id;
  subject: string;
  project: string;
  tracker: string;
  status: string;
  priority: string;
  assignee: string | null;
  assigneeIsMe: boolean;
  author: string;
  dueDate: string | null;
  dueNear: boolean;
  doneForMe: boolean;
  updatedOn: string;
  needsYou: NeedsYou | null;
  stalled: boolean;
  unread: Unread | null;
  bucket: Bucket;
  accepted: boolean;
  norm: StayNote | null;
  parent?: { id: Id; name: string };
  sprint?: { id: Id; name: string };
  storyPoints?: number;
  estimatedHours?: number;
}

export interface ShortDay {
  day: string;
  logged: number;
  missing: number;
}

export interface SprintView {
  id: Id;
  name: string;
  ends: string;
  issueIds: Id[];
}

export interface WaitingReply {
  issueId: Id;
  since: string;
  days: number;
}

export interface Snapshot {
  state: SyncState;
  me: Me | null;
  items: TicketItem[];
  time: ShortDay[];
  sprint: SprintView | null;
  offDays?: string[];
  waiting: WaitingReply[];
  baseUrl?: string | null;
  server?: ServerKind;
}

export interface Reminder {
  issueId: Id;
  at: string;
  setAt: string;
  setIn: string;
  subject: string;
  project: string;
  notifiedAt?: string | null;
  seenAt?: string | null;
}

export interface ReminderPreset {
  kind: "inHour" | "afternoon" | "morning" | "nextWeek" | "learned";
  at: string;
  monday?: boolean;
}

export type PlanReason =
  "wait" | "reminder" | "promised" | "due" | "picked" | "carried" | "fill";

export type FillReason =
  | { kind: "time"; on: string; hours: number }
  | { kind: "opened"; on: string }
  | { kind: "priority"; name: string }
  | { kind: "status"; name: string; days: number }
  | { kind: "project"; name: string }
  | { kind: "weekday"; day: number; name: string }
  | { kind: "inStatus"; name: string }
  | { kind: "tracker"; name: string };

export interface PromiseHit {
  on: string;
  word: string;
  at: string;
}

export interface PlanEntry {
  issueId: Id;
  kind: PlanReason;
  tier: number;
  days: number;
  stalled: boolean;
  above?: boolean;
  due: string | null;
  carried: number;
  carriedFrom: string | null;
  fill?: FillReason;
  promise?: PromiseHit;
}

export interface Skip {
  issueId: Id;
  until: string;
  at?: string;
}

export interface Plan {
  entries: PlanEntry[];
  rest: number;
  waiting: number;
  longest: { issueId: Id; days: number }[];
  reminders: number;
  skipped?: Skip[];
}

export interface PlanSkip {
  plan: Plan;
  until: string;
}

export type HabitKind =
  | "skipped"
  | "picked"
  | "nudged"
  | "snoozed"
  | "reminderDone"
  | "reminderAt"
  | "opened"
  | "hidden"
  | "acted";

export interface HabitEntry {
  kind: HabitKind;
  issueId: Id;
  at: string;
  extra?: string;
}

/** The ticket field a "set" proposal changes. */
export type EditableField = "due" | "sprint" | "priority" | "parent" | "status";

/** The action of a proposal; its members stand beside the proposal's own. */
export type ProposalAction =
  | { kind: "logTime"; hours: number; spentOn: string; comment: string }
  | { kind: "estimate"; hours: number; current: number | null }
  | { kind: "points"; points: number; current: number | null }
  | {
      kind: "handOff";
      assigneeId: Id;
      assignee: string;
      statusId: Id | null;
      status: string | null;
      note: string | null;
    }
  | { kind: "comment"; text: string }
  | { kind: "nudge"; personId: Id; person: string; text: string }
  | { kind: "reminder"; at: string }
  | { kind: "note"; text: string }
  | {
      kind: "newIssue";
      projectId: Id;
      project: string;
      title: string;
      description: string;
      assigneeId: Id | null;
      assignee: string | null;
      parent: boolean;
    }
  | {
      kind: "set";
      field: EditableField;
      value: unknown;
      label: string | null;
      current: unknown;
      currentLabel: string | null;
    };

/** A proposal of the companion application, as `proposals` lists it. */
export type Proposal = {
  id: Id;
  createdAt: string;
  source: string;
  issueId: Id;
  subject: string;
  why: string;
  revisedAt?: string;
  previous?: Record<string, unknown>;
  masked?: Record<string, unknown>;
} & ProposalAction;

export type UpdateStatus =
  | { kind: "off" }
  | { kind: "checking" }
  | { kind: "upToDate" }
  | { kind: "ready"; version: string }
  | { kind: "failed" };

export interface ChangePart {
  field: string;
  value: string;
}

export type Held =
  | { kind: "changed" }
  | { kind: "unsure" }
  | { kind: "refused"; message: string };

export interface OutboxItem {
  id: Id;
  issueId: Id;
  subject: string;
  text: string;
  parts: ChangePart[];
  hours: number | null;
  held: Held | null;
  queuedAt: string;
}

export interface KeyError {
  field: "address" | "general" | "key";
  message: string;
}

export interface StagedFile {
  id: Id;
  name: string;
  size: number;
  [member: string]: unknown;
}

export interface Named {
  id: Id;
  name: string;
}

export interface Comment {
  id: Id;
  author: string;
  at: string;
  html: string;
  mine: boolean;
}

export interface DetailAttachment {
  id: Id;
  filename: string;
  size: number;
  contentType: string;
  author: string;
  createdOn: string;
  image: boolean;
}

export interface IssueDetail {
  item: TicketItem;
  descriptionHtml: string;
  comments: Comment[];
  url: string;
  attachments: DetailAttachment[];
  children: unknown[];
}

export interface TicketUpdate {
  statusId: Id | null;
  assigneeId: Id | null;
  priorityId: Id | null;
  authorId: Id | null;
  note: string;
  hours: number | null;
  files: Id[];
  sprintId?: Id | null;
  storyPoints?: number | null;
  dueDate?: string | null;
  estimatedHours?: number | null;
}

export interface UpdateResult {
  detail: IssueDetail;
  timeError: string | null;
  queued: boolean;
}

export interface Pick {
  key: string;
  accepted: boolean;
}

/** The page's local store as handed to the back end for safe keeping. */
export type UiState = Record<string, unknown>;

// Records whose members only the screens built elsewhere read; kept opaque here.
export type Json = unknown;
export interface RoleRule {
  projectId: Id;
  statusId: Id;
}

export interface Settings {
  pollMinutes: number;
  notifications: boolean;
  launchAtLogin: boolean;
  hideNames: boolean;
  roles: RoleRule[];
  reminders: { on: boolean; times: string[] };
  plan: boolean;
}
/** What a feedback report is about. */
export type FeedbackKind = "bug" | "missing" | "unclear" | "idea";
/** The feedback report as the form sends it; its pictures travel as staged file ids. */
export interface Draft {
  kind: FeedbackKind;
  body: string;
  contact: string | null;
  screen: string;
  language: Lang;
  includeLog: boolean;
}
export interface NewTicket {
  projectId: Id;
  trackerId: Id;
  subject: string;
  description: string | null;
  assigneeId: Id | null;
  files: Id[];
  check: {
    since: string;
    projectId: Id;
    subject: string;
    description: string;
  } | null;
}
export interface CreateResult {
  id: Id;
  found: boolean;
}
export type CreateError = { kind: string; [member: string]: unknown };
export type DaysOffChoice = "none" | "days" | "country";

export interface CalendarView {
  choice: DaysOffChoice;
  source: string | null;
  count: number;
  last: string | null;
  zqActive: boolean;
  zqName: string | null;
  country: string | null;
  region: string | null;
  regions: string[];
  publicCount: number;
  publicStatus: "unsupported" | "ready" | "pending" | null;
  icsUrl: string | null;
}

export interface CountryEntry {
  code: string;
  name: string;
}
export interface FeedbackContext {
  app: string;
  version: string;
  os: string;
  install: string;
}
export interface NewTicketTracker {
  id: Id;
  name: string;
  fields: string[];
}
export interface NewTicketProject {
  id: Id;
  name: string;
  identifier: string;
  trackers: NewTicketTracker[];
  members: Named[];
}
export interface NewTicketOptions {
  projects: Named[];
  project: NewTicketProject | null;
  failedProject: Id | null;
}
export type LastOwnEntry = {
  hours: number;
  spentOn: string;
  comments?: string;
};
export interface LearnedSuggestion {
  key: string;
  at: string;
  kind: "next" | "receiver" | "owner" | "role" | "other";
  project: string;
  names: string[];
}
export interface PlanLearning {
  observations: number;
  needed: number;
  mode: "cold" | "model" | "rules";
  top: FillReason[];
  hits: { hit: number; shown: number } | null;
}
export type NoticeLimit = {
  perDay: number;
  ignored: number;
  total: number;
  days: number;
};
export interface Reaction {
  id: string;
  unicode: string;
  userId: Id;
  userName: string;
  mine: boolean;
}
export interface JournalReactions {
  journalId: Id;
  enabled: boolean;
  reactions: Reaction[];
}
export type MutedSuggestion = { key: string; at: string };

export interface UsualPick {
  id: Id;
  count: number;
  of: number;
  mute: string;
}

export interface SuggestedPerson {
  id: Id;
  name: string;
  why: string;
  usual?: UsualPick | null;
}

export interface UpdateOptions {
  statuses: Named[];
  statusId: Id;
  assigneeId: Id | null;
  members: Named[];
  suggested: SuggestedPerson[];
  priorities: Named[];
  priorityId: Id;
  authorId: Id;
  mentions: Me[];
  tracker: string;
  usualNext: UsualPick | null;
  receivers: Record<string, unknown>;
  sprints?: Named[];
  storyPoints?: number[];
}

export interface Subtask {
  id: Id;
  subject: string;
  status: string;
  done?: boolean;
  assignee: Named | null;
}
