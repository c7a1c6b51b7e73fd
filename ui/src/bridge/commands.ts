// SPDX-License-Identifier: MIT
// Every command the back end serves: its arguments (camelCase keys) and its answer.
import type * as R from "./records";

type None = Record<string, never>;

export interface CommandTable {
  add_pasted_file: {
    args: { name: string; data: string };
    result: R.StagedFile;
  };
  add_reaction: {
    args: { journalId: R.Id; unicode: string };
    result: R.Reaction;
  };
  attachment_image: { args: { id: R.Id; full: boolean }; result: string };
  change_server: { args: None; result: null };
  check_updates: { args: None; result: null };
  clear_reminder: { args: { id: R.Id }; result: R.Reminder[] };
  copy_for_chat: { args: { id: R.Id }; result: null };
  copy_link: { args: { id: R.Id }; result: null };
  copy_text: { args: { text: string }; result: null };
  create_ticket: { args: { ticket: R.NewTicket }; result: R.CreateResult };
  discard_waiting: { args: { id: R.Id }; result: null };
  feedback_context: { args: None; result: R.FeedbackContext | null };
  feedback_log_preview: { args: None; result: string | null };
  feedback_send: { args: { draft: R.Draft; files: R.Id[] }; result: string };
  find_tickets: { args: { query: string }; result: R.TicketItem[] };
  forget_learned: { args: None; result: R.HabitEntry[] };
  forget_reminder_time: { args: { time: string }; result: R.HabitEntry[] };
  forget_suggestion: { args: { key: string }; result: null };
  get_calendar: { args: None; result: R.CalendarView };
  get_habits: { args: None; result: R.HabitEntry[] };
  get_plan: { args: None; result: R.Plan };
  get_reminders: { args: None; result: R.Reminder[] };
  get_settings: { args: None; result: R.Settings };
  get_snapshot: { args: None; result: R.Snapshot };
  get_subtasks: { args: { id: R.Id }; result: R.Subtask[] };
  get_widget: { args: None; result: boolean };
  hide_window: { args: None; result: null };
  import_ics: { args: { name: string; text: string }; result: R.CalendarView };
  key_hint: { args: None; result: string | null };
  last_own_entry: { args: { issueId: R.Id }; result: R.LastOwnEntry | null };
  learned_suggestions: { args: None; result: R.LearnedSuggestion[] };
  list_projects: { args: None; result: R.Named[] };
  list_statuses: { args: None; result: R.Named[] };
  load_ui_state: { args: None; result: R.UiState | null };
  mark_all_read: { args: None; result: null };
  mark_read: { args: { id: R.Id }; result: null };
  mark_reminder_seen: { args: { id: R.Id }; result: R.Reminder[] };
  mention_login: { args: { id: R.Id }; result: string };
  mute_suggestion: { args: { key: string }; result: null };
  muted_suggestions: { args: None; result: R.MutedSuggestion[] };
  new_ticket_options: {
    args: { projectId: R.Id | null };
    result: R.NewTicketOptions;
  };
  note_habit: {
    args: { kind: R.HabitKind; issueId: R.Id; extra: string | null };
    result: null;
  };
  note_picks: { args: { id: R.Id; picks: R.Pick[] }; result: null };
  notice_limit: { args: None; result: R.NoticeLimit | null };
  open_attachment: { args: { id: R.Id }; result: null };
  open_external: { args: { url: string }; result: null };
  open_in_qo: { args: { id: R.Id }; result: null };
  open_in_team: { args: { id: R.Id }; result: null };
  open_issue: { args: { id: R.Id }; result: R.IssueDetail };
  open_my_time: { args: None; result: null };
  open_proposals: { args: { id: R.Id | null }; result: null };
  outbox: { args: None; result: R.OutboxItem[] };
  pick_plan: { args: { id: R.Id }; result: R.Plan };
  plan_learning: { args: None; result: R.PlanLearning };
  proposals: { args: None; result: R.Proposal[] };
  public_countries: { args: None; result: R.CountryEntry[] };
  quit_app: { args: None; result: never };
  reactions: { args: { issueId: R.Id }; result: R.JournalReactions[] };
  refresh: { args: None; result: null };
  reminder_presets: { args: None; result: R.ReminderPreset[] };
  remove_file: { args: { id: R.Id }; result: null };
  remove_reaction: { args: { id: string }; result: null };
  reset_notice_limit: { args: None; result: null };
  reset_plan_learning: { args: None; result: R.PlanLearning };
  save_settings: { args: { settings: R.Settings }; result: null };
  save_ui_state: { args: { state: R.UiState }; result: null };
  send_waiting: { args: { id: R.Id }; result: null };
  set_accepted: { args: { id: R.Id; on: boolean }; result: R.IssueDetail };
  set_api_key: { args: { url: string; key: string }; result: R.Me };
  set_calendar_choice: { args: { choice: string }; result: R.CalendarView };
  set_calendar_country: {
    args: { country: string; region: string | null };
    result: R.CalendarView;
  };
  set_language: { args: { lang: R.Lang }; result: null };
  set_pinned: { args: { ids: R.Id[] }; result: null };
  set_reminder: {
    args: { id: R.Id; at: string; subject: string; project: string };
    result: R.Reminder[];
  };
  set_tray_tooltip: { args: { text: string }; result: null };
  set_updating: { args: { on: boolean }; result: null };
  set_widget: { args: { on: boolean }; result: null };
  skip_plan: { args: { id: R.Id }; result: R.PlanSkip };
  subscribe_ics: { args: { url: string }; result: R.CalendarView };
  unpick_plan: { args: { id: R.Id }; result: R.Plan };
  unskip_plan: { args: { id: R.Id }; result: R.Plan };
  up_for_grabs: { args: None; result: R.TicketItem[] };
  update_options: { args: { id: R.Id }; result: R.UpdateOptions };
  update_status: { args: None; result: R.UpdateStatus };
  update_ticket: {
    args: { id: R.Id; update: R.TicketUpdate; queue: boolean | null };
    result: R.UpdateResult;
  };
}

