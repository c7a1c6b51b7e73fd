// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "qo_core/editing/outbox.h"
#include "support/temp_dir.h"

namespace qo_core::outbox {

namespace {

// Exercises the Outbox, a queue of waiting changes stored in outbox.json, together with
// outbox_take_over(), which brings an older queue into a shared folder. Most tests push entries
// built here, change them through the Outbox and then look at items(), outbox_read() or the raw
// file, so both the answers and the stored state are checked. Ids come from a counter kept in the
// file, and updates that alter nothing must leave the file untouched. Damaged content is moved to
// outbox.json.bad, while readable JSON with unknown values is left in place.
NewWaiting change_for(std::uint64_t issue) {
    NewWaiting n;
    n.issue_id = issue;
    n.subject = "Subject";
    n.change = records::IssueChange{};
    n.change->status_id = 3;
    n.hours = 1.5;
    n.queued_at = records::parse_offset_time("2025-03-31T08:15:00Z")->utc;
    return n;
}

// Used to tell whether a call has written the file. Whole seconds would be too coarse, since
// several writes in one test can fall within the same second.
long mtime_ns(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mtim.tv_sec * 1'000'000'000L + st.st_mtim.tv_nsec;
}

}  // namespace

TEST(Outbox, IdsGrowAndAreNeverReused) {
    qo_test::TempDir dir;
    Outbox box(dir.path());
    auto first = box.push(change_for(7));
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->id, 1u);
    EXPECT_FALSE(first->checked);
    EXPECT_FALSE(first->held);
    ASSERT_TRUE(box.push(change_for(7)).ok());
    // Discards the highest id in use. The next push still gets 3 and not 2, because ids follow the
    // stored `next` and not the largest id left in the list.
    ASSERT_TRUE(box.discard(2).ok());
    auto third = box.push(change_for(8));
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(third->id, 3u);
    auto items = box.items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, 1u);
    EXPECT_EQ(items[1].id, 3u);
    EXPECT_EQ(outbox_read(dir.path())->next, 3u);
}

TEST(Outbox, UpdatesThatChangeNothingWriteNothing) {
    qo_test::TempDir dir;
    Outbox box(dir.path());
    auto e = *box.push(change_for(7));
    const auto path = dir / "outbox.json";
    const auto before = mtime_ns(path);
    // An unknown id is not an error for release() or discard(), and neither call may write the
    // file.
    ASSERT_TRUE(box.release(99).ok());
    ASSERT_TRUE(box.discard(99).ok());
    box.set_held(e, records::Held::changed());
    const auto held = mtime_ns(path);
    EXPECT_NE(held, before);
    // Setting the hold the entry already has must not write, whereas a different hold, as in the
    // next call, replaces it.
    box.set_held(e, records::Held::changed());
    EXPECT_EQ(mtime_ns(path), held);
    box.set_held(e, records::Held::unsure());
    EXPECT_EQ(box.items()[0].held, records::Held::unsure());

    box.set_held(e, records::Held::refused("no"));
    // Releasing clears the hold and marks the entry as checked in one step. A second release finds
    // both already so and therefore doesn't write.
    ASSERT_TRUE(box.release(e.id).ok());
    auto released = box.items()[0];
    EXPECT_FALSE(released.held);
    EXPECT_TRUE(released.checked);
    const auto after_release = mtime_ns(path);
    ASSERT_TRUE(box.release(e.id).ok());
    EXPECT_EQ(mtime_ns(path), after_release);
    // `e` is the copy returned by push and has neither the hold changes nor the checked mark. The
    // entry is still found, so removal can't depend on the two being equal in full.
    box.remove_item(e);
    EXPECT_TRUE(box.items().empty());
    const auto removed = mtime_ns(path);
    box.remove_item(e);
    EXPECT_EQ(mtime_ns(path), removed);
}

