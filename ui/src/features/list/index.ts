// SPDX-License-Identifier: MIT
export { ListScreen, type ListProps } from "./ListScreen";
