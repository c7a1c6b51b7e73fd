/// <reference types="vite/client" />

/** The update service's host name, set by the build; empty when the build has none. */
declare const __UPDATE_HOST__: string;
