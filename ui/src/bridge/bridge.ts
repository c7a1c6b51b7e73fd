// SPDX-License-Identifier: MIT
import type {
  ArgsOf,
  CommandName,
  EventName,
  EventTable,
  ResultOf,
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

function deliver(name: string, payload: unknown): void {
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

/** Sends a command; rejects with the command's error value. */
export function invoke<C extends CommandName>(
  name: C,
  args: ArgsOf<C>,
): Promise<ResultOf<C>> {
  return current().invoke(name, args as Record<string, unknown>) as Promise<
    ResultOf<C>
  >;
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
