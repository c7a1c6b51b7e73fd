// SPDX-License-Identifier: MIT
// Stores that several screens read: the outbox rows and the update status.
import { useEffect } from "react";
import {
  client,
  subscribe,
  type OutboxItem,
  type UpdateStatus,
} from "../bridge";
import { createStore, useStore } from "./store";

export const outbox = createStore<OutboxItem[]>([]);
export const updateStatus = createStore<UpdateStatus>({ kind: "off" });

export function loadOutbox(): void {
  client
    .outbox()
    .then((rows) => outbox.set(Array.isArray(rows) ? rows : []))
    .catch(() => undefined);
}

function setStatus(s: UpdateStatus | null): void {
  if (s !== null && typeof s === "object" && typeof s.kind === "string")
    updateStatus.set(s);
}

/** Mounts the two stores: loads them and follows their events. */
export function useSharedStores(): void {
  useEffect(() => {
    loadOutbox();
    client
      .updateStatus()
      .then(setStatus)
      .catch(() => undefined);
    const offs = [
      subscribe("outbox-changed", loadOutbox),
      subscribe("update", setStatus),
    ];
    return () => {
      for (const off of offs) void off.then((f) => f());
    };
  }, []);
}

export function useOutbox(): OutboxItem[] {
  return useStore(outbox);
}

export function useUpdateStatus(): UpdateStatus {
  return useStore(updateStatus);
}
