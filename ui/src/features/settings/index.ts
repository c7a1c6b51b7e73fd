// SPDX-License-Identifier: MIT
export {
  SettingsScreen,
  type SettingsProps,
  type SubPage,
} from "./SettingsScreen";
export {
  addTime,
  canAddRule,
  daysOffStatus,
  daysOffSummary,
  HALF_HOURS,
  icsErrorText,
  timeChoices,
} from "./logic";
