// SPDX-License-Identifier: MIT
import { useEffect } from "react";
import type { Id, OutboxItem } from "../../../bridge";
import { useDict } from "../../../common/page";
import { WaitingItem } from "../../../common/WaitingItem";

export function OutboxSheet(p: {
  rows: OutboxItem[];
  onClose: () => void;
  onOpen: (id: Id) => void;
}) {
  const d = useDict();
  const empty = p.rows.length === 0;
  const { onClose } = p;
  useEffect(() => {
    if (empty) onClose();
  }, [empty, onClose]);
  return (
    <div className="sheet-wrap">
      <div className="scrim" onClick={p.onClose} />
      <section className="sheet" role="dialog" aria-label={d.waitingToSend}>
        <header>
          <h2>{d.waitingToSend}</h2>
          <button type="button" className="ghost" onClick={p.onClose}>
            {d.done}
          </button>
        </header>
        {p.rows.map((item) => (
          <WaitingItem
            key={item.id}
            item={item}
            onOpen={() => {
              p.onClose();
              p.onOpen(item.issueId);
            }}
          />
        ))}
      </section>
    </div>
  );
}
