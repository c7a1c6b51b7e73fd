// SPDX-License-Identifier: MIT
// A picture of the ticket at fit size or, on a click, at its actual size.
import { useEffect, useRef, useState } from "react";
import { client, type Id } from "../../bridge";
import { usePage } from "../../common/page";

export function Viewer(p: { id: Id; name: string }) {
  const { dict: d } = usePage();
  const [small, setSmall] = useState<string | null>(null);
  const [full, setFull] = useState<string | null>(null);
  const [actual, setActual] = useState(false);
  const stage = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let alive = true;
    client
      .attachmentImage(p.id)
      .then((u) => alive && setSmall(u))
      .catch(() => undefined);
    client
      .attachmentFull(p.id)
      .then((u) => alive && setFull(u))
      .catch(() => undefined);
    return () => {
      alive = false;
    };
  }, [p.id]);
  const src = full ?? small;
  if (!src) return <p className="loading">{d.loading}</p>;
  return (
    <div ref={stage} className={actual ? "stage actual" : "stage"}>
      <img
        src={src}
        alt={p.name}
        onClick={(e) => {
          const img = e.currentTarget;
          const box = img.getBoundingClientRect();
          const fx = (e.clientX - box.left) / box.width;
          const fy = (e.clientY - box.top) / box.height;
          const st = stage.current;
          const sb = st?.getBoundingClientRect();
          const next = !actual;
          setActual(next);
          // The clicked point stays under the pointer.
          requestAnimationFrame(() => {
            if (!st || !sb || !next) return;
            st.scrollLeft = fx * img.naturalWidth - (e.clientX - sb.left);
            st.scrollTop = fy * img.naturalHeight - (e.clientY - sb.top);
          });
        }}
      />
    </div>
  );
}
