// SPDX-License-Identifier: MIT
// test-label: store
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "qo_core/store/migrate.h"
#include "qo_core/store/store.h"
#include "support/temp_dir.h"

namespace qo_core::migrate {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qo_test::read_file;
using qo_test::TempDir;
using qo_test::write_file;

// Seven in the morning UTC on 14 March 2025. A fixed whole second keeps exact time comparisons
// independent of when the test runs and of how finely the file system stores times.
const FileTime base_time = FileTime{std::chrono::sys_days{std::chrono::year{2025} / 3 / 14}} + 7h;

// A failed read is recorded as a test failure and then gives the clock's epoch, so the caller's
// comparison still runs instead of dereferencing an error.
FileTime mtime(const fs::path& p) {
    auto t = last_write_time_of(p);
    EXPECT_TRUE(t.ok()) << p;
    return t.ok() ? *t : FileTime{};
}

// The time is set after the bytes, because writing moves the modification time to the present. An
// ASSERT in a helper ends the helper alone; the calling test is marked as failed but goes on.
void write_at(const fs::path& p, std::string_view bytes, FileTime t) {
    write_file(p, bytes);
    ASSERT_TRUE(set_last_write_time(p, t).ok()) << p;
}

using qo_test::names_in;

// A user data folder with the earlier and the current edition's folders in it.
struct Home {
    // Members are initialised in the order they are declared, so tmp must come before data and
    // outside, and data before the four folders built from it.
    TempDir tmp;
    fs::path data = tmp / "share";
    fs::path old_shared = data / "pl.vantrel.qo-shared";
    fs::path shared = data / "pl.dravolt.zq-shared";
    fs::path old_app = data / "pl.vantrel.qotray";
    fs::path app = data / "pl.dravolt.zqtray";
    // Lies beside the data folder, not in it. Tests point links here and then check that
    // secret.txt is still the one entry.
    fs::path outside = tmp / "outside";

