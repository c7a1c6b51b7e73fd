// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "qo_core/calendar/calendar_store.h"
#include "qo_core/companion/accepted.h"
#include "qo_core/editing/outbox.h"
#include "qo_core/remind/reminder_store.h"
#include "support/temp_dir.h"

// A second process plays the companion team application: it rewrites the same shared files as
// plain JSON under the same lock files while this process runs its own updates. Neither side
// may lose the other's changes.

namespace qo_core {

namespace {

// Two processes change the same four stores in one temporary folder at the same time. The forked
// child runs companion(), which edits the raw JSON through companion_update(), while the parent
// goes through the program's own update functions for the same stores. The child uses issue ids
// from 2000 and the parent from 1000, so an overwritten change shows up as a count below 80. The
// parent must wait for the child before it reads the stores back, or it would count rounds still
// to come.
constexpr int k_rounds = 40;

/// The companion's read-modify-write of one store: lock, read, change the JSON, rename over.
template <class Change>
bool companion_update(const std::filesystem::path& folder, std::string_view name, json::Value empty,
                      Change&& change) {
    // The lock has to be held from before the read until after the commit. If the read came first,
    // the other process could write in between and this commit would put the older content back
    // over it.
    auto lock = store::store_lock(folder, name);
    if (!lock.ok()) return false;
    const auto path = store::record_path(folder, name);
    auto bytes = store::read_file_bytes(path, 64'000'000);
    if (!bytes.ok()) return false;
    json::Value v = std::move(empty);
    // A successful read can still hold no bytes, and then the update starts from `empty`. Content
    // that doesn't parse ends the update instead, so it isn't replaced by an almost empty store.
    if (*bytes) {
        json::Reader r(**bytes);
        auto parsed = r.read_value();
        if (!parsed.ok()) return false;
        v = std::move(parsed).value();
    }
    change(v);
    json::Writer w(json::Layout::Pretty);
    w.value(v);
    return store::store_commit(path, w.take()).ok();
}

std::string stamp() {
    return "2026-03-05T10:00:00+01:00";
}

/// What the companion does in the child process; the exit code says whether all went well.
int companion(const std::filesystem::path& folder) {
    for (int i = 0; i < k_rounds; ++i) {
        const auto issue = static_cast<std::uint64_t>(2000 + i);
        // Ids come from the stored counter, which holds the last id handed out: with no file yet,
        // `next` counts as 0 and the first entry gets id 1. The parent's push must follow the same
        // rule on the same counter, or both sides would hand out one id twice.
        bool ok = companion_update(folder, "outbox", json::Value::object(), [&](json::Value& v) {
            const std::uint64_t id = v.value("next", std::uint64_t{0}) + 1;
            v["next"] = id;
            if (!v.contains("items")) v["items"] = json::Value::array();
            v["items"].push_back({{"id", id},
                                  {"issueId", issue},
                                  {"subject", "team"},
                                  {"queuedAt", "2026-03-05T09:00:00Z"}});
        });
        // teamNote is a member the parent's reminder type has no field for. The parent rewrites
        // the store many times after such an entry appears, so the member survives only if unknown
        // members are kept and written back.
        ok = ok && companion_update(folder, "reminders", {{"version", 1}}, [&](json::Value& v) {
                 v["reminders"].push_back({{"issueId", issue},
                                           {"at", stamp()},
                                           {"setAt", stamp()},
                                           {"setIn", "team"},
                                           {"subject", ""},
                                           {"project", ""},
                                           {"teamNote", i}});
             });
        ok = ok && companion_update(folder, "accepted", {{"version", 1}}, [&](json::Value& v) {
                 v["accepted"].push_back({{"issueId", issue}, {"journalId", 1}});
             });
        // Each round adds a top-level member of its own, team0 to team39, so the parent can count
        // how many outlive its calendar updates.
        ok = ok && companion_update(folder, "calendar", json::Value::object(),
                                    [&](json::Value& v) { v["team" + std::to_string(i)] = i; });
        // Once an update fails, the && chain skips the remaining stores of that round and the
        // child stops with code 1, which the parent sees as its exit status.
        if (!ok) return 1;
    }
    return 0;
}

}  // namespace

TEST(Companion, SharedStoresLoseNothingOnEitherSide) {
    qo_test::TempDir dir;
    const auto folder = dir.path();
    // The fork comes before the Outbox is built, so the two processes have only the files and
    // their locks in common, not a copied queue object.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit ends the child without running destructors or exit handlers. A normal return would run
    // TempDir's destructor in the child while the parent still uses the folder, and would then
    // carry on with the test runner.
    if (child == 0) ::_exit(companion(folder));

    outbox::Outbox box(folder);
    const auto day = *records::parse_date("2026-03-05");
    for (int i = 0; i < k_rounds; ++i) {
        const auto issue = static_cast<std::uint64_t>(1000 + i);
        outbox::NewWaiting entry;
        entry.issue_id = issue;
        entry.subject = "tray";
        ASSERT_TRUE(box.push(entry).ok());
        records::Reminder r;
        r.issue_id = issue;
        r.at = *records::parse_offset_time(stamp());
        r.set_at = r.at;
        r.set_in = "tray";
        ASSERT_TRUE(reminders::reminders_update_set(folder, r).ok());
        ASSERT_TRUE(accepted::accepted_update_write_one(folder, issue, 7, {}).ok());
        // Each call replaces the country list instead of adding to it, so only C39 from the last
        // round is expected at the end. The companion's members in the same file must still come
        // through each replacement.
        ASSERT_TRUE(calendar_store::calendar_update_countries(
                        folder, {{"C" + std::to_string(i), "Country"}}, day)
                        .ok());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this is checked before WEXITSTATUS is used.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    auto items = box.items();
    ASSERT_EQ(items.size(), 2u * k_rounds);
    std::set<std::uint64_t> ids;
    std::set<std::uint64_t> issues;
    for (const auto& w : items) {
        ids.insert(w.id);
        issues.insert(w.issue_id);
    }
    EXPECT_EQ(ids.size(), 2u * k_rounds);  // no id handed out twice
    // With 80 different ids and a largest id of 80, the numbering from 1 has no gaps.
    EXPECT_EQ(*ids.rbegin(), 2u * k_rounds);
    EXPECT_EQ(issues.size(), 2u * k_rounds);
    EXPECT_EQ(outbox::outbox_read(folder)->next, 2u * k_rounds);

    auto rem = reminders::reminders_read(folder);
    ASSERT_TRUE(rem.ok()) << rem.error().text;
    ASSERT_EQ(rem->reminders.size(), 2u * k_rounds);
    std::size_t team_notes = 0;
    // count() gives 1 for a reminder that still carries teamNote and 0 otherwise, so the sum is
    // the number of companion reminders that kept it: 40 of the 80.
    for (const auto& r : rem->reminders) team_notes += r.unknown.count("teamNote");
    EXPECT_EQ(team_notes, static_cast<std::size_t>(k_rounds));

    auto acc = accepted::accepted_read(folder);
    ASSERT_TRUE(acc.ok()) << acc.error().text;
    EXPECT_EQ(acc->accepted.size(), 2u * k_rounds);

    auto cal = calendar_store::calendar_read(folder);
    ASSERT_TRUE(cal.ok());
    // The 40 team members are not part of the calendar's own fields, so they are found under
    // `unknown`.
    EXPECT_EQ(cal->unknown.size(), static_cast<std::size_t>(k_rounds));
    ASSERT_EQ(cal->countries.size(), 1u);
    EXPECT_EQ(cal->countries[0].code, "C" + std::to_string(k_rounds - 1));
}

}  // namespace qo_core
