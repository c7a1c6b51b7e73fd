// SPDX-License-Identifier: MIT
// The detail's header: back to the queue, the ticket's number and its tools; over a picture,
// back to the ticket and the picture's name.
import type { Id, Reminder } from "../../bridge";
import { keyTip } from "../../common/components";
import { Icon } from "../../common/icons";
import { usePage } from "../../common/page";
import { ReminderMenu } from "../../common/ReminderMenu";
import { shortMoment } from "../../i18n";

/** The header over a picture. */
export interface PictureHead {
  name: string;
  onBack: () => void;
  onOpenInApp: () => void;
}

export function DetailHeader(p: {
  id: Id;
  now: number;
  /** In widget mode every header drags the window. */
  widget: boolean;
  /** Over a picture the header names it; the rest is for the ticket. */
  picture: PictureHead | null;
  pinned: boolean;
  reminder: Reminder | null;
  /** The confirmation of a reminder just set, shown on the bell for a while. */
  confirm: string | null;
  canRemind: boolean;
  bellOpen: boolean;
  copiedId: boolean;
  copiedLink: boolean;
  onBack: () => void;
  onCopyId: () => void;
  onPin: () => void;
  onBell: () => void;
  onRemind: (at: string) => void;
  onClearReminder: () => void;
  onCloseMenu: () => void;
  onCopyLink: () => void;
  onOpenOnServer: () => void;
}) {
  const { dict: d } = usePage();
  const now = new Date(p.now);
  const drag = p.widget ? { "data-drag": "deep" } : {};
  if (p.picture !== null) {
    return (
      <header className="head" {...drag}>
        <button type="button" className="ghost" onClick={p.picture.onBack}>
          ‹ {d.ticket}
        </button>
        <h1>{p.picture.name}</h1>
        <button type="button" className="ghost" onClick={p.picture.onOpenInApp}>
          {d.openInApp}
        </button>
      </header>
    );
  }
  const { pinned, reminder, confirm } = p;
  const bellLabel =
    confirm ??
    (reminder
      ? d.reminderOn(shortMoment(d, new Date(reminder.at), now))
      : d.remindMe);
  return (
    <header className="head" {...drag}>
      <button type="button" className="ghost" onClick={p.onBack}>
        ‹ {d.queue}
      </button>
      <button
        type="button"
        className="ghost num"
        data-tip={d.copyId(p.id)}
        onClick={p.onCopyId}
      >
        {p.copiedId ? d.copied : `#${p.id}`}
      </button>
      <div className="tools">
        <button
          type="button"
          className={pinned ? "ghost pin on" : "ghost pin"}
          aria-pressed={pinned}
          aria-label={pinned ? d.unpin : d.pin}
          data-tip={pinned ? d.unpin : d.pin}
          onClick={p.onPin}
        >
          <Icon name="pin" />
        </button>
        <span className="menu-anchor">
          <button
            type="button"
            className="ghost"
            aria-pressed={reminder !== null}
            aria-label={bellLabel}
            data-tip={`${bellLabel}\t${keyTip("Mod+L")}`}
            disabled={!p.canRemind}
            onClick={p.onBell}
          >
            {confirm ? "✓" : <Icon name="bell" />}
          </button>
          {p.bellOpen && (
            <ReminderMenu
              ticketId={p.id}
              now={p.now}
              onPick={p.onRemind}
              {...(reminder ? { onRemove: p.onClearReminder } : {})}
              onClose={p.onCloseMenu}
            />
          )}
        </span>
        <button
          type="button"
          className="ghost"
          aria-label={p.copiedLink ? d.linkCopied : d.copyLink}
          data-tip={`${d.copyLink}\t${keyTip("Mod+Shift+C")}`}
          onClick={p.onCopyLink}
        >
          {p.copiedLink ? `✓ ${d.linkCopied}` : d.copyLink}
        </button>
        <button
          type="button"
          className="ghost"
          aria-label={d.openInEasyRedmine}
          data-tip={d.openInEasyRedmine}
          onClick={p.onOpenOnServer}
        >
          <Icon name="external" />
        </button>
      </div>
    </header>
  );
}
