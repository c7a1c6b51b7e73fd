// SPDX-License-Identifier: MIT
// The update sheet's rules apart from its drawing: drafts, when Send is possible, the update it
// sends, the suggestions it shows and the picks it reports.
import type { Tokens } from "marked";
import type {
  Id,
  Named,
  Pick,
  StagedFile,
  TicketUpdate,
  UpdateOptions,
  UsualPick,
} from "../../bridge";
import type { Option } from "../../common/picker";
import { readJson, removeItem, writeJson } from "../../common/localStore";
import type { Dict, Hours } from "../../i18n";

// ---- drafts ------------------------------------------------------------------------------

export interface ReplyDraft {
  note: string;
  time: string;
}

export const draftKey = (id: Id) => `reply-draft-${id}`;

export function readDraft(id: Id): ReplyDraft | null {
  const v = readJson<unknown>(draftKey(id), null);
  if (v === null || typeof v !== "object") return null;
  const o = v as Record<string, unknown>;
  return {
    note: typeof o.note === "string" ? o.note : "",
    time: typeof o.time === "string" ? o.time : "",
  };
}

/** Stored while either text holds more than blanks; otherwise the key goes. */
export function keepDraft(id: Id, note: string, time: string): void {
  if (note.trim() !== "" || time.trim() !== "")
    writeJson(draftKey(id), { note, time });
  else removeItem(draftKey(id));
}

// ---- sending -----------------------------------------------------------------------------

export interface SheetValues {
  statusId: Id;
  assigneeId: Id | null;
  note: string;
  hours: Hours;
  files: readonly StagedFile[];
}

export interface Current {
  statusId: Id;
  assigneeId: Id | null;
}

export function canSend(
  v: SheetValues,
  cur: Current,
  sending: boolean,
): boolean {
  if (sending || v.hours.kind === "invalid") return false;
  return (
    v.statusId !== cur.statusId ||
    v.assigneeId !== cur.assigneeId ||
    v.note.trim() !== "" ||
    v.hours.kind === "ok" ||
    v.files.length > 0
  );
}

/** The Markdown of a note as HTML for Easy8: no raw HTML, safe links and pictures only. The
 *  Markdown parser loads with the first note sent to Easy8. */
