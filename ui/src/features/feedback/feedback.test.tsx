// SPDX-License-Identifier: MIT
import {
  act,
  cleanup,
  fireEvent,
  render,
  screen,
} from "@testing-library/react";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { fakeBackEnd } from "../../common/fakeBackEnd";
import { dictionary } from "../../i18n";
import {
  buildDraft,
  canSend,
  contactRefused,
  failureText,
  pictureVerdict,
} from "./logic";
import { FeedbackForm } from "./FeedbackForm";

const en = dictionary("en", "Easy8");
const pl = dictionary("pl", "Easy8");

afterEach(() => cleanup());

// jsdom measures no text; the editor asks when picture chips are drawn.
const emptyRects = () =>
  Object.assign([], { item: () => null }) as unknown as DOMRectList;
Range.prototype.getClientRects ??= emptyRects;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

describe("limits", () => {
  it("sends a trimmed text of 5 to 5000 characters, once", () => {
    const cases: [string, boolean][] = [
      ["abcd", false],
      ["abcde", true],
      ["  abcd \n", false],
      ["x".repeat(5000), true],
      ["x".repeat(5001), false],
      // Characters, not UTF-16 halves: five emoji are five.
      ["😀😀😀😀😀", true],
      ["😀".repeat(5000), true],
      ["😀".repeat(5001), false],
    ];
    for (const [text, ok] of cases)
      expect(canSend(text, false, false), text.slice(0, 12)).toBe(ok);
    expect(canSend("abcde", true, false)).toBe(false);
    expect(canSend("abcde", false, true)).toBe(false);
  });

  it("takes an empty contact or an e-mail address of at most 254", () => {
    const local = "a".repeat(248);
    const cases: [string, boolean][] = [
      ["", false],
      ["   ", false],
      ["ann@example.com", false],
      [" ann@example.com ", false],
      ["ann@mail.example.co.uk", false],
      ["ann@example", true],
      ["@example.com", true],
      ["ann@.com", true],
      ["ann@example.", true],
      ["ann smith@example.com", true],
      ["ann@@example.com", true],
      ["ann@exa mple.com", true],
      [`${local}@b.com`, false],
      [`${local}a@b.com`, true],
    ];
    for (const [contact, refused] of cases)
      expect(contactRefused(contact), contact.slice(0, 20)).toBe(refused);
  });

  it("sends trimmed texts, no contact for an empty one, never pictures", () => {
    const values = {
      kind: "idea" as const,
      text: "  Sort by due date \n",
      contact: "  ",
      screen: "detail",
      language: "pl" as const,
      includeLog: true,
    };
    expect(buildDraft(values)).toEqual({
      kind: "idea",
      body: "Sort by due date",
      contact: null,
      screen: "detail",
      language: "pl",
      includeLog: true,
    });
    expect(buildDraft({ ...values, contact: " a@b.cd " }).contact).toBe(
      "a@b.cd",
    );
  });

  it("takes six PNG, JPEG or WebP pictures", () => {
    const cases: [string, number, string][] = [
      ["shot.png", 0, "take"],
      ["SHOT.JPG", 3, "take"],
      ["a.b.jpeg", 5, "take"],
      ["x.WebP", 5, "take"],
      ["x.png", 6, "tooMany"],
      ["anim.gif", 0, "notPicture"],
      ["report.pdf", 0, "notPicture"],
      ["png", 0, "notPicture"],
      ["shot.png.txt", 0, "notPicture"],
      // A non-picture is named as such even when the pictures are full.
      ["report.pdf", 6, "notPicture"],
    ];
    for (const [name, taken, verdict] of cases)
      expect(pictureVerdict(name, taken), `${name} ${taken}`).toBe(verdict);
  });
});

