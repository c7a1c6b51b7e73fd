// SPDX-License-Identifier: MIT
// test-label: store
// Links planted in the program's folders, where a temporary file or a lock could be expected,
// are never written through and never create their targets.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "qo_core/editing/outbox.h"
#include "qo_core/plan/habit_log.h"
#include "qo_core/redmine/attachments.h"
#include "qo_core/store/migrate.h"
#include "qo_core/store/store.h"
#include "qo_platform_fake/headless.h"
#include "qo_tray_lib/feedback/feedback.h"
#include "qo_tray_lib/state/store_data.h"
#include "qo_tray_lib/state/ui_state.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace store = qo_core::store;
using qo_test::names_in;
using qo_test::read_file;
using qo_test::TempDir;

// Links beside `folder / name` at the names its temporary file could be guessed by: the fixed
// ".tmp" and ".part" names and the process id with a counter. One points at an existing file
// outside, the others at files that do not exist yet.
std::set<std::string> plant_temp_links(const fs::path& folder, const std::string& name,
                                       const fs::path& outside) {
    // The content is compared after the write, so a writer that followed the first link would be
    // noticed by the changed text.
    qo_test::write_file(outside / "victim", "victim");
    fs::create_directories(folder);
    std::set<std::string> planted{name + ".tmp", name + ".part"};
    fs::create_symlink(outside / "victim", folder / (name + ".tmp"));
    // The target does not exist. A writer that opened this name for creation and followed the link
    // would make a new file in `outside`, which the listing there shows.
    fs::create_symlink(outside / "part", folder / (name + ".part"));
    // The writers run in this same process, so `getpid()` gives the id they would use too. For
    // process 1234 the first guess for store.json is `store.json.1234-0.tmp`, and the counter runs
    // up to 63.
    for (int n = 0; n < 64; ++n) {
        const std::string guess = fmt::format("{}.{}-{}.tmp", name, ::getpid(), n);
        fs::create_symlink(outside / fmt::format("guess-{}", n), folder / guess);
        planted.insert(guess);
    }
    return planted;
}

// One row of the table below. `write` gets the root of the temporary directory and tells whether
// the write succeeded; `folder` and `file` must name exactly what it writes, because both the
// links and the checks are built from them.
struct Writer {
    const char* what;
    std::string folder;  // below the test's folder
    std::string file;    // the file written in it
    std::function<bool(const fs::path& root)> write;
};

TEST(PlantedLinks, EveryWriterWritesOnlyItsOwnFile) {
    const Writer writers[] = {
        {"a shared store", "shared", "habits.json",
         [](const fs::path& root) {
             return qo_core::habits::habits_update_clear({root / "shared"}).ok();
         }},
        {"the outbox", "shared", "outbox.json",
         [](const fs::path& root) {
             qo_core::outbox::NewWaiting entry;
             entry.issue_id = 5;
             entry.text = "a note";
             return qo_core::outbox::outbox_update_enqueue(root / "shared", std::move(entry)).ok();
         }},
        {"the tray state", "app", "store.json",
         [](const fs::path& root) {
             return qo_tray_lib::state::save_store_data(root / "app" / "store.json",
                                                        qo_tray_lib::state::store_data_default())
                 .ok();
         }},
        {"the page's state", "shared", "ui-tray.json",
         [](const fs::path& root) {
             return qo_tray_lib::ui_state::save_ui_state_file(
                        root / "shared", qo_tray_lib::ui_state::UiState::object())
                 .ok();
         }},
        {"the installation id", "app", "feedback-install.txt",
         [](const fs::path& root) { return qo_tray_lib::feedback::install_id(root / "app").ok(); }},
        {"a kept picture", "cache/pictures", "7-800",
         [](const fs::path& root) {
             // No result is passed on here, so a picture that was not written shows up only in the
             // check for a regular file below.
             qo_core::attachments::keep_picture(root / "cache", 7, false, "\xFF\xD8\xFF");
             return true;
         }},
        {"a migrated copy", "shared", "plan.json",
         [](const fs::path& root) {
             // The source lies in a folder of its own, so it does not appear in the listing of
             // `shared`.
             qo_test::write_file(root / "old" / "plan.json", "{}");
             return qo_core::migrate::copy_file_via_tmp(root / "old" / "plan.json",
                                                        root / "shared" / "plan.json")
                 .ok();
         }},
        {"the headless keyring", "keys", "credentials.json",
         [](const fs::path& root) {
             qo_platform_fake::FileCredentialStore keys(root / "keys" / "credentials.json");
             return keys.write("server", "user", {"secret", ""}).ok();
         }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.what);
        // A new directory for each writer keeps the files and locks of one out of the listing of
        // the next.
        TempDir tmp;
        const fs::path folder = tmp / w.folder;
        const fs::path outside = tmp / "outside";
        // The links must be in place before the writer runs for the first time. This call also
        // creates the folder, so each writer starts with one that already exists.
        auto expected = plant_temp_links(folder, w.file, outside);
        // A failed write ends the whole test, since the checks below need the file; the rows after
        // it are then not run.
        ASSERT_TRUE(w.write(tmp.path()));
        EXPECT_EQ(read_file(outside / "victim"), "victim");
        // Only the victim may be here: any other name is the target of a dangling link that was
        // created through it.
        EXPECT_EQ(names_in(outside), std::set<std::string>{"victim"});
        // `symlink_status` does not follow links, so a link at the final name fails here even if
        // it leads to a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / w.file)));
        // Readable and writable by the owner alone, for each kind of file in the table.
        EXPECT_EQ(qo_test::mode_of(folder / w.file), 0600);
        // Nothing else is left beside the file: no temporary file, only the planted links and
        // the store's lock.
        expected.insert(w.file);
        auto left = names_in(folder);
        // The lock is named after the file without its extension, so `habits.json` goes with
        // `habits.lock`. Erasing a name that is not there does nothing, so writers without a lock
        // pass the same check.
        left.erase(fs::path(w.file).stem().string() + ".lock");
        EXPECT_EQ(left, expected);
    }
}

TEST(PlantedLinks, ALinkOrAPipeAtALockFailsTheUpdateAndCreatesNothing) {
    TempDir tmp;
    const fs::path shared = tmp / "shared";
    fs::create_directories(shared);
    // The folder `outside` is never made in this test, so even its appearance would show that
    // something was created through a link.
    fs::create_symlink(tmp / "outside" / "habits.lock", shared / "habits.lock");
    fs::create_symlink(tmp / "outside" / "plan.lock", shared / "plan.lock");
    // A plain open of a pipe for reading or writing alone waits for the other end. No one opens it
    // here, so a lock taken that way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((shared / "mutes.lock").c_str(), 0600), 0);

    EXPECT_FALSE(store::store_lock(shared, "habits").ok());
    EXPECT_FALSE(store::store_lock(shared, "mutes").ok());
    // The update needs the same `habits` lock, so the refusal has to reach its caller as an error
    // and not be passed over.
    EXPECT_FALSE(qo_core::habits::habits_update_clear({shared}).ok());
    // The lock name is derived from the path, `plan.json` to `plan.lock`; the store file itself
    // need not exist for the refusal.
    EXPECT_FALSE(store::store_lock_path(shared / "plan.json").ok());
    EXPECT_FALSE(fs::exists(tmp / "outside"));
    // The links and the pipe are still in place, neither removed nor replaced, and no
    // `habits.json` was written without its lock.
    EXPECT_EQ(names_in(shared), (std::set<std::string>{"habits.lock", "mutes.lock", "plan.lock"}));
}

}  // namespace
