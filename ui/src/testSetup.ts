// SPDX-License-Identifier: MIT
// A test that waits for something on the page waits until it is there: on a busy machine a
// lazily loaded part (the note editor) or a screen can take seconds to appear. The test's own
// time limit still ends a wait for something that never comes.
import { configure } from "@testing-library/react";

configure({ asyncUtilTimeout: 25000 });

// jsdom lays nothing out; the note editor asks text ranges for their boxes.
Range.prototype.getClientRects = () =>
  [] as unknown as ReturnType<Range["getClientRects"]>;
Range.prototype.getBoundingClientRect = () => new DOMRect();
