// SPDX-License-Identifier: MIT
export { FeedbackForm, type FeedbackFormProps } from "./FeedbackForm";
export { updateHost } from "./host";
export { offersFeedback } from "./logic";