TEST(Outbox, ChangeSentChecksTheTicketsEntriesAndDropsOneChange) {
    qo_test::TempDir dir;
    Outbox box(dir.path());
    auto a = *box.push(change_for(7));
    auto b = *box.push(change_for(7));
    auto other = *box.push(change_for(8));
    // The fourth entry belongs to issue 7 again but comes after the one for issue 8, so the
    // marking below has to reach past an entry it must skip.
    ASSERT_TRUE(box.push(change_for(7)).ok());
    box.mark_sent(b);
    // Only b loses its change, and its hours stay because they are still to be sent. The checked
    // mark goes to the three entries of issue 7, not to the one of issue 8.
    box.change_sent(b);
    auto items = box.items();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_TRUE(items[0].checked && items[0].change);
    EXPECT_TRUE(items[1].checked);
    EXPECT_FALSE(items[1].change);
    EXPECT_EQ(items[1].hours, 1.5);
    EXPECT_FALSE(items[2].checked);
    EXPECT_TRUE(items[3].checked);
    // Being sent is recorded for a single entry: a has the same issue as b and still counts as not
    // sent.
    EXPECT_TRUE(box.was_sent(b));
    EXPECT_FALSE(box.was_sent(a));
    EXPECT_FALSE(box.was_sent(other));
}

TEST(Outbox, HandEditedDuplicateIds) {
    qo_test::TempDir dir;
    const std::string e = R"({"id":5,"issueId":1,"subject":"","queuedAt":"2025-03-31T08:15:00Z"})";
    qo_test::write_file(dir / "outbox.json", R"({"next":5,"items":[)" + e + "," + e + "]}");
    Outbox box(dir.path());
    // With two entries under id 5, the hold goes to the first one only. Discarding by id, in
    // contrast, removes both.
    box.set_held(box.items()[0], records::Held::changed());
    auto items = box.items();
    EXPECT_TRUE(items[0].held);
    EXPECT_FALSE(items[1].held);
    ASSERT_TRUE(box.discard(5).ok());
    EXPECT_TRUE(box.items().empty());
}

TEST(Outbox, CorruptFileIsSetAsideButAForeignOneIsKept) {
    qo_test::TempDir dir;
    Outbox box(dir.path());
    qo_test::write_file(dir / "outbox.json", R"({"next":4,"items":[)");
    // Reading damaged JSON gives an empty list and leaves the file where it is; only the push
    // below moves it aside, since that is when it would be overwritten.
    EXPECT_TRUE(box.items().empty());
    EXPECT_TRUE(std::filesystem::exists(dir / "outbox.json"));
    auto e = box.push(change_for(7));
    ASSERT_TRUE(e.ok());
    // The old counter of 4 can't be recovered from the damaged text, so numbering starts again at
    // 1.
    EXPECT_EQ(e->id, 1u);
    EXPECT_EQ(qo_test::read_file(dir / "outbox.json.bad"), R"({"next":4,"items":[)");

    // Valid JSON that this program can't read: queued changes stay where they are.
    const std::string foreign =
        R"({"next":9,"items":[{"id":9,"issueId":1,"subject":"","queuedAt":"2025-03-31T08:15:00Z",)"
        R"("held":{"kind":"deferred"}}]})";
    qo_test::write_file(dir / "outbox.json", foreign);
    auto pushed = box.push(change_for(7));
    // The hold kind "deferred" is unknown here. Starting afresh would drop a queued change, so
    // push and release both fail, and the .bad file from the earlier step isn't replaced either.
    ASSERT_FALSE(pushed.ok());
    EXPECT_EQ(pushed.error().kind, store::FsErrorKind::InvalidData);
    EXPECT_FALSE(box.release(9).ok());
    EXPECT_EQ(qo_test::read_file(dir / "outbox.json"), foreign);
    EXPECT_EQ(qo_test::read_file(dir / "outbox.json.bad"), R"({"next":4,"items":[)");
}

TEST(Outbox, AFileOverTheLimitIsSetAsideUnread) {
    qo_test::TempDir dir;
    Outbox box(dir.path());
    qo_test::write_file(dir / "outbox.json", R"({"next":4,"items":[]})");
    // Growing the file fills it up with zero bytes to one byte over the limit. The text at its
    // start was a valid outbox, so the TooLarge error comes from the size and not from the
    // content.
    std::filesystem::resize_file(dir / "outbox.json",
                                 store::RecordCodec<OutboxFile>::max_bytes + 1);
    EXPECT_TRUE(box.items().empty());
    EXPECT_EQ(outbox_read(dir.path()).error().kind, store::FsErrorKind::TooLarge);
    auto e = box.push(change_for(7));
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e->id, 1u);
    // The size of the .bad file shows that the oversized one was moved in full, not cut to the
    // limit.
    EXPECT_EQ(std::filesystem::file_size(dir / "outbox.json.bad"),
              store::RecordCodec<OutboxFile>::max_bytes + 1);
    EXPECT_EQ(box.items().size(), 1u);
}