    // Creates the data folder and the outside file but none of the four edition folders, since a
    // missing folder is itself one of the cases. Each test builds the ones it needs.
    Home() {
        fs::create_directories(data);
        write_file(outside / "secret.txt", "not ours");
    }
};

TEST(Migrate, FirstStartCopiesEverythingButLocksAndLinks) {
    Home h;
    write_at(h.old_shared / "habits.json", "{\"habits\": []}", base_time);
    write_file(h.old_shared / "habits.lock", "");
    write_at(h.old_shared / "sub" / "deep.json", "[1]", base_time + 1s);
    write_at(h.old_shared / "readonly.json", "{}", base_time);
    // Comes after the write, which needs a writable file. The source ends up as 0440, so the 0400
    // expected below shows that the group bit is dropped.
    fs::permissions(h.old_shared / "readonly.json", fs::perms::owner_read | fs::perms::group_read);
    fs::create_directory_symlink(h.outside, h.old_shared / "linked-folder");
    fs::create_symlink(h.outside / "secret.txt", h.old_shared / "linked.json");
    // A pipe is neither a file nor a folder. Opening one to read blocks until a writer appears, so
    // a copy that didn't check the type would hang here.
    ASSERT_EQ(::mkfifo((h.old_shared / "pipe").c_str(), 0600), 0);
    write_at(h.old_app / "store.json", "{\"settings\":{}}", base_time);
    // A half-built copy that a crashed start left behind an hour ago.
    const fs::path leftover = h.data / "pl.dravolt.zq-shared.99999-0.tmp";
    // Creating a file in the folder renews the folder's own time, so the folder is dated back
    // after this.
    write_file(leftover / "habits.json", "{\"hab");
    ASSERT_TRUE(
        set_last_write_time(leftover, FileTime{std::chrono::system_clock::now()} - 1h).ok());

    // The returned strings are notes about conflicts and failures. Neither the skipped lock, links
    // and pipe nor the removed leftover may produce one.
    EXPECT_EQ(migrate_earlier_edition(h.data), std::vector<std::string>{});

    EXPECT_EQ(names_in(h.shared),
              (std::set<std::string>{"habits.json", "sub", "readonly.json", ".migrated"}));
    EXPECT_EQ(read_file(h.shared / "habits.json"), "{\"habits\": []}");
    EXPECT_EQ(mtime(h.shared / "habits.json"), base_time);
    EXPECT_EQ(read_file(h.shared / "sub" / "deep.json"), "[1]");
    EXPECT_EQ(mtime(h.shared / "sub" / "deep.json"), base_time + 1s);
    // The owner's permissions carry over, nobody else's: the copies are private to the user.
    EXPECT_EQ(qo_test::mode_of(h.shared / "readonly.json"), 0400);
    EXPECT_EQ(qo_test::mode_of(h.shared / "habits.json"), 0600);
    EXPECT_EQ(qo_test::mode_of(h.shared), 0700);
    EXPECT_EQ(qo_test::mode_of(h.shared / "sub"), 0700);
    EXPECT_EQ(qo_test::mode_of(h.app), 0700);
    // The marker holds a UTC time with no fraction or one of 3, 6 or 9 digits:
    // 2025-03-14T07:00:00.123+00:00 matches, while a fraction of two digits does not.
    const std::regex marker(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
    EXPECT_TRUE(std::regex_match(read_file(h.shared / ".migrated"), marker))
        << read_file(h.shared / ".migrated");
    EXPECT_EQ(names_in(h.app), (std::set<std::string>{"store.json", ".migrated"}));

    // Nothing left beside the folders, and the earlier folders untouched.
    EXPECT_EQ(names_in(h.data),
              (std::set<std::string>{"pl.vantrel.qo-shared", "pl.vantrel.qotray",
                                     "pl.dravolt.zq-shared", "pl.dravolt.zqtray"}));
    EXPECT_TRUE(fs::exists(h.old_shared / "habits.lock"));
    EXPECT_EQ(names_in(h.outside), std::set<std::string>{"secret.txt"});
}

TEST(Migrate, NoEarlierFolderTouchesNothing) {
    Home h;
    const fs::path leftover = h.data / "pl.dravolt.zq-shared.1-0.tmp";
    // This copy is dated far enough back to count as stale, yet it must survive: without an
    // earlier folder the call leaves even leftovers alone.
    fs::create_directory(leftover);
    ASSERT_TRUE(set_last_write_time(leftover, base_time).ok());

    EXPECT_EQ(migrate_earlier_edition(h.data), std::vector<std::string>{});
    // No data folder at all is valid input and gives no notes.
    EXPECT_EQ(migrate_earlier_edition(std::nullopt), std::vector<std::string>{});
    EXPECT_EQ(names_in(h.data), std::set<std::string>{"pl.dravolt.zq-shared.1-0.tmp"});
}

TEST(Migrate, EmptyCurrentFolderIsReplacedByTheCopy) {
    Home h;
    write_at(h.old_shared / "habits.json", "{}", base_time);
    // An existing but empty folder is treated like a missing one: the whole earlier folder is
    // copied, and the marker is written.
    fs::create_directories(h.shared);

    ASSERT_TRUE(migrate_data_dir(h.old_shared, h.shared, true).ok());
    EXPECT_EQ(names_in(h.shared), (std::set<std::string>{"habits.json", ".migrated"}));
    // Whatever temporary folder the copy was built in must be gone from beside the two real ones.
    EXPECT_EQ(names_in(h.data),
              (std::set<std::string>{"pl.vantrel.qo-shared", "pl.dravolt.zq-shared"}));
}

TEST(Migrate, CurrentFolderWithContentButNoMarkerGetsOnlyWhatItLacks) {
    Home h;
    write_at(h.old_shared / "habits.json", "theirs", base_time);
    write_at(h.old_shared / "reminders.json", "[]", base_time);
    write_at(h.old_shared / "sub" / "x.json", "x", base_time);
    // One file is enough to make the current folder count as in use, so the copy goes file by file
    // instead of replacing the folder.
    write_file(h.shared / "habits.json", "mine");

    auto r = migrate_data_dir(h.old_shared, h.shared, true);
    ASSERT_TRUE(r.ok()) << r.error().text;
    // Without a marker, the differing habits.json is kept silently. The merge test below, which
    // has a marker, expects a note for such a file.
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(read_file(h.shared / "habits.json"), "mine");
    EXPECT_EQ(read_file(h.shared / "reminders.json"), "[]");
    EXPECT_EQ(mtime(h.shared / "reminders.json"), base_time);
    EXPECT_EQ(read_file(h.shared / "sub" / "x.json"), "x");
    EXPECT_TRUE(fs::exists(h.shared / ".migrated"));
    for (const auto& name : names_in(h.shared)) EXPECT_FALSE(name.ends_with(".tmp")) << name;
}

TEST(Migrate, LaterStartsMergeChangedFilesOfTheSharedFolderOnly) {
    Home h;
    const FileTime marked = base_time;
    // The marker is empty here, which shows that the merge goes by its modification time and not
    // by its text. Each file below is placed before, at or after that time.
    write_at(h.shared / ".migrated", "", marked);
    // old side                              current side
    write_at(h.old_shared / "replaced.json", "new", marked + 10s);
    // The earlier side changed 10 s after the mark and this side 10 s before it, so the earlier
    // edition's file wins and brings its own time along.
    write_at(h.shared / "replaced.json", "old", marked - 10s);
    // Both sides changed after the mark. The current file is kept although the other is 5 s newer,
    // and the conflict becomes a note.
    write_at(h.old_shared / "both.json", "theirs", marked + 10s);
    write_at(h.shared / "both.json", "mine", marked + 5s);
    // Unchanged since the mark and absent from the current folder, so it was deleted there on
    // purpose and must not come back.
    write_at(h.old_shared / "deleted.json", "unchanged", marked - 10s);
    write_at(h.old_shared / "added.json", "added", marked + 10s);
    // A time equal to the mark does not count as changed; it has to be later. The current file
    // therefore stays, and without a note.
    write_at(h.old_shared / "same-time.json", "theirs", marked);
    write_at(h.shared / "same-time.json", "mine", marked - 10s);
    write_at(h.old_shared / "outbox.lock", "", marked + 10s);
    write_at(h.old_shared / "sub" / "nested.json", "n", marked + 10s);
    fs::create_directories(h.old_shared / "empty");
    // The folder is older than the mark and is still created: the time test that holds back
    // deleted.json does not apply to folders.
    ASSERT_TRUE(set_last_write_time(h.old_shared / "empty", marked - 1h).ok());
    fs::create_symlink(h.outside / "secret.txt", h.old_shared / "linked.json");
    ASSERT_TRUE(set_last_write_time(h.old_shared / "linked.json", marked + 10s).ok());
    // With its marker in place the application folder is finished for good: the newer store.json
    // below is not taken over, and the marker keeps its time.
    write_at(h.app / ".migrated", "", marked);
    write_at(h.old_app / "store.json", "changed", marked + 10s);

    // One second of slack, because a file system may store times more coarsely than the clock
    // reports them.
    const auto before = FileTime{std::chrono::system_clock::now()} - 1s;
    const auto notes = migrate_earlier_edition(h.data);
    EXPECT_EQ(notes, std::vector<std::string>{"kept " + (h.shared / "both.json").string() +
                                              "; the previous version changed it too"});
    EXPECT_EQ(read_file(h.shared / "replaced.json"), "new");
    EXPECT_EQ(mtime(h.shared / "replaced.json"), marked + 10s);
    EXPECT_EQ(read_file(h.shared / "both.json"), "mine");
    EXPECT_FALSE(fs::exists(h.shared / "deleted.json"));
    EXPECT_EQ(read_file(h.shared / "added.json"), "added");
    EXPECT_EQ(read_file(h.shared / "same-time.json"), "mine");
    EXPECT_EQ(read_file(h.shared / "sub" / "nested.json"), "n");
    EXPECT_TRUE(fs::is_directory(h.shared / "empty"));
    EXPECT_FALSE(fs::exists(h.shared / "outbox.lock"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(h.shared / "linked.json")));
    EXPECT_FALSE(fs::exists(h.app / "store.json"));
    // The merge moves the mark to the present, so the next start compares against this run.
    // Otherwise both.json would be reported again at each start.
    EXPECT_GT(mtime(h.shared / ".migrated"), before);
    EXPECT_EQ(mtime(h.app / ".migrated"), marked);

    // The next start finds nothing new, until the earlier edition changes a file again.
    EXPECT_EQ(migrate_earlier_edition(h.data), std::vector<std::string>{});
    write_at(h.old_shared / "deleted.json", "revived",
             FileTime{std::chrono::system_clock::now()} + 1s);
    // The file was dated one second ahead so that it is surely later than the mark just written. A
    // deletion holds until the earlier edition changes the file again.
    EXPECT_EQ(migrate_earlier_edition(h.data), std::vector<std::string>{});
    EXPECT_EQ(read_file(h.shared / "deleted.json"), "revived");
}

TEST(Migrate, FailedPairBecomesANoteAndTheOtherPairStillRuns) {
    Home h;
    write_at(h.old_shared / "habits.json", "{}", base_time);
    // A plain file in the folder's place makes the first pair fail. The error has to come back as
    // one note and must not stop the second pair.
    write_file(h.shared, "a file where the folder should be");
    write_at(h.old_app / "store.json", "{}", base_time);

    const auto notes = migrate_earlier_edition(h.data);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].starts_with("copying the data of the previous version failed: "))
        << notes[0];
    EXPECT_TRUE(fs::exists(h.app / "store.json"));
}

