// SPDX-License-Identifier: MIT
// test-label: store
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/editing_fixture.h"
#include "qo_tray_lib/state/staged_files.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::staged {

namespace {

// Checks the files staged for sending, from their arrival to the bytes handed over. Staging gives
// each file an id, and `collect_staged_files` turns ids back into names and contents. Pasted files
// bring their content with them, while dropped ones are read from disk only when collected. The
// last tests go through the app, by the paste command and by a drop on the window. This helper
// marks results with "ok:" or "err:", so one string shows both outcome and text.
std::string decoded(std::string_view text) {
    auto r = decode_base64(text);
    return r.ok() ? "ok:" + r.value() : "err:" + r.error();
}

}  // namespace

TEST(Base64, DecodesStrictlyWithTheDecoderTexts) {
    struct Case {
        std::string_view in;
        std::string out;
    };
    // Messages give the byte value and its offset from zero: a line break is 10, "=" is 61. A last
    // symbol is refused if its unused bits are not zero: "aGk=" leaves two spare bits, both 0,
    // while the "l" in "aGl=" sets one of them.
    const Case cases[] = {
        {"", "ok:"},
        {"aGk=", "ok:hi"},
        {"aGV5", "ok:hey"},
        {"aA==", "ok:h"},
        {"aGk", "err:Invalid padding"},
        {"aA=", "err:Invalid padding"},
        {"aGV5\naGk=", "err:Invalid symbol 10, offset 4."},
        {"aG=k", "err:Invalid symbol 61, offset 2."},
        {"aGV5=", "err:Invalid symbol 61, offset 4."},
        {"aGV5a", "err:Invalid input length: 5"},
        {"aGl=", "err:Invalid last symbol 108, offset 2."},
        {"aB==", "err:Invalid last symbol 66, offset 1."},
        {"a-k=", "err:Invalid symbol 45, offset 1."},
    };
    for (const auto& c : cases) EXPECT_EQ(decoded(c.in), c.out) << c.in;
}

TEST(StagedFiles, LimitAndIdsThatAreNeverReused) {
    StagedFiles store;
    // The size is passed apart from the content, so the limit can be tested with an empty string
    // and no large buffer. Exactly the limit is still accepted.
    auto big = stage_file(store, "big.bin", size_limit + 1, std::string());
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error(), "big.bin is larger than 100 MB");
    auto exact = stage_file(store, "exact.bin", size_limit, std::string());
    ASSERT_TRUE(exact.ok());
    EXPECT_EQ(exact->id, 1u);  // the refusal used up no id
    auto empty = stage_pasted_file(store, "empty.png", "");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ((StagedFile{2, "empty.png", 0}), empty.value());
    // The unknown id 99 is ignored. Removing and clearing leave the id counter alone, so the next
    // file gets 3 and an old id can never mean a new file.
    staged_files_remove(store, {2, 99});
    staged_files_clear(store);
    EXPECT_TRUE(store.entries.empty());
    EXPECT_EQ(stage_pasted_file(store, "next", "x")->id, 3u);
}

TEST(StagedFiles, CollectsInTheOrderAsked) {
    StagedFiles store;
    ASSERT_TRUE(stage_pasted_file(store, "a", "A").ok());
    ASSERT_TRUE(stage_pasted_file(store, "b", "B").ok());
    ASSERT_TRUE(stage_pasted_file(store, "c", "C").ok());
    // The result follows the request and not the order of staging, and an id asked for twice gives
    // the file twice.
    auto files = collect_staged_files(store, {3, 1, 3});
    ASSERT_TRUE(files.ok());
    EXPECT_EQ(files.value(), (std::vector<FileToSend>{{"c", "C"}, {"a", "A"}, {"c", "C"}}));
    EXPECT_EQ(store.entries.size(), 3u);  // collecting removes nothing
    // One unknown id fails the whole call, even though file 1 is still there.
    auto gone = collect_staged_files(store, {1, 7});
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error(), "A file is no longer attached, add it again");
}

