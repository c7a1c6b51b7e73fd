// SPDX-License-Identifier: MIT
export { CreateForm, type CreateFormProps } from "./CreateForm";
