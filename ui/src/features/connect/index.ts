// SPDX-License-Identifier: MIT
export { ConnectScreen } from "./ConnectScreen";
