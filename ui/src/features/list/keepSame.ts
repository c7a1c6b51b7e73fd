// SPDX-License-Identifier: MIT
import type { Dispatch, SetStateAction } from "react";
import { sameData } from "../../common/sameData";

/** Sets `next` unless it holds the same data: a focus that brings nothing new draws nothing. */
export function keepSame<T>(
  set: Dispatch<SetStateAction<T>>,
  next: NoInfer<T>,
) {
  set((was) => (sameData(was, next) ? was : next));
}
