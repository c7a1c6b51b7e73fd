// SPDX-License-Identifier: MIT
// How commands and events travel. This file is the only place that knows.
//
// In the application the page talks to the shell's command channel, POST requests to the
// custom scheme ipc: that its security policy names. A call posts the text
// {"cmd": name, "args": {...}} to ipc://localhost/call and the answer is the text
// {"ok": value} or {"err": value}. Events come one at a time as answers to
// ipc://localhost/event, which the shell holds until an event waits: the event's name, a
// line break, its payload's JSON text. Each such request names the event the page ran before
// it. The shell's own requests ("version", "start_dragging", "internal_toggle_maximize")
// go to ipc://localhost/shell and are answered as calls are.
//
// For tests and development the back end serves the page on loopback at a URL that carries
// ?token=...; commands are POST /invoke/<name> with the header X-Bridge-Token and the JSON
// arguments as body (200 with the JSON result, 4xx with the JSON error value), events come
// as named Server-Sent Events (event: <name>, data: <payload>) from GET /events?token=...,
// the version from GET /version.

import { EVENT_NAMES } from "./commands";

export interface Transport {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  /** Starts delivering events to the sink; called once. */
  listen(sink: (name: string, payload: unknown) => void): void;
  version(): Promise<string>;
  /** Asks the shell to move the window with the pointer, or to toggle maximising it. */
  windowRequest?(name: WindowRequest): void;
}

export type WindowRequest = "start_dragging" | "internal_toggle_maximize";

/** Posts `body` to one of the channel's paths and answers the text of the answer. */
export type ChannelPost = (path: string, body: string) => Promise<string>;

const channel: ChannelPost = async (path, body) => {
  const response = await fetch(`ipc://localhost/${path}`, {
    method: "POST",
    body,
  });
  return response.text();
};

function parseJson(value: unknown): unknown {
  if (typeof value !== "string") return value;
  try {
    return JSON.parse(value) as unknown;
  } catch {
    return value;
  }
}

function unwrap(text: string, what: string): unknown {
  const reply = parseJson(text);
  if (reply !== null && typeof reply === "object") {
    if ("ok" in reply) return (reply as { ok: unknown }).ok;
    if ("err" in reply) throw (reply as { err: unknown }).err;
  }
  throw new Error(`malformed reply to ${what}`);
}

/** How long the event loop waits before it asks again after a failed or unexpected answer. */
const EVENT_RETRY_MS = 1000;

export function channelTransport(
  post: ChannelPost = channel,
  pause: (ms: number) => Promise<void> = (ms) =>
    new Promise((resolve) => setTimeout(resolve, ms)),
): Transport {
  return {
    async invoke(name, args) {
      return unwrap(
        await post("call", JSON.stringify({ cmd: name, args })),
        name,
      );
    },
    listen(sink) {
      void (async () => {
        let ran = "";
        for (;;) {
          let text: string;
          try {
            text = await post("event", ran);
          } catch {
            ran = "";
            await pause(EVENT_RETRY_MS);
            continue;
          }
          ran = "";
          const cut = text.indexOf("\n");
          if (cut < 0) {
            await pause(EVENT_RETRY_MS);
            continue;
          }
          const name = text.slice(0, cut);
          try {
            sink(name, parseJson(text.slice(cut + 1)));
            ran = name;
          } catch (e) {
            console.error(`the event ${name} failed`, e);
          }
        }
      })();
    },
    async version() {
      try {
        return String(unwrap(await post("shell", "version"), "version") ?? "");
      } catch {
        return "";
      }
    },
    windowRequest(name) {
      void post("shell", name).catch(() => undefined);
    },
  };
}

export function loopbackTransport(origin: string, token: string): Transport {
  return {
    async invoke(name, args) {
      const response = await fetch(
        `${origin}/invoke/${encodeURIComponent(name)}`,
        {
          method: "POST",
          headers: {
            "Content-Type": "application/json",
            "X-Bridge-Token": token,
          },
          body: JSON.stringify(args),
        },
      );
      const body = parseJson(await response.text());
      if (!response.ok) throw body;
      return body;
    },
    listen(sink) {
      const source = new EventSource(
        `${origin}/events?token=${encodeURIComponent(token)}`,
      );
      for (const name of EVENT_NAMES) {
        source.addEventListener(name, (e) =>
          sink(name, parseJson((e as MessageEvent<string>).data)),
        );
      }
      void source;
    },
    async version() {
      const response = await fetch(`${origin}/version`, {
        headers: { "X-Bridge-Token": token },
      });
      return response.ok ? (await response.text()).trim() : "";
    },
  };
}

/** A transport for a page opened with no host: every command fails. */
export function detachedTransport(): Transport {
  return {
    invoke: (name) => Promise.reject(`no host for ${name}`),
    listen: () => undefined,
    version: () => Promise.resolve(""),
  };
}

/** The scheme the application serves the page on. */
const APP_PROTOCOL = "qo:";

export function pickTransport(win: Window = window): Transport {
  if (win.location.protocol === APP_PROTOCOL) return channelTransport();
  const token = new URLSearchParams(win.location.search).get("token");
  if (token) return loopbackTransport(win.location.origin, token);
  return detachedTransport();
}
