// SPDX-License-Identifier: MIT
// For page tests: a transport that records every call, answers from a table (a throw becomes
// the command's failure, a missing name answers null) and lets the test push events.
import { act } from "@testing-library/react";
import { useTransport } from "../bridge";

export type Answer = (args: Record<string, unknown>) => unknown;

export function fakeBackEnd(answers: Record<string, Answer> = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  let sink: (name: string, payload: unknown) => void = () => undefined;
  useTransport({
    invoke: (name, args) => {
      calls.push([name, args]);
      const a = answers[name];
      if (!a) return Promise.resolve(null);
      try {
        return Promise.resolve(a(args));
      } catch (e: unknown) {
        return Promise.reject(e);
      }
    },
    listen: (s) => {
      sink = s;
    },
    version: () => Promise.resolve(""),
  });
  return {
    calls,
    push: (name: string, payload: unknown) => act(() => sink(name, payload)),
    names: () => calls.map(([n]) => n),
  };
}
