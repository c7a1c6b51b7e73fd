// SPDX-License-Identifier: MIT
import "./app/immediate";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { installDragRegions } from "./app/dragRegions";
import {
  applyPalette,
  applyTheme,
  storedPalette,
  storedTheme,
} from "./app/theme";
import { windowRequest } from "./bridge";
import { restoreUiState, saveUiState } from "./common/localStore";
import { TooltipLayer } from "./common/TooltipLayer";
import "./styles.css";

async function start(): Promise<void> {
  await restoreUiState();
  applyTheme(storedTheme());
  applyPalette(storedPalette());
  saveUiState();
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") saveUiState();
  });
  window.addEventListener("pagehide", saveUiState);
  installDragRegions(document, windowRequest);
  const root = document.getElementById("root");
  if (root) {
    createRoot(root).render(
      <>
        <App />
        <TooltipLayer />
      </>,
    );
  }
}

void start();
