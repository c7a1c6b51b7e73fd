// SPDX-License-Identifier: MIT
// Why the ticket needs the user, with the acceptance that answers it.
import type { IssueDetail } from "../../bridge";
import { usePage } from "../../common/page";
import { agoPhrase } from "../../i18n";
import { canAccept } from "./logic";

export function MoveLine(p: {
  item: NonNullable<IssueDetail["item"]>;
  now: Date;
  onAccept: () => void;
  onUndo: () => void;
}) {
  const { dict: d } = usePage();
  if (p.item.accepted) {
    return (
      <p className="move-line">
        {d.acceptedLine}{" "}
        <button type="button" className="link" onClick={p.onUndo}>
          {d.undo}
        </button>
      </p>
    );
  }
  const n = p.item.needsYou;
  if (!n) return null;
  return (
    <p className="move-line banner">
      <b>{d.yourMove}</b> ·{" "}
      {d.reasonAt(n.text, agoPhrase(d, new Date(n.at), p.now))}
      {canAccept(p.item) && (
        <>
          {" "}
          <button type="button" className="link" onClick={p.onAccept}>
            {d.accept}
          </button>
        </>
      )}
    </p>
  );
}