TEST(Migrate, StaleCopiesAreRemovedWithoutFollowingLinks) {
    Home h;
    // The time is passed to the cleanup as an argument, so the limit can be tested to the second
    // without waiting.
    const FileTime now = base_time;
    struct Row {
        std::string name;
        enum { Folder, File, Link } kind;
        // How long before now the entry was last changed. A negative age lies in the future, as
        // after the clock was set back, and such an entry is kept.
        std::chrono::seconds age;
        bool removed;
    };
    // A copy goes when it is a real folder, its name is the target's name, a dot, more text and
    // .tmp, and it is more than 600 s old: 601 s is removed, 600 s is not.
    const Row rows[] = {
        {"pl.dravolt.zq-shared.1-0.tmp", Row::Folder, 601s, true},
        {"pl.dravolt.zq-shared.2-0.tmp", Row::Folder, 600s, false},
        {"pl.dravolt.zq-shared.3-0.tmp", Row::Folder, 599s, false},
        {"pl.dravolt.zq-shared.4-0.tmp", Row::Folder, -100s, false},
        {"pl.dravolt.zq-shared.backup", Row::Folder, 9999s, false},
        {"pl.dravolt.zq-sharedx.5-0.tmp", Row::Folder, 9999s, false},
        {"pl.dravolt.zq-shared.6-0.tmp", Row::File, 9999s, false},
        {"pl.dravolt.zq-shared.7-0.tmp", Row::Link, 9999s, false},
    };
    // A stale copy whose content links out of the data folder.
    const fs::path linked = h.data / "pl.dravolt.zq-shared.8-0.tmp";
    write_file(linked / "sub" / "habits.json", "{}");
    fs::create_directory_symlink(h.outside, linked / "sub" / "out");
    fs::create_symlink(h.outside / "secret.txt", linked / "secret.txt");
    // Set once the content is there, because adding entries to the folder would make it look fresh
    // again.
    ASSERT_TRUE(set_last_write_time(linked, now - 1h).ok());
    for (const Row& row : rows) {
        const fs::path p = h.data / row.name;
        if (row.kind == Row::Folder) fs::create_directory(p);
        if (row.kind == Row::File) write_file(p, "x");
        if (row.kind == Row::Link) fs::create_directory_symlink(h.outside, p);
        ASSERT_TRUE(set_last_write_time(p, now - row.age).ok()) << row.name;
    }

    clean_stale_copies(h.shared, now);

    for (const Row& row : rows) {
        // symlink_status looks at the link itself, so the link row is judged by its own presence
        // and not by that of the folder it points to.
        EXPECT_EQ(!fs::exists(fs::symlink_status(h.data / row.name)), row.removed) << row.name;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(linked)));
    // A removal that went through the links in the stale copy would have emptied this folder.
    EXPECT_EQ(names_in(h.outside), std::set<std::string>{"secret.txt"});
    EXPECT_EQ(read_file(h.outside / "secret.txt"), "not ours");
}