TEST(StagedFiles, DroppedFilesAreReadWhenSent) {
    qo_test::TempDir dir;
    qo_test::write_file(dir / "one.txt", "first");
    qo_test::write_file(dir / "two.txt", "second");
    std::filesystem::create_directory(dir / "folder");
    StagedFiles store;
    // Only staged files use up ids: one.txt gets 1 and two.txt gets 2, although the folder stands
    // between them. A missing file is reported but does not stop the others.
    Dropped dropped = stage_dropped_files(
        store, {dir / "one.txt", dir / "folder", dir / "two.txt", dir / "missing.txt"});
    ASSERT_EQ(dropped.files.size(), 2u);  // the folder is skipped without a message
    EXPECT_EQ(dropped.files[0], (StagedFile{1, "one.txt", 5}));
    ASSERT_TRUE(dropped.error.has_value());
    // `rfind` with position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(dropped.error->rfind("missing.txt: ", 0), 0u) << *dropped.error;

    // The size recorded at the drop was 5, yet collecting returns the 12 bytes the file holds now.
    qo_test::write_file(dir / "one.txt", "first, grown");
    auto files = collect_staged_files(store, {1});
    ASSERT_TRUE(files.ok());
    EXPECT_EQ(files->front().bytes, "first, grown");
    std::filesystem::remove(dir / "two.txt");
    auto failed = collect_staged_files(store, {2});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().rfind("two.txt: ", 0), 0u) << failed.error();
}

TEST(StagedFiles, NamesFromThePageAreCleaned) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Both kinds of slash end a folder part, control characters are dropped, and a name with
    // nothing usable becomes "file". An invalid byte turns into U+FFFD. Names are cut to 255 bytes
    // at a character boundary: 254 letters and a two-byte character make 256, so the whole
    // character goes.
    const Case cases[] = {
        {"picture.png", "picture.png"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Users\\x\\shot.png", "shot.png"},
        {"a\nb\tc\x7f.txt", "abc.txt"},
        {"..", "file"},
        {"", "file"},
        {"bad\xff.png", "bad\xEF\xBF\xBD.png"},
        {std::string(300, 'x'), std::string(255, 'x')},
        {std::string(254, 'x') + "\xC3\xA9", std::string(254, 'x')},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_file_name(c.in), c.out) << c.in;
}

TEST(StagedFiles, PastedFileCommand) {
    qo_test::ShellFixture f;
    auto ok =
        qo_test::run_editing(f.app, "add_pasted_file", R"({"name":"shot.png","data":"aGk="})");
    ASSERT_TRUE(ok.ok) << ok.json;
    EXPECT_EQ(ok.json, R"({"id":1,"name":"shot.png","size":2})");
    auto bad = qo_test::run_editing(f.app, "add_pasted_file", R"({"name":"x","data":"aGk"})");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.json, R"("Invalid padding")");
    // Declared after the fixture, the lock is released before the mutex it holds is destroyed.
    std::lock_guard lock(f.state().staged_mutex);
    // The paste that failed to decode left no entry behind.
    EXPECT_EQ(f.state().staged.entries.size(), 1u);
}

TEST(StagedFiles, DropsStageOnlyWhileAFormIsOpen) {
    qo_test::TempDir dir;
    qo_test::write_file(dir / "a.txt", "a");
    qo_test::ShellFixture f;
    shell::on_files_dropped(f.app, {(dir / "a.txt").string()});
    EXPECT_TRUE(f.event_names().empty());
    // The flag stands for an open form; the same drop that was ignored above is now staged.
    f.state().updating = true;
    shell::on_files_dropped(f.app, {(dir / "a.txt").string()});
    // Stops the test when there is no event, as the lines below read the first one.
    ASSERT_EQ(f.host.events().size(), 1u);
    EXPECT_EQ(f.host.events()[0].name, "files-dropped");
    // The id is 1, so the ignored drop did not use one up. A drop without problems still sends the
    // error field, as null.
    EXPECT_EQ(f.host.events()[0].payload,
              R"({"files":[{"id":1,"name":"a.txt","size":1}],"error":null})");
}

}  // namespace qo_tray_lib::staged
