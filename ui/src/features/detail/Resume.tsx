// SPDX-License-Identifier: MIT
// Where the user left off: their last comment and their last logged time.
import type { IssueDetail, LastOwnEntry } from "../../bridge";
import { usePage } from "../../common/page";
import { agoPhrase, hoursText, nearDay, parseDate } from "../../i18n";
import { lastOwnComment } from "./logic";

export function Resume(p: {
  detail: IssueDetail;
  entry: LastOwnEntry | null;
  now: Date;
}) {
  const { dict: d } = usePage();
  const comment = lastOwnComment(p.detail);
  if (!comment && !p.entry) return null;
  return (
    <section className="block">
      <h2>{d.resumeTitle}</h2>
      {comment && (
        <p>
          {d.resumeComment} · {comment.text}{" "}
          <span className="age">
            {agoPhrase(d, new Date(comment.at), p.now)}
          </span>
        </p>
      )}
      {p.entry && (
        <p>
          {d.resumeTime(hoursText(d, p.entry.hours))}
          {p.entry.comments ? ` · ${p.entry.comments}` : ""}{" "}
          <span className="age">
            {nearDay(d, parseDate(p.entry.spentOn) ?? p.now, p.now)}
          </span>
        </p>
      )}
    </section>
  );
}
