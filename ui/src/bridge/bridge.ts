// SPDX-License-Identifier: MIT
import {
  READ_EVENTS,
  type ArgsOf,
  type CommandName,
  type EventName,
  type EventTable,
  type ResultOf,
} from "./commands";
import { pickTransport, type Transport, type WindowRequest } from "./transport";

type Handler = (payload: unknown) => void;

let transport: Transport | null = null;
const handlers = new Map<string, Set<Handler>>();
// Events that came before anything subscribed to their name (the page still starting, e.g. a
// click on a notice right after start) are kept for the first handler of that name. A state
// event's newest copy says everything, so only that one is kept; the others are all kept, up
// to a bound that only a name nothing ever subscribes to reaches.
const early = new Map<string, unknown[]>();
const subscribed = new Set<string>();
const STATE_EVENTS: ReadonlySet<string> = new Set<EventName>([
  "snapshot",
  "reminders",
  "update",
  "widget",
  "drop-hover",
  "outbox-changed",
]);
const MOST_EARLY = 256;
// The event of each read that can be overtaken by it, and of each such event the newest
// payload and how many came.
const readEvent: ReadonlyMap<string, string> = new Map(
  Object.entries(READ_EVENTS),
);
const overtaking: ReadonlySet<string> = new Set(readEvent.values());
const lastEvent = new Map<string, { count: number; payload: unknown }>();

function deliver(name: string, payload: unknown): void {
  if (overtaking.has(name))
    lastEvent.set(name, {
      count: (lastEvent.get(name)?.count ?? 0) + 1,
      payload,
    });
  if (!subscribed.has(name)) {
    const waiting = STATE_EVENTS.has(name) ? [] : (early.get(name) ?? []);
    waiting.push(payload);
    if (waiting.length > MOST_EARLY) {
      console.warn(
        `no handler took ${name} for long: its oldest copy is dropped`,
      );
      waiting.shift();
    }
    early.set(name, waiting);
    return;
  }
  for (const handler of [...(handlers.get(name) ?? [])]) {
    try {
      handler(payload);
    } catch (e: unknown) {
      console.error(`handler of ${name} failed`, e);
    }
  }
}

function current(): Transport {
  if (transport === null) {
    transport = pickTransport();
    transport.listen(deliver);
  }
  return transport;
}

/** Replaces the transport (tests, the development page). */
export function useTransport(next: Transport): void {
  transport = next;
  next.listen(deliver);
}

/** A request of the window to the shell; nothing where the page has no window. */
export function windowRequest(name: WindowRequest): void {
  current().windowRequest?.(name);
}

/**
 * Sends a command; rejects with the command's error value. Events and answers travel apart,
 * so a read's answer can reach the page after an event built later: a read whose state also
 * comes as an event answers that event's payload if one came while it was under way. Every
 * change of such a state sends its event, so a newer answer is followed by its own event.
 */
export function invoke<C extends CommandName>(
  name: C,
  args: ArgsOf<C>,
): Promise<ResultOf<C>> {
  const t = current();
  const event = readEvent.get(name);
  const before = event === undefined ? 0 : (lastEvent.get(event)?.count ?? 0);
  const sent = t.invoke(name, args as Record<string, unknown>);
  if (event === undefined) return sent as Promise<ResultOf<C>>;
  return sent.then((answer) => {
    const last = lastEvent.get(event);
    return (
      last !== undefined && last.count > before ? last.payload : answer
    ) as ResultOf<C>;
  });
}

/** Registers a handler; answers the function that removes it again. */
export function subscribe<E extends EventName>(
  name: E,
  handler: (payload: EventTable[E]) => void,
): Promise<() => void> {
  current();
  const set = handlers.get(name) ?? new Set<Handler>();
  handlers.set(name, set);
  const h = handler as Handler;
  set.add(h);
  if (!subscribed.has(name)) {
    subscribed.add(name);
    const waiting = early.get(name) ?? [];
    early.delete(name);
    if (waiting.length > 0)
      queueMicrotask(() => {
        for (const payload of waiting) deliver(name, payload);
      });
  }
  return Promise.resolve(() => {
    set.delete(h);
  });
}

/** The application's version, from the shell itself. */
export function appVersion(): Promise<string> {
  return current().version();
}
