// SPDX-License-Identifier: MIT
// The detail's footer: update the ticket, copy its summary, open it elsewhere.
import { IS_MAC } from "../../common/components";
import { usePage } from "../../common/page";

export function DetailActions(p: {
  /** Updating waits for the ticket to load. */
  canUpdate: boolean;
  copiedSummary: boolean;
  onUpdate: () => void;
  onCopySummary: () => void;
  onOpenInTeam: () => void;
  onOpenOnServer: () => void;
}) {
  const { dict: d } = usePage();
  return (
    <footer className="actions">
      <button
        type="button"
        className="primary"
        disabled={!p.canUpdate}
        onClick={p.onUpdate}
      >
        {d.update}
      </button>
      <button
        type="button"
        className="ghost"
        data-tip={IS_MAC ? undefined : "Ctrl+C"}
        onClick={p.onCopySummary}
      >
        {p.copiedSummary ? d.copied : d.copySummary}
      </button>
      <button type="button" className="ghost" onClick={p.onOpenInTeam}>
        {d.openInTeam}
      </button>
      <button type="button" className="ghost" onClick={p.onOpenOnServer}>
        {d.openInEasyRedmine}
      </button>
    </footer>
  );
}
