// SPDX-License-Identifier: MIT
// How commands and events travel. This file is the only place that knows.
//
// In the application the page talks to the WebKit script-message handler `qo`: it posts
// the text {"cmd": name, "args": {...}} and the reply promise resolves to the text
// {"ok": value} or {"err": value}. The host pushes events by calling
// window.__qoEvent(name, payloadJson). The shell's own version query is the handler
// `qoShell` with the text "version".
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

interface ReplyHandler {
  postMessage(message: string): Promise<unknown>;
}

interface HostWindow {
  webkit?: { messageHandlers?: Record<string, ReplyHandler | undefined> };
  __qoEvent?: (name: string, payload: unknown) => void;
}

function parseJson(value: unknown): unknown {
  if (typeof value !== "string") return value;
  try {
    return JSON.parse(value) as unknown;
  } catch {
    return value;
  }
}

export function webkitTransport(
  win: Window & HostWindow,
  qo: ReplyHandler,
): Transport {
  return {
    async invoke(name, args) {
      const reply = parseJson(
        await qo.postMessage(JSON.stringify({ cmd: name, args })),
      );
      if (reply !== null && typeof reply === "object") {
        if ("ok" in reply) return (reply as { ok: unknown }).ok;
        if ("err" in reply) throw (reply as { err: unknown }).err;
      }
      throw new Error(`malformed reply to ${name}`);
    },
    listen(sink) {
      win.__qoEvent = (name, payload) => sink(name, parseJson(payload));
    },
    async version() {
      const shell = win.webkit?.messageHandlers?.qoShell;
      if (!shell) return "";
      return String(parseJson(await shell.postMessage("version")) ?? "");
    },
    windowRequest(name) {
      void win.webkit?.messageHandlers?.qoShell
        ?.postMessage(name)
        .catch(() => undefined);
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

export function pickTransport(win: Window & HostWindow = window): Transport {
  const qo = win.webkit?.messageHandlers?.qo;
  if (qo) return webkitTransport(win, qo);
  const token = new URLSearchParams(win.location.search).get("token");
  if (token) return loopbackTransport(win.location.origin, token);
  return detachedTransport();
}
