// SPDX-License-Identifier: MIT
// One method per command, so that screens never spell command names.
import { invoke } from "./bridge";
import type * as R from "./records";

type OffDaysSink = (days: readonly string[]) => void;
let installOffDays: OffDaysSink = () => undefined;

/** Where `snapshot()` installs the day-off set before it answers. */
export function setOffDaysSink(sink: OffDaysSink): void {
  installOffDays = sink;
}

const pictures = new Map<string, Promise<string>>();
const options = new Map<R.Id, Promise<R.UpdateOptions>>();

export const client = {
  async snapshot(): Promise<R.Snapshot> {
    const snap = await invoke("get_snapshot", {});
    installOffDays(snap.offDays ?? []);
    return snap;
  },
  calendar: () => invoke("get_calendar", {}),
  setCalendarChoice: (choice: string) =>
    invoke("set_calendar_choice", { choice }),
  importIcs: (name: string, text: string) =>
    invoke("import_ics", { name, text }),
  setCalendarCountry: (country: string, region: string | null = null) =>
    invoke("set_calendar_country", { country, region }),
  publicCountries: () => invoke("public_countries", {}),
  subscribeIcs: (url: string) => invoke("subscribe_ics", { url }),
  openIssue: (id: R.Id) => invoke("open_issue", { id }),
  subtasks: (id: R.Id) => invoke("get_subtasks", { id }),
  lastOwnEntry: (issueId: R.Id) => invoke("last_own_entry", { issueId }),
  findTickets: (query: string) => invoke("find_tickets", { query }),
  upForGrabs: () => invoke("up_for_grabs", {}),
  setPinned: (ids: R.Id[]) => invoke("set_pinned", { ids }),
  markAllRead: () => invoke("mark_all_read", {}),
  setAccepted: (id: R.Id, on: boolean) => invoke("set_accepted", { id, on }),
  reactions: (issueId: R.Id) => invoke("reactions", { issueId }),
  addReaction: (journalId: R.Id, unicode: string) =>
    invoke("add_reaction", { journalId, unicode }),
  removeReaction: (id: string) => invoke("remove_reaction", { id }),
  openInQo: (id: R.Id) => invoke("open_in_qo", { id }),
  openInTeam: (id: R.Id) => invoke("open_in_team", { id }),
  openExternal: (url: string) => invoke("open_external", { url }),
  openMyTime: () => invoke("open_my_time", {}),
  proposals: () => invoke("proposals", {}),
  openProposals: (id: R.Id | null = null) => invoke("open_proposals", { id }),
  openAttachment: (id: R.Id) => invoke("open_attachment", { id }),
  attachmentImage(id: R.Id, full = false): Promise<string> {
    const key = `${id}:${full}`;
    const cached = pictures.get(key);
    if (cached) return cached;
    const request = invoke("attachment_image", { id, full });
    pictures.set(key, request);
    request.catch(() => {
      if (pictures.get(key) === request) pictures.delete(key);
    });
    return request;
  },
  attachmentFull: (id: R.Id) => invoke("attachment_image", { id, full: true }),
  copyForChat: (id: R.Id) => invoke("copy_for_chat", { id }),
  copyLink: (id: R.Id) => invoke("copy_link", { id }),
  copyText: (text: string) => invoke("copy_text", { text }),
  updateOptions(id: R.Id): Promise<R.UpdateOptions> {
    const cached = options.get(id);
    if (cached) return cached;
    const request = invoke("update_options", { id });
    options.set(id, request);
    request.catch(() => {
      if (options.get(id) === request) options.delete(id);
    });
    return request;
  },
  forgetOptions(id: R.Id): void {
    options.delete(id);
  },
  mentionLogin: (id: R.Id) => invoke("mention_login", { id }),
  async updateTicket(
    id: R.Id,
    update: R.TicketUpdate,
    queue = false,
  ): Promise<R.UpdateResult> {
    try {
      return await invoke("update_ticket", { id, update, queue });
    } finally {
      options.delete(id);
    }
  },
  outbox: () => invoke("outbox", {}),
  discardWaiting: (id: R.Id) => invoke("discard_waiting", { id }),
  sendWaiting: (id: R.Id) => invoke("send_waiting", { id }),
  setUpdating: (on: boolean) => invoke("set_updating", { on }),
  feedbackContext: () => invoke("feedback_context", {}),
  feedbackLog: () => invoke("feedback_log_preview", {}),
  feedbackSend: (draft: R.Draft, files: R.Id[]) =>
    invoke("feedback_send", { draft, files }),
  addPastedFile: (name: string, data: string) =>
    invoke("add_pasted_file", { name, data }),
  removeFile: (id: R.Id) => invoke("remove_file", { id }),
  newTicketOptions: (projectId: R.Id | null = null) =>
    invoke("new_ticket_options", { projectId }),
  createTicket: (ticket: R.NewTicket) => invoke("create_ticket", { ticket }),
  settings: () => invoke("get_settings", {}),
  saveSettings: (settings: R.Settings) => invoke("save_settings", { settings }),
  setApiKey: (url: string, key: string) => invoke("set_api_key", { url, key }),
  changeServer: () => invoke("change_server", {}),
  keyHint: () => invoke("key_hint", {}),
  saveUiState: (state: R.UiState) => invoke("save_ui_state", { state }),
  loadUiState: () => invoke("load_ui_state", {}),
  updateStatus: () => invoke("update_status", {}),
  checkUpdates: () => invoke("check_updates", {}),
  projects: () => invoke("list_projects", {}),
  statuses: () => invoke("list_statuses", {}),
  refresh: () => invoke("refresh", {}),
  hide: () => invoke("hide_window", {}),
  widget: () => invoke("get_widget", {}),
  setWidget: (on: boolean) => invoke("set_widget", { on }),
  quit: () => invoke("quit_app", {}),
  setLanguage: (lang: R.Lang) => invoke("set_language", { lang }),
  reminders: () => invoke("get_reminders", {}),
  reminderPresets: () => invoke("reminder_presets", {}),
  setReminder: (id: R.Id, at: string, subject: string, project: string) =>
    invoke("set_reminder", { id, at, subject, project }),
  clearReminder: (id: R.Id) => invoke("clear_reminder", { id }),
  markReminderSeen: (id: R.Id) => invoke("mark_reminder_seen", { id }),
  setTrayTooltip: (text: string) => invoke("set_tray_tooltip", { text }),
  plan: () => invoke("get_plan", {}),
  skipPlan: (id: R.Id) => invoke("skip_plan", { id }),
  unskipPlan: (id: R.Id) => invoke("unskip_plan", { id }),
  pickPlan: (id: R.Id) => invoke("pick_plan", { id }),
  unpickPlan: (id: R.Id) => invoke("unpick_plan", { id }),
  muteSuggestion: (key: string) => invoke("mute_suggestion", { key }),
  notePicks: (id: R.Id, picks: R.Pick[]) => invoke("note_picks", { id, picks }),
  forgetSuggestion: (key: string) => invoke("forget_suggestion", { key }),
  habits: () => invoke("get_habits", {}),
  noteHabit: (kind: R.HabitKind, issueId: R.Id, extra: string | null = null) =>
    invoke("note_habit", { kind, issueId, extra }),
  forgetReminderTime: (time: string) =>
    invoke("forget_reminder_time", { time }),
  learnedSuggestions: () => invoke("learned_suggestions", {}),
  forgetLearned: () => invoke("forget_learned", {}),
  planLearning: () => invoke("plan_learning", {}),
  resetPlanLearning: () => invoke("reset_plan_learning", {}),
  noticeLimit: () => invoke("notice_limit", {}),
  resetNoticeLimit: () => invoke("reset_notice_limit", {}),
};

export type Client = typeof client;
