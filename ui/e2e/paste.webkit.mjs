// SPDX-License-Identifier: MIT
// Pasting into the update sheet in the program's own window, with a clipboard the test owns
// (xclip) and Ctrl+V from the X server's keyboard: a picture is staged as a dated
// image_….png with its reference in the note; a copied list of files stages those files, the
// picture among them referenced; a copied file over 100 MB is refused with the limit's text;
// text still pastes as text. English at scale 1, Polish at 2.
import { truncate, writeFile } from "node:fs/promises";
import path from "node:path";
import {
  check,
  eventually,
  openProgram,
  runIn,
  skipWithoutTools,
  startDesktop,
  WebKitSuite,
  writePng,
} from "./webkit.mjs";
import { KEY, startFakeEasy8 } from "./fake-easy8.mjs";

skipWithoutTools();
const suite = new WebKitSuite();
const server = await startFakeEasy8({ redmine: true });

/** Owns the clipboard with `file`'s contents as `type` until the next owner takes it. */
async function own(desk, type, file) {
  const owner = desk.run("xclip", [
    "-quiet",
    "-selection",
    "clipboard",
    "-t",
    type,
    "-i",
    file,
  ]);
  await eventually(async () => {
    const { out } = await runIn(desk.env, "xclip", [
      "-o",
      "-selection",
      "clipboard",
      "-t",
      "TARGETS",
    ]);
    return out.includes(type);
  }, `the clipboard holds ${type}`);
  return owner;
}

const press = (desk, keys) => runIn(desk.env, "xdotool", ["key", keys]);

for (const [lang, scale] of [
  ["en", 1],
  ["pl", 2],
]) {
  const desk = await startDesktop({
    scale,
    screen: scale === 1 ? "1280x800x24" : "2560x1600x24",
  });
  const square = {
    width: 4,
    height: 4,
    px: new Uint32Array(16).fill(0x3366cc),
  };
  const picture = path.join(desk.dir, "square.png");
  await writePng(square, { x: 0, y: 0, width: 4, height: 4 }, picture);
  const notes = path.join(desk.dir, "notes.txt");
  await writeFile(notes, "printer log\n");
  const shot = path.join(desk.dir, "jam shot.png");
  await writePng(square, { x: 0, y: 0, width: 4, height: 4 }, shot);

  const app = await suite.scenario(
    `paste-${lang}-${scale}`,
    () => openProgram(desk, { lang }),
    async (app) => {
      await app.signIn(server.url, KEY);

      // Text on the clipboard pastes as text into the search field.
      const text = path.join(desk.dir, "text");
      await writeFile(text, "jam");
      await own(desk, "UTF8_STRING", text);
      await app.click('input[type="search"], .head input');
      await press(desk, "ctrl+v");
      await eventually(
        () =>
          app.wd.script(
            () => document.querySelector(".head input")?.value === "jam",
          ),
        "the text pasted into the search",
      );
      await press(desk, "Escape");

      await app.click(`[data-key="${server.issueId}"]`);
      await app.click(".view.detail button", {
        text: lang === "pl" ? "Aktualizuj" : "Update",
      });
      await app.click(".note-host .cm-content");
      const staged = () =>
        app.wd.script(() =>
          [...document.querySelectorAll(".staged .name")].map(
            (e) => e.textContent,
          ),
        );
      // The note as typed (the editor draws picture references as their names).
      const note = () =>
        app.wd.script(
          (id) =>
            JSON.parse(localStorage.getItem(`reply-draft-${id}`) ?? "{}")
              .note ?? "",
          server.issueId,
        );

      // A picture: staged under its dated name, referenced in the note.
      await own(desk, "image/png", picture);
      await press(desk, "ctrl+v");
      const [name] = await eventually(async () => {
        const s = await staged();
        return s.length === 1 ? s : null;
      }, "the pasted picture staged");
      check(
        /^image_\d{14}\.png$/.test(name),
        `the picture named image_<date and time>.png, got ${name}`,
      );
      await eventually(
        async () => (await note())?.includes(`![${name}](${name})`),
        "the picture's reference in the note",
      );

      // Copied files: both staged by their names, the picture referenced.
      const uris = path.join(desk.dir, "uris");
      await writeFile(uris, `file://${notes}\r\nfile://${encodeURI(shot)}\r\n`);
      await own(desk, "text/uri-list", uris);
      await press(desk, "ctrl+v");
      const all = await eventually(async () => {
        const s = await staged();
        return s.length === 3 ? s : null;
      }, "the copied files staged");
      check(
        all[1] === "notes.txt" && all[2] === "jam shot.png",
        `the files by their names, got ${JSON.stringify(all)}`,
      );
      await eventually(
        async () => (await note())?.includes("![jam shot.png]("),
        "the copied picture's reference in the note",
      );
      check(
        !(await note()).includes("file://"),
        "the file list itself is not pasted as text",
      );

      // A copied file over the limit (sparse): not staged, the limit's text shown.
      const huge = path.join(desk.dir, "huge.bin");
      await writeFile(huge, "");
      await truncate(huge, 100 * 1024 * 1024 + 1);
      await writeFile(uris, `file://${huge}\r\n`);
      await own(desk, "text/uri-list", uris);
      await press(desk, "ctrl+v");
      await eventually(
        () =>
          app.wd.script(
            () =>
              document.querySelector(".file-error")?.textContent ===
              "huge.bin is larger than 100 MB",
          ),
        "the limit's text for the large file",
      );
      check((await staged()).length === 3, "the large file is not staged");
      await app.screenshot(`webkit-paste-${lang}-${scale}`);
    },
  );
  await app?.close();
  await desk.close();
}

await server.close();
process.exit(suite.finish("webkit paste"));
