// SPDX-License-Identifier: MIT
export { client, setOffDaysSink, type Client } from "./client";
export {
  invoke,
  subscribe,
  appVersion,
  useTransport,
  windowRequest,
} from "./bridge";
export type { Transport, WindowRequest } from "./transport";
export {
  COMMAND_NAMES,
  EVENT_NAMES,
  SYNC_COMMANDS,
  type CommandName,
  type EventName,
  type EventTable,
} from "./commands";
export type * from "./records";
