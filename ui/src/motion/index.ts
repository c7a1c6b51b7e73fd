// SPDX-License-Identifier: MIT
export * from "./actions";
export { FreshMarks } from "./fresh";
export { Held } from "./held";
export { Interaction } from "./interaction";
export {
  queueKeys,
  keptQueueKeys,
  differingKeys,
  idOfKey,
  type Keys,
} from "./keys";
export { useRowMotion, sameOrder } from "./rowMotion";
