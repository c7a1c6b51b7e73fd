// SPDX-License-Identifier: MIT
import { useState } from "react";
import {
  client,
  type OutboxItem,
  type Snapshot,
  type UpdateStatus,
} from "../../../bridge";
import { keyTip } from "../../../common/components";
import { useDict } from "../../../common/page";
import { syncText } from "../../../i18n";

export interface FooterProps {
  snapshot: Snapshot;
  now: number;
  away: { count: number; tip: string; onShow: () => void } | null;
  held: { count: number; onShow: () => void } | null;
  outbox: OutboxItem[];
  update: UpdateStatus;
  onOutbox: () => void;
  onFeedback?: () => void;
  onSettings: () => void;
}

export function Footer(p: FooterProps) {
  const d = useDict();
  const [installing, setInstalling] = useState(false);
  let status;
  if (p.away) {
    status = (
      <span
        className="status"
        data-tip={`${p.away.tip}\n${d.showHeld}\t${keyTip("Mod+J")}`}
      >
        {d.awayLine(p.away.count)},{" "}
        <button type="button" className="link" onClick={p.away.onShow}>
          {d.showHeld}
        </button>
      </span>
    );
  } else if (p.held && p.held.count > 0) {
    status = (
      <span className="status">
        {d.heldLine(p.held.count)}{" "}
        <button type="button" className="link" onClick={p.held.onShow}>
          {d.showHeld}
        </button>
      </span>
    );
  } else {
    status = (
      <span className="status">
        {syncText(d, p.snapshot.state, new Date(p.now))}
      </span>
    );
  }
  const kind = p.snapshot.state.kind;
  return (
    <footer className="foot">
      {status}
      {p.outbox.length > 0 && (
        <button type="button" className="link waiting" onClick={p.onOutbox}>
          {d.changesWaiting(p.outbox.length)}
        </button>
      )}
      {p.update.kind === "ready" && (
        <button
          type="button"
          className="primary small"
          disabled={installing}
          data-tip={d.restartsApp}
          onClick={() => {
            setInstalling(true);
            client.checkUpdates().catch(() => undefined);
          }}
        >
          {installing
            ? d.installingVersion(p.update.version)
            : d.updateTo(p.update.version)}
        </button>
      )}
      {p.onFeedback && (
        <button type="button" className="ghost" onClick={p.onFeedback}>
          {d.feedback}
        </button>
      )}
      {kind === "keyRejected" && (
        <button type="button" className="ghost" onClick={p.onSettings}>
          {d.changeKey}
        </button>
      )}
      {kind === "roleUnavailable" && (
        <button type="button" className="ghost" onClick={p.onSettings}>
          {d.editRules}
        </button>
      )}
    </footer>
  );
}