TEST(Migrate, MoveGivesWayToACopyAlreadyInPlace) {
    TempDir tmp;
    write_file(tmp / "mine.tmp" / "habits.json", "mine");
    // A folder that has content can't be replaced by a rename. The move reports success all the
    // same, drops its own copy and leaves the one in place.
    write_file(tmp / "target" / "habits.json", "theirs");

    ASSERT_TRUE(move_dir_retrying(tmp / "mine.tmp", tmp / "target", 1ms).ok());
    EXPECT_FALSE(fs::exists(tmp / "mine.tmp"));
    EXPECT_EQ(read_file(tmp / "target" / "habits.json"), "theirs");
}

TEST(Migrate, MoveCopiesFileByFileWhenEveryRenameFails) {
    // A copy on another file system can never be renamed into place.
    std::error_code ec;
    // The error code overload reports a missing /dev/shm as false instead of throwing. The folder
    // is usually a memory file system of its own.
    if (!fs::is_directory("/dev/shm", ec)) GTEST_SKIP() << "no second file system";
    TempDir tmp;
    // The process id keeps test runs that go on at the same time out of each other's folder.
    const fs::path src = fs::path("/dev/shm") / fmt::format("qo-migrate-{}.tmp", ::getpid());
    write_at(src / "habits.json", "{}", base_time);
    write_at(src / ".migrated", "marker", base_time);
    write_file(src / "sub" / "a.json", "a");
    struct stat a {
    }, b{};
    ASSERT_EQ(::stat(src.c_str(), &a), 0);
    ASSERT_EQ(::stat(tmp.path().c_str(), &b), 0);
    // On one device the rename would succeed and the copying below would never run. The source
    // lies outside the TempDir, so it is removed by hand before skipping.
    if (a.st_dev == b.st_dev) {
        fs::remove_all(src);
        GTEST_SKIP() << "same file system";
    }

    testing::internal::CaptureStderr();
    auto moved = move_dir_retrying(src, tmp / "target", 1ms);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(moved.ok()) << moved.error().text;
    // One line for the whole move, however many renames were tried before the copy.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(err.starts_with("moving " + src.string() + " failed, copying it instead: ")) << err;
    EXPECT_FALSE(fs::exists(src));
    EXPECT_EQ(read_file(tmp / "target" / "habits.json"), "{}");
    EXPECT_EQ(mtime(tmp / "target" / "habits.json"), base_time);
    EXPECT_EQ(read_file(tmp / "target" / ".migrated"), "marker");
    EXPECT_EQ(read_file(tmp / "target" / "sub" / "a.json"), "a");
}

