// SPDX-License-Identifier: MIT
// Tasks queued by the page's own window messages, for React's scheduler, which takes a
// `setImmediate` where it finds one. Its other choice, a MessageChannel, passes each message
// through another process of the engine: at a show, while the program is busy showing the
// window, the page's drawing waited 10 to 50 ms for it. Imported before React.

const TOKEN = "qo-immediate";

type Task = () => void;

/** Gives `target` a `setImmediate` running each task once, in order, unless it has one. */
export function installImmediate(target: Window) {
  const g = target as Window & { setImmediate?: (run: Task) => void };
  if (typeof g.setImmediate === "function") return;
  const queue: Task[] = [];
  // A message of the same text from elsewhere only runs the next task early.
  target.addEventListener("message", (e) => {
    if (e.data === TOKEN) queue.shift()?.();
  });
  g.setImmediate = (run: Task) => {
    queue.push(run);
    target.postMessage(TOKEN, "*");
  };
}

installImmediate(window);
