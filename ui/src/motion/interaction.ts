// SPDX-License-Identifier: MIT
// Whether the user is working in a list right now.

export const POINTER_GRACE_MS = 2000;
export const KEYBOARD_GRACE_MS = 30000;

export class Interaction {
  pointerInside = false;
  private pointerLeft = -Infinity;
  private keyboardAt = -Infinity;
  keyboardMode = false;
  sheetOpen = false;
  hidden = false;

  enter(): void {
    this.pointerInside = true;
  }

  leave(now = Date.now()): void {
    this.pointerInside = false;
    this.pointerLeft = now;
  }

  press(): void {
    this.keyboardMode = false;
  }

  keyboard(now = Date.now()): void {
    this.keyboardAt = now;
    this.keyboardMode = true;
  }

  /** Window blur or a hidden document. */
  reset(): void {
    this.pointerInside = false;
    this.pointerLeft = -Infinity;
    this.keyboardAt = -Infinity;
    this.keyboardMode = false;
  }

  interacting(now = Date.now()): boolean {
    if (this.hidden) return false;
    return (
      this.pointerInside ||
      now - this.pointerLeft <= POINTER_GRACE_MS ||
      now - this.keyboardAt <= KEYBOARD_GRACE_MS ||
      this.sheetOpen
    );
  }
}