TEST(Migrate, FailedFileCopyLeavesTargetAndNoTemporaryFile) {
    TempDir tmp;
    write_file(tmp / "habits.json", "kept");
    // The source does not exist. The copy must fail without touching the target and without
    // leaving the temporary file it goes through.
    EXPECT_FALSE(copy_file_via_tmp(tmp / "missing.json", tmp / "habits.json").ok());
    EXPECT_EQ(names_in(tmp.path()), std::set<std::string>{"habits.json"});
    EXPECT_EQ(read_file(tmp / "habits.json"), "kept");
}

// Another process (the companion application) holds the habits store's lock, and writes its
// own habits.json before it lets go. The migration must wait and then keep that file.
TEST(Migrate, WaitsForAStoreLockHeldByAnotherProcess) {
    struct Row {
        const char* what;
        bool with_marker;
    };
    // The marker sends the first round through the merge; other.json without a marker sends the
    // second through the copy into a folder in use. Both must take the store's lock.
    for (const Row row : {Row{"merge", true}, Row{"copy into a folder in use", false}}) {
        SCOPED_TRACE(row.what);
        Home h;
        write_at(h.old_shared / "habits.json", "theirs", base_time + 10s);
        write_file(h.shared / "other.json", "{}");
        if (row.with_marker) write_at(h.shared / ".migrated", "", base_time);

        // The child reports over ready that it holds the lock, and the parent tells it over go to
        // carry on.
        int ready[2], go[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit on each path, or it would run the rest of the test a
        // second time. Status 2 means the migration wrote under the held lock, 1 that the child's
        // own write failed.
        if (pid == 0) {
            auto lock = store::store_lock(h.shared, "habits");
            char c = lock.ok() ? '1' : '0';
            (void)!::write(ready[1], &c, 1);
            (void)!::read(go[0], &c, 1);
            // Whatever the migration did while the lock was held breaks the protocol.
            if (fs::exists(h.shared / "habits.json")) ::_exit(2);
            // Written while the child still holds the lock, which ends with the process. The
            // migration can't see the folder unlocked before this file is there.
            auto st = store::write_file_atomically(h.shared, "habits.json", "companion");
            ::_exit(st.ok() ? 0 : 1);
        }
        char c = 0;
        // Blocks until the child has answered. Starting the migration earlier would let it win the
        // lock and prove nothing.
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ASSERT_EQ(c, '1');

        FsResult<std::vector<fs::path>> result = std::vector<fs::path>{};
        std::thread migration([&] { result = migrate_data_dir(h.old_shared, h.shared, true); });
        // Time for the migration to reach the lock. On a slow machine it may not get there, which
        // weakens the check but can't fail correct code.
        std::this_thread::sleep_for(200ms);
        (void)!::write(go[1], "g", 1);
        migration.join();
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);

        ASSERT_TRUE(result.ok()) << result.error().text;
        EXPECT_EQ(read_file(h.shared / "habits.json"), "companion");
        if (row.with_marker) {
            // Both sides are later than the marker, so the kept file is reported as a conflict. In
            // the other round there is no marker to compare with, and the list stays empty.
            EXPECT_EQ(*result, std::vector<fs::path>{h.shared / "habits.json"});
        } else {
            EXPECT_TRUE(result->empty());
            EXPECT_TRUE(fs::exists(h.shared / ".migrated"));
        }
    }
}

}  // namespace
}  // namespace qo_core::migrate