TEST(Outbox, WipeRemovesBothFilesAndCreatesNothing) {
    qo_test::TempDir dir;
    const auto folder = dir / "shared";
    Outbox box(folder);
    // The folder doesn't exist yet. Wiping has to succeed without creating it, even for a lock;
    // the push that follows is what creates it.
    ASSERT_TRUE(box.wipe().ok());
    EXPECT_FALSE(std::filesystem::exists(folder));
    ASSERT_TRUE(box.push(change_for(1)).ok());
    qo_test::write_file(folder / "outbox.json.bad", "x");
    ASSERT_TRUE(box.wipe().ok());
    EXPECT_FALSE(std::filesystem::exists(folder / "outbox.json"));
    EXPECT_FALSE(std::filesystem::exists(folder / "outbox.json.bad"));
    // A wipe also removes the counter, so ids start at 1 again, unlike after a discard.
    EXPECT_EQ(box.push(change_for(1))->id, 1u);
}

// An outbox an earlier run kept in the application folder joins the shared one.
TEST(Outbox, TakeOverMovesOrAddsEveryOldEntry) {
    qo_test::TempDir dir;
    const auto app_folder = dir / "app";
    const auto shared = dir / "shared";
    ASSERT_TRUE(outbox_take_over(app_folder, shared).ok());  // nothing to take over
    EXPECT_FALSE(std::filesystem::exists(shared));

    // The shared folder has none: the file moves as it is.
    Outbox old(app_folder);
    ASSERT_TRUE(old.push(change_for(7)).ok());
    ASSERT_TRUE(old.push(change_for(8)).ok());
    const std::string old_text = qo_test::read_file(app_folder / "outbox.json");
    ASSERT_TRUE(outbox_take_over(app_folder, shared).ok());
    // Comparing the raw text shows a plain move: with no shared outbox in the way, ids and
    // formatting stay exactly as they were.
    EXPECT_EQ(qo_test::read_file(shared / "outbox.json"), old_text);
    EXPECT_FALSE(std::filesystem::exists(app_folder / "outbox.json"));

    // The shared folder has its own: the old entries follow with new ids, held as they were.
    ASSERT_TRUE(old.push(change_for(9)).ok());
    old.set_held(old.items()[0], records::Held::changed());
    ASSERT_TRUE(outbox_take_over(app_folder, shared).ok());
    EXPECT_FALSE(std::filesystem::exists(app_folder / "outbox.json"));
    const auto file = outbox_read(shared);
    ASSERT_TRUE(file.ok());
    // The shared outbox held ids 1 and 2, so the entry is renumbered to 3 and `next` follows. Its
    // issue, hold and hours must come along unchanged.
    EXPECT_EQ(file->next, 3u);
    ASSERT_EQ(file->items.size(), 3u);
    EXPECT_EQ(file->items[2].id, 3u);
    EXPECT_EQ(file->items[2].issue_id, 9u);
    EXPECT_TRUE(file->items[2].held);
    EXPECT_EQ(file->items[2].hours, 1.5);

    // An old file that does not read stays, and the shared one is left alone.
    qo_test::write_file(app_folder / "outbox.json", R"({"next":1,"items":[)");
    const std::string shared_text = qo_test::read_file(shared / "outbox.json");
    // An unreadable old outbox makes the takeover fail before either file is altered. It isn't set
    // aside the way push does it, so its text stays under the old name.
    EXPECT_FALSE(outbox_take_over(app_folder, shared).ok());
    EXPECT_EQ(qo_test::read_file(app_folder / "outbox.json"), R"({"next":1,"items":[)");
    EXPECT_EQ(qo_test::read_file(shared / "outbox.json"), shared_text);
}

TEST(Outbox, OnlyOneFlushAtATime) {
    qo_test::TempDir dir;
    Outbox box(dir.path());
    EXPECT_TRUE(box.begin_flush());
    // begin_flush() answers false while a flush is running, and the caller must then leave the
    // sending to the other one. Only end_flush() frees the way again, so whoever got true has to
    // call it.
    EXPECT_FALSE(box.begin_flush());
    box.end_flush();
    EXPECT_TRUE(box.begin_flush());
}

}  // namespace qo_core::outbox
