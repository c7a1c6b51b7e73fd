// SPDX-License-Identifier: MIT
// The strip of a due reminder: when it was set for, done, or later.
import type { HabitEntry, Id, Reminder } from "../../bridge";
import { Icon } from "../../common/icons";
import { usePage } from "../../common/page";
import { ReminderMenu } from "../../common/ReminderMenu";
import { dueStripText, tipDate } from "../../i18n";

export function ReminderStrip(p: {
  id: Id;
  now: number;
  reminder: Reminder;
  /** The snoozes since the ticket was last done. */
  snoozes: HabitEntry[];
  laterOpen: boolean;
  onDone: () => void;
  onLater: () => void;
  onRemind: (at: string) => void;
  onCloseMenu: () => void;
}) {
  const { dict: d } = usePage();
  const { reminder, snoozes } = p;
  const now = new Date(p.now);
  return (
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
      <button type="button" className="link" onClick={p.onDone}>
        {d.done}
      </button>
      <span className="menu-anchor">
        <button type="button" className="link" onClick={p.onLater}>
          {d.later}
        </button>
        {p.laterOpen && (
          <ReminderMenu
            ticketId={p.id}
            now={p.now}
            onPick={p.onRemind}
            onRemove={p.onDone}
            onClose={p.onCloseMenu}
          />
        )}
      </span>
    </div>
  );
}
