// SPDX-License-Identifier: MIT
// The ticket's description, folded on request.
import type { Id } from "../../bridge";
import { usePage } from "../../common/page";
import { ServerHtml } from "../../common/ServerHtml";

export function Description(p: {
  html: string;
  open: boolean;
  onFold: () => void;
  onPicture: (id: Id) => void;
}) {
  const { dict: d } = usePage();
  return (
    <section className="block">
      <h2>
        {d.description}
        {p.html !== "" && (
          <button type="button" className="link" onClick={p.onFold}>
            {p.open ? d.showLess : d.showMore}
          </button>
        )}
      </h2>
      {p.html === "" ? (
        <p className="unset">{d.noDescription}</p>
      ) : (
        <ServerHtml
          html={p.html}
          className={p.open ? "html" : "html folded"}
          onPicture={p.onPicture}
        />
      )}
    </section>
  );
}