describe("outcome texts", () => {
  it("reads a failure as a code, anything else as the server's refusal", () => {
    const cases: [unknown, string, string][] = [
      [
        "offline",
        "No connection to updates.example. Your text stays here.",
        "Brak połączenia z updates.example. Tekst zostaje tutaj.",
      ],
      [
        "too_large",
        "The pictures and log come to more than 15 MB.",
        "Obrazy i dziennik mają razem więcej niż 15 MB.",
      ],
      [
        "rate_limited",
        "Too many reports this hour. Try again later.",
        "Za dużo uwag wysłanych w tej godzinie. Spróbuj później.",
      ],
      [
        "server",
        "The server did not accept the report. Try again later.",
        "Serwer nie przyjął uwagi. Spróbuj później.",
      ],
      [
        "contact",
        "Check the email address for a reply.",
        "Sprawdź adres do odpowiedzi.",
      ],
      [
        "invalid args `draft` for command `feedback_send`: missing field `kind`",
        "The server did not accept the report. Try again later.",
        "Serwer nie przyjął uwagi. Spróbuj później.",
      ],
      [
        new Error("malformed reply"),
        "The server did not accept the report. Try again later.",
        "Serwer nie przyjął uwagi. Spróbuj później.",
      ],
    ];
    for (const [code, english, polish] of cases) {
      expect(failureText(en, code, "updates.example")).toBe(english);
      expect(failureText(pl, code, "updates.example")).toBe(polish);
    }
    expect(en.feedbackSent("r-17")).toBe("Sent as r-17. Thank you!");
    expect(pl.feedbackSent("r-17")).toBe("Wysłane jako r-17. Dziękuję!");
  });
});

