// SPDX-License-Identifier: MIT
export { FeedbackForm, type FeedbackFormProps } from "./FeedbackForm";
