// SPDX-License-Identifier: MIT
// The ticket's comments: the latest, or all of them, each with its reactions.
import type { Id, IssueDetail, UnreadLine } from "../../bridge";
import { Avatar } from "../../common/components";
import { usePage } from "../../common/page";
import { ServerHtml } from "../../common/ServerHtml";
import { agoPhrase } from "../../i18n";
import { AddReaction, ReactionRow, type useReactions } from "./Reactions";

export function Comments(p: {
  comments: IssueDetail["comments"];
  all: boolean;
  onAll: () => void;
  now: Date;
  reactionsOf: ReturnType<typeof useReactions>;
  onPicture: (id: Id) => void;
}) {
  const { dict: d } = usePage();
  const comments = p.comments;
  return (
    <section className="block">
      <h2>
        {p.all ? d.comments : d.latestComment}
        {comments.length > 1 && (
          <button type="button" className="link" onClick={p.onAll}>
            {p.all ? d.latestOnly : d.allComments(comments.length)}
          </button>
        )}
      </h2>
      {(p.all ? comments : comments.slice(-1)).map((c) => (
        <article key={c.id} className="comment">
          <header>
            <Avatar name={c.author} small />
            <b>{c.author}</b> ·{" "}
            <span className="age">{agoPhrase(d, new Date(c.at), p.now)}</span>
            <AddReaction r={p.reactionsOf(c.id)} />
          </header>
          <ServerHtml html={c.html} onPicture={p.onPicture} />
          <ReactionRow r={p.reactionsOf(c.id)} />
        </article>
      ))}
    </section>
  );
}

/** What changed since the user last looked, line by line. */
export function SinceLastLook(p: { lines: UnreadLine[]; now: Date }) {
  const { dict: d } = usePage();
  return (
    <section className="block">
      <h2>{d.sinceLastLook}</h2>
      {p.lines.map((l, i) => (
        <p key={i}>
          {l.text}{" "}
          <span className="age">{agoPhrase(d, new Date(l.at), p.now)}</span>
        </p>
      ))}
    </section>
  );
}
