// SPDX-License-Identifier: MIT
// The shell's drag regions: a press in an element marked `data-drag` moves the window, a double
// click there toggles maximising. With the value "deep" the whole element counts, except its
// buttons, links and fields; otherwise only presses on the element itself.
import type { WindowRequest } from "../bridge";

const CONTROLS =
  'button, a, input, select, textarea, label, summary, [contenteditable=""], [contenteditable="true"], [role="button"], [role="switch"], [role="link"], [role="menuitem"], [role="option"], [role="tab"], [role="checkbox"], [role="textbox"]';

/** What a primary-button press on `target` asks of the shell, or null. */
export function dragRequest(
  target: Element,
  clicks: number,
): WindowRequest | null {
  const region = target.closest("[data-drag]");
  if (!region) return null;
  if (region.getAttribute("data-drag") === "deep") {
    const control = target.closest(CONTROLS);
    if (control && region.contains(control)) return null;
  } else if (target !== region) {
    return null;
  }
  return clicks === 2 ? "internal_toggle_maximize" : "start_dragging";
}

/** Listens for presses in drag regions of `doc`; answers the function that stops it. */
export function installDragRegions(
  doc: Document,
  request: (name: WindowRequest) => void,
): () => void {
  const press = (e: MouseEvent) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    const name = dragRequest(e.target, e.detail);
    if (!name) return;
    // No text selection and no focus change: the press belongs to the window.
    e.preventDefault();
    request(name);
  };
  doc.addEventListener("mousedown", press);
  return () => doc.removeEventListener("mousedown", press);
}
