// SPDX-License-Identifier: MIT
// One HTML file, one script and one style sheet: the back end embeds exactly these three.
import { defineConfig } from "vitest/config";

// The host name of the update service, from the build's setting (the same variable the
// program is built with); the page names it when a feedback report finds no connection.
declare const process: { env: Record<string, string | undefined> };
function updateHost(): string {
  try {
    return new URL(process.env.QO_UPDATE_SERVICE_URL ?? "").hostname;
  } catch {
    return "";
  }
}

export default defineConfig({
  base: "./",
  define: { __UPDATE_HOST__: JSON.stringify(updateHost()) },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    cssCodeSplit: false,
    assetsInlineLimit: 100000,
    modulePreload: false,
    rolldownOptions: {
      output: {
        entryFileNames: "app.js",
        assetFileNames: "app[extname]",
        codeSplitting: false,
      },
    },
  },
  oxc: {
    jsx: { runtime: "automatic" },
  },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["src/**/*.test.{ts,tsx}"],
    // A shared, busy machine can take seconds to draw a screen; no test measures speed.
    testTimeout: 30000,
  },
});