describe("the form", () => {
  const backEnd = fakeBackEnd;

  const context = () => ({
    app: "tray",
    version: "1.4.0",
    os: "linux x86_64",
    install: "0123456789abcdef",
  });
  const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));
  const file = (id: number, name: string) => ({ id, name, size: 10 });

  function typeText(text: string) {
    const host = document.querySelector(".cm-editor");
    const view = host && EditorView.findFromDOM(host as HTMLElement);
    if (!view) throw new Error("no editor");
    act(() =>
      view.dispatch({
        changes: { from: 0, to: view.state.doc.length, insert: text },
      }),
    );
  }
  const editorText = () => {
    const host = document.querySelector(".cm-editor");
    return host
      ? EditorView.findFromDOM(host as HTMLElement)?.state.doc.toString()
      : "";
  };
  const staged = () =>
    Array.from(
      document.querySelectorAll(".staged .name"),
      (n) => n.textContent,
    );
  const sendButton = () =>
    screen.getByRole("button", { name: /Send/ }) as HTMLButtonElement;

  it(
    "filters pictures in order and keeps their references in the text",
    { timeout: 30000 },
    async () => {
      const be = backEnd({ feedback_context: context });
      render(<FeedbackForm screen="queue" onClose={() => undefined} />);
      await flush();
      await screen.findByTestId("note-editor");
      expect(be.calls[0]).toEqual(["set_updating", { on: true }]);
      const seven = Array.from({ length: 7 }, (_, i) =>
        file(i + 1, `s${i + 1}.png`),
      );
      await be.push("files-dropped", { files: seven, error: null });
      expect(screen.getByText("Up to 6 pictures.")).toBeTruthy();
      expect(staged()).toEqual([
        "s1.png",
        "s2.png",
        "s3.png",
        "s4.png",
        "s5.png",
        "s6.png",
      ]);
      expect(be.calls.filter(([n]) => n === "remove_file")).toEqual([
        ["remove_file", { id: 7 }],
      ]);
      expect(editorText()).toContain("![s6.png](s6.png)");

      // Removing one makes room for another; its reference leaves the text.
      fireEvent.click(screen.getByRole("button", { name: "Remove s2.png" }));
      expect(editorText()).not.toContain("s2.png");
      await be.push("files-dropped", {
        files: [file(8, "report.pdf"), file(9, "s9.PNG")],
        error: null,
      });
      expect(staged()).toEqual([
        "s1.png",
        "s3.png",
        "s4.png",
        "s5.png",
        "s6.png",
        "s9.PNG",
      ]);
      expect(
        screen.getByText("Only PNG, JPEG or WebP pictures can be attached."),
      ).toBeTruthy();
      expect(
        be.calls.filter(([n]) => n === "remove_file").map(([, a]) => a.id),
      ).toEqual([7, 2, 8]);

      // The drop's own error becomes the hint; a drop without one leaves it.
      await be.push("files-dropped", { files: [], error: "Too big" });
      await be.push("files-dropped", { files: [], error: null });
      expect(screen.getByText("Too big")).toBeTruthy();

      typeText("Crash on open");
      fireEvent.click(sendButton());
      await flush();
      const sent = be.calls.find(([n]) => n === "feedback_send")?.[1];
      expect(sent?.files).toEqual([1, 3, 4, 5, 6, 9]);
      expect(sent?.draft).toEqual({
        kind: "bug",
        body: "Crash on open",
        contact: null,
        screen: "queue",
        language: "en",
        includeLog: false,
      });
    },
  );

  it(
    "refuses a bad contact, keeps everything after a failure, then shows the id",
    { timeout: 30000 },
    async () => {
      let answer: () => unknown = () => {
        throw "rate_limited";
      };
      const be = backEnd({
        feedback_context: context,
        feedback_send: () => answer(),
        feedback_log_preview: () => null,
      });
      let closed = 0;
      render(<FeedbackForm screen="detail" onClose={() => closed++} />);
      await flush();
      await screen.findByTestId("note-editor");
      fireEvent.click(screen.getByText("What will be sent"));
      for (const shown of [
        "Korvatix Ridi 1.4.0",
        "linux x86_64",
        "detail",
        "0123456789abcdef",
      ])
        expect(screen.getByText(shown)).toBeTruthy();

      typeText("abcd");
      expect(sendButton().disabled).toBe(true);
      typeText("Idea: a dark tray icon");
      fireEvent.click(screen.getByRole("button", { name: "Idea" }));
      expect(
        screen
          .getByRole("button", { name: "Idea" })
          .getAttribute("aria-pressed"),
      ).toBe("true");
      // The editor is made anew for the kind, with the text so far.
      expect(editorText()).toBe("Idea: a dark tray icon");
      fireEvent.click(screen.getByLabelText("Attach the app log"));
      fireEvent.click(screen.getByRole("button", { name: "Show" }));
      await flush();
      fireEvent.click(screen.getByRole("button", { name: "Hide" }));
      fireEvent.click(screen.getByRole("button", { name: "Show" }));
      expect(
        be.names().filter((n) => n === "feedback_log_preview"),
      ).toHaveLength(1);

      const contact = screen.getByLabelText("Email for a reply (optional)");
      fireEvent.change(contact, { target: { value: "ann@example" } });
      fireEvent.click(sendButton());
      await flush();
      expect(screen.getByRole("alert").textContent).toBe(
        "Check the email address for a reply.",
      );
      expect(be.names()).not.toContain("feedback_send");

      fireEvent.change(contact, { target: { value: "ann@example.com" } });
      fireEvent.keyDown(screen.getByRole("dialog"), {
        key: "Enter",
        ctrlKey: true,
      });
      await flush();
      expect(screen.getByRole("alert").textContent).toBe(
        "Too many reports this hour. Try again later.",
      );
      expect(editorText()).toBe("Idea: a dark tray icon");

      answer = () => "r-17";
      fireEvent.click(sendButton());
      await flush();
      const sends = be.calls.filter(([n]) => n === "feedback_send");
      expect(sends).toHaveLength(2);
      expect(sends[1]?.[1].draft).toMatchObject({
        kind: "idea",
        contact: "ann@example.com",
        screen: "detail",
        includeLog: true,
      });
      expect(screen.getByText("Sent as r-17. Thank you!")).toBeTruthy();
      expect(screen.queryByRole("button", { name: /Send/ })).toBeNull();
      expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();
      fireEvent.click(screen.getByRole("button", { name: "Close" }));
      expect(closed).toBe(1);
    },
  );

  it(
    "closes on Escape, also from outside the sheet, and tells the back end",
    { timeout: 30000 },
    async () => {
      const be = backEnd();
      let closed = 0;
      const { unmount } = render(
        <FeedbackForm screen="create" onClose={() => closed++} />,
      );
      await flush();
      // Without a context only the screen is listed.
      fireEvent.click(screen.getByText("What will be sent"));
      expect(screen.queryByText("Install ID")).toBeNull();
      expect(screen.getByText("create")).toBeTruthy();
      let beneath = 0;
      const listener = () => beneath++;
      window.addEventListener("keydown", listener);
      fireEvent.keyDown(document.body, { key: "Escape" });
      fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
      window.removeEventListener("keydown", listener);
      expect(closed).toBe(2);
      expect(beneath).toBe(0);
      unmount();
      await flush();
      expect(be.calls.at(-1)).toEqual(["set_updating", { on: false }]);
    },
  );
});