export type CommandName = keyof CommandTable;
export type ArgsOf<C extends CommandName> = CommandTable[C]["args"];
export type ResultOf<C extends CommandName> = CommandTable[C]["result"];

/** Commands the dispatcher answers before returning; the rest run as tasks. */
export const SYNC_COMMANDS = [
  "check_updates",
  "copy_text",
  "feedback_context",
  "feedback_log_preview",
  "get_calendar",
  "get_habits",
  "get_widget",
  "hide_window",
  "load_ui_state",
  "muted_suggestions",
  "notice_limit",
  "plan_learning",
  "quit_app",
  "reminder_presets",
  "remove_file",
  "save_ui_state",
  "set_tray_tooltip",
  "set_updating",
  "update_status",
] as const satisfies readonly CommandName[];

const ALL: Record<CommandName, true> = {
  add_pasted_file: true,
  add_reaction: true,
  attachment_image: true,
  change_server: true,
  check_updates: true,
  clear_reminder: true,
  copy_for_chat: true,
  copy_link: true,
  copy_text: true,
  create_ticket: true,
  discard_waiting: true,
  feedback_context: true,
  feedback_log_preview: true,
  feedback_send: true,
  find_tickets: true,
  forget_learned: true,
  forget_reminder_time: true,
  forget_suggestion: true,
  get_calendar: true,
  get_habits: true,
  get_plan: true,
  get_reminders: true,
  get_settings: true,
  get_snapshot: true,
  get_subtasks: true,
  get_widget: true,
  hide_window: true,
  import_ics: true,
  key_hint: true,
  last_own_entry: true,
  learned_suggestions: true,
  list_projects: true,
  list_statuses: true,
  load_ui_state: true,
  mark_all_read: true,
  mark_read: true,
  mark_reminder_seen: true,
  mention_login: true,
  mute_suggestion: true,
  muted_suggestions: true,
  new_ticket_options: true,
  note_habit: true,
  note_picks: true,
  notice_limit: true,
  open_attachment: true,
  open_external: true,
  open_in_qo: true,
  open_in_team: true,
  open_issue: true,
  open_my_time: true,
  open_proposals: true,
  outbox: true,
  pick_plan: true,
  plan_learning: true,
  proposals: true,
  public_countries: true,
  quit_app: true,
  reactions: true,
  refresh: true,
  reminder_presets: true,
  remove_file: true,
  remove_reaction: true,
  reset_notice_limit: true,
  reset_plan_learning: true,
  save_settings: true,
  save_ui_state: true,
  send_waiting: true,
  set_accepted: true,
  set_api_key: true,
  set_calendar_choice: true,
  set_calendar_country: true,
  set_language: true,
  set_pinned: true,
  set_reminder: true,
  set_tray_tooltip: true,
  set_updating: true,
  set_widget: true,
  skip_plan: true,
  subscribe_ics: true,
  unpick_plan: true,
  unskip_plan: true,
  up_for_grabs: true,
  update_options: true,
  update_status: true,
  update_ticket: true,
};

/** Every command name, in alphabetical order. */
export const COMMAND_NAMES = Object.keys(ALL).sort() as CommandName[];

/** Payload of each event the back end pushes. */
export interface EventTable {
  snapshot: R.Snapshot;
  reminders: R.Reminder[];
  "popover-shown": string | null;
  "popover-hidden": null;
  "outbox-changed": null;
  update: R.UpdateStatus;
  widget: boolean;
  "files-dropped": { files: R.StagedFile[]; error: string | null };
  "drop-hover": boolean;
  "create-checking": null;
  "notice-clicked":
    { kind: "ticket"; id: R.Id } | { kind: "key" } | { kind: string };
}

export type EventName = keyof EventTable;

export const EVENT_NAMES: readonly EventName[] = [
  "snapshot",
  "reminders",
  "popover-shown",
  "popover-hidden",
  "outbox-changed",
  "update",
  "widget",
  "files-dropped",
  "drop-hover",
  "create-checking",
  "notice-clicked",
];
