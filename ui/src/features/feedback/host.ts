// SPDX-License-Identifier: MIT
/** The update service's host name, from the build's setting; empty when the build names none. */
export const updateHost: string = __UPDATE_HOST__;
