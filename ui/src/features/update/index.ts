// SPDX-License-Identifier: MIT
export { UpdateSheet, type UpdateSheetProps } from "./UpdateSheet";
