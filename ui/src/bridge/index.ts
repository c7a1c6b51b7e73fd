// SPDX-License-Identifier: MIT
export { client, setOffDaysSink, type Client } from "./client";
export { invoke, subscribe, appVersion, useTransport } from "./bridge";
export type { Transport } from "./transport";
export {
  COMMAND_NAMES,
  EVENT_NAMES,
  SYNC_COMMANDS,
  type CommandName,
  type EventName,
  type EventTable,
} from "./commands";
export type * from "./records";