export async function easyHtml(note: string): Promise<string> {
  const { marked } = await import("marked");
  const escape = (s: string) =>
    s
      .replace(/&/g, "&amp;")
      .replace(/</g, "&lt;")
      .replace(/>/g, "&gt;")
      .replace(/"/g, "&quot;");
  const renderer = new marked.Renderer();
  renderer.html = ({ text, block }: Tokens.HTML | Tokens.Tag) =>
    block ? `<p>${escape(text).replace(/\n/g, "<br>")}</p>` : escape(text);
  const inlineLink = renderer.link.bind(renderer);
  renderer.link = function (token: Tokens.Link) {
    if (!/^(https?|mailto):/i.test(token.href))
      return this.parser.parseInline(token.tokens);
    return inlineLink(token);
  };
  renderer.image = ({ href, text }: Tokens.Image) => {
    if (/[/\\:"?#]/.test(href) || !/\.(bmp|gif|jpe?g|png|webp)$/i.test(href))
      return escape(text);
    return `<img src="${escape(href)}" alt="${escape(text)}">`;
  };
  renderer.checkbox = ({ checked }: Tokens.Checkbox) =>
    checked ? "[x] " : "[ ] ";
  return marked.parse(note, {
    renderer,
    gfm: true,
    breaks: true,
    async: false,
  });
}

/** The five members `update_ticket` gets from the sheet. */
export async function buildUpdate(
  v: SheetValues,
  cur: Current,
  easy8: boolean,
): Promise<TicketUpdate> {
  const blank = v.note.trim() === "";
  return {
    statusId: v.statusId !== cur.statusId ? v.statusId : null,
    assigneeId: v.assigneeId !== cur.assigneeId ? v.assigneeId : null,
    priorityId: null,
    authorId: null,
    note: blank ? "" : easy8 ? await easyHtml(v.note) : v.note,
    hours: v.hours.kind === "ok" ? v.hours.value : null,
    files: v.files.map((f) => f.id),
  };
}

// ---- suggestions -------------------------------------------------------------------------

interface Receiver {
  person: { id: Id; count: number; of: number };
  mute: string;
}

export function receiverOf(o: UpdateOptions, status: Id): Receiver | null {
  const r = (o.receivers as Record<string, unknown>)[String(status)];
  if (!r || typeof r !== "object") return null;
  const rec = r as Receiver;
  return rec.person && typeof rec.mute === "string" ? rec : null;
}

/** The usual next status when it is offered now. */
export function usualNext(
  o: UpdateOptions,
  muted: ReadonlySet<string>,
): UsualPick | null {
  const u = o.usualNext;
  if (!u || muted.has(u.mute) || u.id === o.statusId) return null;
  return o.statuses.some((s) => s.id === u.id) ? u : null;
}

export type Forget = (key: string) => () => void;

export function statusOptions(
  o: UpdateOptions,
  muted: ReadonlySet<string>,
  d: Dict,
  forget: Forget,
): { suggested: Option[]; rest: Option[] } {
  const u = usualNext(o, muted);
  const current = o.statuses.find((s) => s.id === o.statusId)?.name ?? "";
  const rest = o.statuses.map((s: Named) => ({ id: s.id, name: s.name }));
  if (!u) return { suggested: [], rest };
  const name = o.statuses.find((s) => s.id === u.id)?.name ?? "";
  return {
    suggested: [
      {
        id: u.id,
        name,
        why: d.usually,
        tip: d.usualNextTip(u.count, u.of, current),
        onForget: () => forget(u.mute),
      },
    ],
    rest,
  };
}

/** The receiver shown for the picked status, when one is offered. */
export function shownReceiver(
  o: UpdateOptions,
  picked: Id,
  muted: ReadonlySet<string>,
): Receiver | null {
  if (picked === o.statusId) return null;
  const r = receiverOf(o, picked);
  if (!r || muted.has(r.mute)) return null;
  return o.members.some((m) => m.id === r.person.id) ? r : null;
}

export function peopleOptions(
  o: UpdateOptions,
  picked: Id,
  muted: ReadonlySet<string>,
  d: Dict,
  forget: Forget,
): Option[] {
  const out: Option[] = [];
  const r = shownReceiver(o, picked, muted);
  if (r) {
    const status = o.statuses.find((s) => s.id === picked)?.name ?? "";
    out.push({
      id: r.person.id,
      name: o.members.find((m) => m.id === r.person.id)?.name ?? "",
      why: d.usuallyTakes,
      tip: d.receiverTip(r.person.count, r.person.of, status),
      onForget: () => forget(r.mute),
    });
  }
  for (const s of o.suggested) {
    if (out.some((x) => x.id === s.id)) continue;
    if (s.usual) {
      if (muted.has(s.usual.mute)) continue;
      const usual = s.usual;
      out.push({
        id: s.id,
        name: s.name,
        why: d.usuallyGets,
        tip: d.ownerTip(usual.count, usual.of, o.tracker),
        onForget: () => forget(usual.mute),
      });
    } else {
      out.push({
        id: s.id,
        name: s.name,
        why: (d.why[s.why] ?? s.why) as string,
      });
    }
  }
  return out;
}

/** What the user did with the suggestions that were shown, after a successful send. */
export function collectPicks(
  o: UpdateOptions,
  v: { statusId: Id; assigneeId: Id | null },
  shown: {
    next: UsualPick | null;
    receiver: Receiver | null;
    owners: UsualPick[];
  },
): Pick[] {
  const picks: Pick[] = [];
  const statusChanged = v.statusId !== o.statusId;
  const assigneeChanged = v.assigneeId !== o.assigneeId;
  if (shown.next && statusChanged)
    picks.push({
      key: shown.next.mute,
      accepted: v.statusId === shown.next.id,
    });
  if (shown.receiver && assigneeChanged)
    picks.push({
      key: shown.receiver.mute,
      accepted: v.assigneeId === shown.receiver.person.id,
    });
  if (assigneeChanged)
    for (const u of shown.owners)
      picks.push({ key: u.mute, accepted: v.assigneeId === u.id });
  return picks;
}
