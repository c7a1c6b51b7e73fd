// SPDX-License-Identifier: MIT
// What a row offers besides opening: the buttons on its line, a click on the line itself and
// its reminder menu.
import type { ReactElement } from "react";
import {
  client,
  type Id,
  type Plan,
  type PlanEntry,
  type TicketItem,
} from "../../bridge";
import { ReminderMenu } from "../../common/ReminderMenu";
import type { Dict } from "../../i18n";
import { noteUserAction } from "../../motion";
import { NOT_TODAY_KEY, type RowAction } from "./components/TicketRow";
import type { RowView } from "./logic/rowView";
import type { Row } from "./logic/sections";

/** What the list does for a row's buttons and menu. */
export interface RowDoers {
  openTicket: (id: Id, handOver?: boolean) => void;
  setMenuFor: (id: Id | null) => void;
  notToday: (entry: PlanEntry) => void;
  take: (t: TicketItem) => void;
  setPlan: (plan: Plan) => void;
  setReminder: (t: TicketItem, at: string) => void;
  clearReminder: (id: Id) => void;
}

/** The texts of the clock a row's buttons show. */
export interface RowMoments {
  /** When the reminder of a plan row rings. */
  reminderAt: string | null;
  /** When a put-off row was put off. */
  skippedAt: string | null;
  /** Whether the row's ticket is put off today. */
  skipped: boolean;
  tomorrowWorks: boolean;
}

/** The row's buttons, and the action of its line where its view names one. */
export function rowActions(
  row: Row,
  view: RowView,
  m: RowMoments,
  d: Dict,
  act: RowDoers,
): { actions: RowAction[]; lineAction?: () => void } {
  const t = row.ticket;
  const planRow = row.section === "plan" && row.entry !== undefined;
  const actions: RowAction[] = [];
  let lineAction: (() => void) | undefined;
  if (view.action === "moveReminder") lineAction = () => act.setMenuFor(t.id);
  if (view.action === "handOver") lineAction = () => act.openTicket(t.id, true);
  if (view.action === "openTicket") lineAction = () => act.openTicket(t.id);
  if (planRow && row.entry) {
    const entry = row.entry;
    if (entry.carried > 0)
      actions.push({
        label: d.handOver,
        tip: d.handOverLabel,
        onClick: () => act.openTicket(t.id, true),
      });
    actions.push({
      label: "",
      icon: "bell",
      tip: `${m.reminderAt !== null ? d.reminderOn(m.reminderAt) : d.remindMe}\tL`,
      onClick: () => act.setMenuFor(t.id),
    });
    if (!m.skipped) {
      actions.push({
        label: d.notToday,
        tip: `${d.notToday}\t${NOT_TODAY_KEY}\n${d.notTodayLabel(m.tomorrowWorks)}`,
        onClick: () => act.notToday(entry),
      });
    }
  }
  if (row.section === "putOff") {
    actions.push({
      label: d.bringBack,
      tip: m.skippedAt !== null ? d.putOffAt(m.skippedAt) : d.bringBack,
      onClick: () =>
        client
          .unskipPlan(t.id)
          .then((plan) => {
            noteUserAction(true);
            act.setPlan(plan);
          })
          .catch(() => undefined),
    });
  }
  if (row.section === "grabs")
    actions.push({
      label: d.take,
      tip: d.takeTitle,
      onClick: () => act.take(t),
    });
  return { actions, ...(lineAction ? { lineAction } : {}) };
}

/** The reminder menu of the row whose menu is open. */
export function rowMenu(
  t: TicketItem,
  hasReminder: boolean,
  now: number,
  act: RowDoers,
): ReactElement {
  return (
    <ReminderMenu
      ticketId={t.id}
      now={now}
      onPick={(at) => act.setReminder(t, at)}
      {...(hasReminder ? { onRemove: () => act.clearReminder(t.id) } : {})}
      onClose={() => act.setMenuFor(null)}
    />
  );
}
