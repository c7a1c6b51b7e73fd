// SPDX-License-Identifier: MIT
// The feedback form's rules apart from the form: text and contact limits, the picture filter,
// the report record and the texts of the outcomes.
import type { Draft, FeedbackKind, Lang } from "../../bridge";
import type { Dict } from "../../i18n";

/**
 * Whether the form is offered: the back end answered a context, and the build names the update
 * service that reports go to (without its address no report could ever be sent).
 */
export function offersFeedback(context: unknown, host: string): boolean {
  return context !== null && context !== undefined && host !== "";
}

export const KINDS: readonly FeedbackKind[] = [
  "bug",
  "missing",
  "unclear",
  "idea",
];
export const TEXT_MIN = 5;
export const TEXT_MAX = 5000;
export const CONTACT_MAX = 254;
export const MAX_PICTURES = 6;

/** Characters as the user counts them: code points, not UTF-16 halves. */
function length(text: string): number {
  return Array.from(text).length;
}

/** Whether the report can go: not under way, not sent, a trimmed text of 5 to 5000. */
export function canSend(
  text: string,
  sending: boolean,
  sent: boolean,
): boolean {
  const n = length(text.trim());
  return !sending && !sent && n >= TEXT_MIN && n <= TEXT_MAX;
}

const ADDRESS = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** A contact that is given but too long or not an e-mail address. */
export function contactRefused(contact: string): boolean {
  const c = contact.trim();
  if (c === "") return false;
  return length(c) > CONTACT_MAX || !ADDRESS.test(c);
}

export interface FormValues {
  kind: FeedbackKind;
  text: string;
  contact: string;
  screen: string;
  language: Lang;
  includeLog: boolean;
}

/** The report's record: trimmed texts, no contact when none was typed, never pictures. */
export function buildDraft(v: FormValues): Draft {
  const contact = v.contact.trim();
  return {
    kind: v.kind,
    body: v.text.trim(),
    contact: contact === "" ? null : contact,
    screen: v.screen,
    language: v.language,
    includeLog: v.includeLog,
  };
}

const PICTURE = /\.(png|jpe?g|webp)$/i;

export type PictureVerdict = "take" | "tooMany" | "notPicture";

/** What the form does with a staged file when `taken` pictures are already in. */
export function pictureVerdict(name: string, taken: number): PictureVerdict {
  if (!PICTURE.test(name)) return "notPicture";
  return taken < MAX_PICTURES ? "take" : "tooMany";
}

export function verdictHint(d: Dict, v: PictureVerdict): string | null {
  if (v === "tooMany") return d.feedbackTooMany;
  if (v === "notPicture") return d.feedbackPicturesOnly;
  return null;
}

/** The banner text of a failed send: the failure is read as a code. */
export function failureText(d: Dict, failure: unknown, host: string): string {
  const e = d.feedbackErrors;
  switch (failure) {
    case "offline":
      return e.offline(host);
    case "too_large":
    case "rate_limited":
    case "contact":
      return e[failure];
    default:
      return e.server;
  }
}

/** The application's name in the list of what will be sent. */
export function appName(app: string): string {
  return app === "tray" ? "Korvatix Ridi" : "Korvatix";
}
