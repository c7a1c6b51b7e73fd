// SPDX-License-Identifier: MIT
// One HTML file, the start script, one style sheet and the scripts loaded on first use (the note
// editor, code highlighting): the back end embeds every file of dist/.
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
        chunkFileNames: "[name].js",
        assetFileNames: "app[extname]",
        // Plain ASCII: the web view keeps a script that is all ASCII as its loaded bytes, any
        // other as a second, decoded copy of two bytes a character.
        charset: "ascii",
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
    setupFiles: ["src/testSetup.ts"],
    // A shared, busy machine can take seconds to draw a screen; no test measures speed.
    testTimeout: 30000,
  },
});
