// SPDX-License-Identifier: MIT
export { DetailScreen, type DetailProps } from "./DetailScreen";
