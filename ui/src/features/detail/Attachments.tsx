// SPDX-License-Identifier: MIT
// The ticket's files: pictures as tiles, the rest by name, the first few unless all are shown.
import { useEffect, useState } from "react";
import { client, type DetailAttachment, type Id } from "../../bridge";
import { usePage } from "../../common/page";
import { fileType, sizeText } from "../../i18n";
import { shownAttachments } from "./logic";

export function Attachments(p: {
  attachments: DetailAttachment[];
  all: boolean;
  onAll: () => void;
  /** The file being opened, if any. */
  opening: Id | null;
  onOpen: (a: DetailAttachment) => void;
}) {
  const { dict: d } = usePage();
  return (
    <section className="block">
      <h2>
        {d.attachments}
        {p.attachments.length > 4 && (
          <button type="button" className="link" onClick={p.onAll}>
            {p.all ? d.showLess : d.showAll(p.attachments.length)}
          </button>
        )}
      </h2>
      {shownAttachments(p.attachments, p.all).map((a) => (
        <button
          key={a.id}
          type="button"
          className={a.image ? "file tile" : "file"}
          aria-busy={p.opening === a.id || undefined}
          data-tip={`${fileType(d, a.filename)} · ${sizeText(a.size)} · ${a.author}`}
          onClick={() => p.onOpen(a)}
        >
          {a.image ? <Thumb id={a.id} /> : <span className="file-icon" />}
          <span className="name">{a.filename}</span>
          {p.opening === a.id && <span className="saving">{d.opening}</span>}
        </button>
      ))}
    </section>
  );
}

function Thumb(p: { id: Id }) {
  const [src, setSrc] = useState<string | null>(null);
  const [broken, setBroken] = useState(false);
  useEffect(() => {
    let alive = true;
    client
      .attachmentImage(p.id)
      .then((url) => alive && setSrc(url))
      .catch(() => alive && setBroken(true));
    return () => {
      alive = false;
    };
  }, [p.id]);
  return src ? (
    <img src={src} alt="" />
  ) : (
    <span className={broken ? "thumb broken" : "thumb"} />
  );
}
