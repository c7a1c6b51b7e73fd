// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <future>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "qo_core/json/record.h"
#include "qo_core/store/store.h"
#include "support/held_lock.h"
#include "support/temp_dir.h"

namespace qo_core::store {

// A small record of the kind the shared stores hold: a version, a list and kept unknown keys.
struct Tally {
    std::uint32_t version = 1;
    std::vector<std::uint64_t> items;
    // Keys the parser does not know land here and are written back, so an update does not drop
    // data that another program put into the record.
    json::UnknownKeys unknown;
    // Compares the unknown keys as well, so equality with Tally{} also means that nothing unknown
    // was read.
    bool operator==(const Tally&) const = default;
};

// What the store functions need to handle a Tally: the value for a missing file, the reader, the
// writer and the size limit. The language requires this specialisation to be declared before the
// first use that would instantiate the template.
template <>
struct RecordCodec<Tally> {
    // Holds in both directions: a larger file is refused on reading, and an update whose text
    // would be larger is refused before it replaces anything.
    static constexpr std::uint64_t max_bytes = 1'000'000;
    static Tally make_default() { return Tally{}; }
    static json::Result<Tally> parse(std::string_view bytes) {
        // The position in this list is the index passed to the callback below, so reordering the
        // keys means changing the callback too.
        static constexpr std::string_view keys[] = {"version", "items"};
        return json::parse_whole<Tally>(bytes, [](json::Reader& r, Tally& t) {
            return json::read_struct(
                r, json::StructInfo{"Tally", keys, 0b01, 0, true},
                [&](std::size_t i) -> json::Status {
                    // Index 0 is version, and the one other index is items. A failed status from
                    // either reader makes the whole parse fail.
                    if (i == 0) return json::read_u32(r, t.version);
                    return json::read_list(r, t.items, json::read_u64);
                },
                &t.unknown);
        });
    }
    // The order is fixed as version, items, then unknown keys, whatever the order in the file was.
    // The WriteModes test relies on this to notice a rewrite.
    static void write(json::Writer& w, const Tally& t) {
        w.begin_object();
        w.key("version");
        w.u64(t.version);
        w.key("items");
        w.begin_array();
        for (auto i : t.items) w.u64(i);
        w.end_array();
        w.unknown(t.unknown);
        w.end_object();
    }
};

namespace {

namespace fs = std::filesystem;
using qo_test::read_file;
using qo_test::TempDir;
using qo_test::write_file;

// The value is captured by copy, so the returned change can outlive this call.
auto append(std::uint64_t v) {
    return [v](Tally& t) { t.items.push_back(v); };
}

TEST(Store, MissingFolderReadsDefaultAndFirstUpdateCreatesIt) {
    TempDir tmp;
    const fs::path folder = tmp / "a" / "b";
    auto r = store_read<Tally>(folder, "tally");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, Tally{});
    // Reading must leave no trace: neither the folder nor a lock file appears until something is
    // written.
    EXPECT_FALSE(fs::exists(folder));

    ASSERT_TRUE(
        (store_update<Tally>(folder, "tally", LoadMode::Strict, WriteMode::Always, append(5)))
            .ok());
    // The lock is a file of its own beside the record and stays after the update. The record
    // itself is replaced by each write, so a lock on it would be lost.
    EXPECT_TRUE(fs::exists(folder / "tally.lock"));
    // Pins the exact layout: two spaces per level and no line break at the end.
    EXPECT_EQ(read_file(folder / "tally.json"),
              "{\n  \"version\": 1,\n  \"items\": [\n    5\n  ]\n}");
}

TEST(Store, UnreadableFilesByReadMode) {
    struct Row {
        std::string bytes;
        FsErrorKind strict_kind;
    };
    // Input that stops too early, the empty file included, is told apart from input that is wrong:
    // a byte order mark, text after the object, a repeated key, or 1.0 where an integer belongs.
    const Row rows[] = {
        {"", FsErrorKind::UnexpectedEof},
        {"{\"version\":1,\"items\":[1", FsErrorKind::UnexpectedEof},
        {"\xEF\xBB\xBF{\"version\":1}", FsErrorKind::InvalidData},
        {"{\"version\":1} x", FsErrorKind::InvalidData},
        {"{\"version\":1,\"version\":2}", FsErrorKind::InvalidData},
        {"{\"version\":1.0}", FsErrorKind::InvalidData},
    };
    for (const auto& row : rows) {
        TempDir tmp;
        write_file(tmp / "tally.json", row.bytes);
        auto strict = store_read<Tally>(tmp.path(), "tally");
        ASSERT_FALSE(strict.ok()) << row.bytes;
        EXPECT_EQ(strict.error().kind, row.strict_kind) << row.bytes;
        EXPECT_EQ(read_file(tmp / "tally.json"), row.bytes);

        // The tolerant read hides the error behind the default but changes nothing on disk, as the
        // comparison after the next update shows.
        auto tolerant = store_read_or_default<Tally>(tmp.path(), "tally");
        ASSERT_TRUE(tolerant.ok());
        EXPECT_EQ(*tolerant, Tally{});

        // A strict update stops at the unreadable file. Going on from the default would overwrite
        // data that might still be rescued.
        auto failed = store_update<Tally>(tmp.path(), "tally", LoadMode::Strict, WriteMode::Always,
                                          append(1));
        EXPECT_FALSE(failed.ok());
        EXPECT_EQ(read_file(tmp / "tally.json"), row.bytes);

        // A lenient update first moves the bad file aside with its bytes unchanged, then applies
        // the change to the default, which is why the list holds just the 1.
        ASSERT_TRUE((store_update<Tally>(tmp.path(), "tally", LoadMode::Lenient, WriteMode::Always,
                                         append(1)))
                        .ok());
        EXPECT_EQ(read_file(tmp / "tally.json.bad"), row.bytes);
        EXPECT_EQ(store_read<Tally>(tmp.path(), "tally")->items, std::vector<std::uint64_t>{1});
    }
}

TEST(Store, AnUpdateNeverWritesWhatItsReaderWouldRefuse) {
    TempDir tmp;
    ASSERT_TRUE(
        (store_update<Tally>(tmp.path(), "tally", LoadMode::Strict, WriteMode::Always, append(1)))
            .ok());
    const std::string good = read_file(tmp / "tally.json");
    // 100,000 items of ten digits pass the record's 1,000,000 bytes.
    auto grow = [](Tally& t) { t.items.assign(100'000, 1'000'000'000); };
    // The loading mode makes no difference, because the existing file is readable and the refusal
    // concerns the new text.
    for (auto load : {LoadMode::Strict, LoadMode::Lenient}) {
        auto r = store_update<Tally>(tmp.path(), "tally", load, WriteMode::Always, grow);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, FsErrorKind::TooLarge);
        EXPECT_EQ(read_file(tmp / "tally.json"), good);
    }
    // The record and its lock. A third entry would be a temporary file left behind or a good
    // record wrongly set aside.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator{}), 2);
}

TEST(Store, FilesOverTheSizeLimitByReadMode) {
    // Well-formed but one byte over the record's limit, and a sparse file of 200 MB.
    const std::string padded = "{\"version\":1}" + std::string(1'000'000 - 12, ' ');
    // Zero selects the padded text: its 13 characters and 999,988 spaces make 1,000,001 bytes. The
    // other value is the size the small file is stretched to.
    for (std::uint64_t big : {std::uint64_t{0}, std::uint64_t{200'000'000}}) {
        TempDir tmp;
        const fs::path path = tmp / "tally.json";
        write_file(path, big ? "{}" : padded);
        // Growing a file this way fills it with zero bytes, normally without using disk space, so
        // the test stays cheap.
        if (big) fs::resize_file(path, big);
        const auto size = fs::file_size(path);

        auto strict = store_read<Tally>(tmp.path(), "tally");
        ASSERT_FALSE(strict.ok()) << size;
        EXPECT_EQ(strict.error().kind, FsErrorKind::TooLarge);
        // The message gives the real size next to the limit. Where the size can't be known ahead,
        // the wording differs, as the reading test further down shows.
        EXPECT_EQ(strict.error().text,
                  fmt::format("{} is {} bytes, more than the 1000000 bytes it may hold",
                              path.string(), size));
        EXPECT_EQ((store_read_or_default<Tally>(tmp.path(), "tally")).value(), Tally{});
        EXPECT_FALSE((store_update<Tally>(tmp.path(), "tally", LoadMode::Strict, WriteMode::Always,
                                          append(1)))
                         .ok());
        EXPECT_EQ(fs::file_size(path), size);

        // The lenient update sets the file aside whole and goes on from the default.
        ASSERT_TRUE((store_update<Tally>(tmp.path(), "tally", LoadMode::Lenient, WriteMode::Always,
                                         append(1)))
                        .ok());
        EXPECT_EQ(fs::file_size(tmp / "tally.json.bad"), size);
        EXPECT_EQ(store_read<Tally>(tmp.path(), "tally")->items, std::vector<std::uint64_t>{1});
    }
}

TEST(Store, SecondSetAsideReplacesTheFirst) {
    TempDir tmp;
    // There is one place for a file set aside. The second bad file takes it, and the first is
    // gone.
    write_file(tmp / "tally.json", "first");
    ASSERT_TRUE(
        (store_update<Tally>(tmp.path(), "tally", LoadMode::Lenient, WriteMode::Always, append(1)))
            .ok());
    write_file(tmp / "tally.json", "second");
    ASSERT_TRUE(
        (store_update<Tally>(tmp.path(), "tally", LoadMode::Lenient, WriteMode::Always, append(1)))
            .ok());
    EXPECT_EQ(read_file(tmp / "tally.json.bad"), "second");
}

TEST(Store, WriteModes) {
    TempDir tmp;
    // Valid, but with another key order and spacing than the writer uses, and with an unknown key.
    // A rewrite can't go unnoticed.
    const std::string compact = R"({"items":[],"version":1,"zeta":{"b":1,"a":2}})";
    write_file(tmp / "tally.json", compact);
    // Replacing a file through a rename gives the path a new inode, so an equal inode afterwards
    // shows that no write took place, not even one of the same bytes.
    struct stat before {};
    ::stat((tmp / "tally.json").c_str(), &before);

    // The change function returns a value and alters nothing. The value has to reach the caller
    // even though the write is skipped.
    auto unchanged = store_update<Tally>(tmp.path(), "tally", LoadMode::Lenient,
                                         WriteMode::WhenChanged, [](Tally&) { return 42; });
    ASSERT_TRUE(unchanged.ok());
    EXPECT_EQ(*unchanged, 42);
    struct stat after {};
    ::stat((tmp / "tally.json").c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(read_file(tmp / "tally.json"), compact);

    // The same empty change with WriteMode::Always does rewrite the file: keys in the writer's
    // order, and the unknown object kept with its own keys sorted.
    ASSERT_TRUE(
        (store_update<Tally>(tmp.path(), "tally", LoadMode::Lenient, WriteMode::Always, [](Tally&) {
        })).ok());
    EXPECT_EQ(read_file(tmp / "tally.json"),
              "{\n  \"version\": 1,\n  \"items\": [],\n  \"zeta\": {\n    \"a\": 2,\n    \"b\": "
              "1\n  }\n}");
}

TEST(Store, ReadOnlyRecordFileIsStillReplaced) {
    TempDir tmp;
    write_file(tmp / "tally.json", R"({"version":1,"items":[]})");
    // Replacing a file by a rename needs write permission on the folder and not on the file, so
    // the read-only mode must not stop the update.
    fs::permissions(tmp / "tally.json", fs::perms::owner_read);
    ASSERT_TRUE(
        (store_update<Tally>(tmp.path(), "tally", LoadMode::Strict, WriteMode::Always, append(3)))
            .ok());
    EXPECT_EQ(store_read<Tally>(tmp.path(), "tally")->items, std::vector<std::uint64_t>{3});
}

TEST(Store, RemoveMissingRecordSucceedsAndLeavesTheLock) {
    TempDir tmp;
    // Removing nothing is a success. The lock is taken first, and that creates the lock file.
    ASSERT_TRUE(store_remove(tmp.path(), "tally").ok());
    EXPECT_TRUE(fs::exists(tmp / "tally.lock"));
    write_file(tmp / "tally.json", "{}");
    write_file(tmp / "tally.json.bad", "x");
    ASSERT_TRUE(store_remove(tmp.path(), "tally").ok());
    EXPECT_FALSE(fs::exists(tmp / "tally.json"));
    // Removing the record leaves the file set aside, which may be the last copy of the user's
    // data. It has a call of its own.
    EXPECT_TRUE(fs::exists(tmp / "tally.json.bad"));
    ASSERT_TRUE(remove_set_aside(tmp.path(), "tally").ok());
    EXPECT_FALSE(fs::exists(tmp / "tally.json.bad"));
}

TEST(Store, FailingRenameKeepsTheOldFileAndLeavesNoTemporary) {
    TempDir tmp;
    // A folder where the record should be: reading and replacing both fail.
    fs::create_directories(tmp / "tally.json" / "inside");
    EXPECT_FALSE(store_read<Tally>(tmp.path(), "tally").ok());
    EXPECT_FALSE(
        (store_update<Tally>(tmp.path(), "tally", LoadMode::Lenient, WriteMode::Always, append(1)))
            .ok());
    // Even a lenient update must neither set a folder aside nor replace it, and what is inside
    // survives.
    EXPECT_TRUE(fs::is_directory(tmp / "tally.json" / "inside"));

    write_file(tmp / "other.json", R"({"version":1,"items":[7]})");
    // Calls the commit step directly, so that the failure comes from replacing the target and not
    // from reading it first.
    EXPECT_FALSE(store_commit(tmp / "tally.json", "{}").ok());
    // The lock comes from the failed update above. No temporary file may remain from either
    // attempt.
    EXPECT_EQ(qo_test::names_in(tmp.path()),
              (std::set<std::string>{"other.json", "tally.json", "tally.lock"}));
    EXPECT_EQ(read_file(tmp / "other.json"), R"({"version":1,"items":[7]})");
}

TEST(Store, ALockHeldElsewhereIsWaitedForOnlyUpToTheLimit) {
    TempDir tmp;
    ASSERT_TRUE(
        (store_update<Tally>(tmp.path(), "tally", LoadMode::Strict, WriteMode::Always, append(1)))
            .ok());
    const std::string before = read_file(tmp / "tally.json");
    qo_test::HeldLock other(tmp / "tally.lock");

    // A steady clock, since a change of the system time during the wait would spoil the
    // measurement.
    const auto start = std::chrono::steady_clock::now();
    auto busy =
        store_update<Tally>(tmp.path(), "tally", LoadMode::Strict, WriteMode::Always, append(2));
    ASSERT_FALSE(busy.ok());
    // Three seconds, and not much more even on a loaded machine.
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::seconds(3));
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_EQ(busy.error().kind, FsErrorKind::Busy);
    // The error names the record the caller asked for, not the lock file that was busy.
    EXPECT_EQ(busy.error().file, "tally.json");
    EXPECT_EQ(read_file(tmp / "tally.json"), before);
    // Removing obeys the same lock as updating, so the record is still there afterwards.
    EXPECT_EQ(store_remove(tmp.path(), "tally").error().kind, FsErrorKind::Busy);
    EXPECT_TRUE(fs::exists(tmp / "tally.json"));

    // A lock freed while it is waited for is taken.
    std::promise<void> waiting;
    // The thread frees the lock when told that the update is about to start. Whether the release
    // comes just before or during the wait, the update must succeed.
    std::thread freer([&] {
        waiting.get_future().wait();
        other.release();
    });
    waiting.set_value();
    EXPECT_TRUE(
        (store_update<Tally>(tmp.path(), "tally", LoadMode::Strict, WriteMode::Always, append(3)))
            .ok());
    freer.join();
    // The 2 is missing because its update was refused as busy and nothing of it was written; the
    // file holds the first and the last change.
    EXPECT_EQ(store_read<Tally>(tmp.path(), "tally")->items, (std::vector<std::uint64_t>{1, 3}));
}

TEST(Store, LocksHeldTogether) {
    TempDir tmp;
    {
        // Takes the locks of two stores as one object, which gives them back at the end of this
        // block. The second half of the test depends on that when it takes b again.
        auto both = store_lock_each({{tmp.path(), "b"}, {tmp.path(), "a"}});
        ASSERT_TRUE(both.ok());
        // The thread that holds them updates the stores at once; the locks stay held.
        EXPECT_TRUE(
            (store_update<Tally>(tmp.path(), "a", LoadMode::Strict, WriteMode::Always, append(1)))
                .ok());
        EXPECT_TRUE(store_remove(tmp.path(), "b").ok());
        // Tried from another thread, as the holding thread itself is let through. The throw shows
        // that the nested update did not release the lock when it finished.
        std::thread other(
            [&] { EXPECT_THROW(qo_test::HeldLock(tmp / "a.lock"), std::runtime_error); });
        other.join();
    }
    // One busy: the others are not kept.
    qo_test::HeldLock b(tmp / "b.lock");
    // The middle store is busy, so the call fails as a whole and has to give back whatever it had
    // already taken.
    auto busy = store_lock_each({{tmp.path(), "a"}, {tmp.path(), "b"}, {tmp.path(), "c"}});
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error().file, "b.json");
    // HeldLock throws when a lock is taken, so these two lines are the check that a and c are
    // free.
    qo_test::HeldLock a(tmp / "a.lock");
    qo_test::HeldLock c(tmp / "c.lock");
}

TEST(Store, FolderThatIsAFileFailsWithoutCrash) {
    TempDir tmp;
    // A plain file stands where a folder is needed. Locking, updating and writing must each return
    // an error, whether the file is the folder itself or a part of the path to it.
    write_file(tmp / "plain", "x");
    EXPECT_FALSE(store_lock(tmp / "plain" / "shared", "tally").ok());
    EXPECT_FALSE((store_update<Tally>(tmp / "plain", "tally", LoadMode::Lenient, WriteMode::Always,
                                      append(1)))
                     .ok());
    EXPECT_FALSE(write_file_atomically(tmp / "plain", "x.txt", "y").ok());
}

TEST(Store, TemporaryNamesAreUnguessableAndFitTheFileSystemWhateverTheTargetsLength) {
    TempDir tmp;
    // The target's name, 16 hexadecimal digits and .tmp. A short name is kept whole.
    const std::regex form(R"(reminders\.json\.[0-9a-f]{16}\.tmp)");
    const std::string first = random_temp_name(tmp.path(), "reminders.json");
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_NE(random_temp_name(tmp.path(), "reminders.json"), first);

    // One single byte in front puts the two-byte letters at odd offsets. With 21 bytes for the
    // ending, 234 are left for the head, and a cut there would split a letter, so at most 233 can
    // be kept.
    std::string polish = "c";
    while (polish.size() < 255) polish += "\xC5\x82";  // "ł", two bytes: 255 in all
    // Names at or near the 255 bytes that common file systems allow. The second has 244 bytes and
    // would pass the limit with the 21 added, so it has to be shortened as well.
    const std::string names[] = {std::string(255, 'a'), std::string(240, 'b') + ".pdf", polish};
    for (const auto& name : names) {
        SCOPED_TRACE(name.size());
        const std::string temp = random_temp_name(tmp.path(), name);
        const std::size_t tail = std::string_view(".0123456789abcdef.tmp").size();
        ASSERT_TRUE(temp.ends_with(".tmp")) << temp;
        EXPECT_LE(temp.size(), 255u);
        // The kept head is the start of the name, cut between characters.
        const std::size_t head = temp.size() - tail;
        EXPECT_EQ(name.substr(0, head), temp.substr(0, head));
        // In UTF-8 the bytes inside a character start with the bits 10. If the first dropped byte
        // were one of those, the cut would have split a character.
        EXPECT_NE(static_cast<unsigned char>(name[head]) & 0xC0, 0x80);
        ASSERT_TRUE(write_file_atomically(tmp.path(), name, "bytes").ok());
        EXPECT_EQ(read_file(tmp / name), "bytes");
    }
    // Only the targets are left.
    EXPECT_EQ(qo_test::names_in(tmp.path()),
              std::set<std::string>(std::begin(names), std::end(names)));
}

TEST(Store, CreatedFoldersAndFilesArePrivateButExistingFoldersKeepTheirMode) {
    TempDir tmp;
    fs::create_directories(tmp / "home");
    ::chmod((tmp / "home").c_str(), 0755);
    const fs::path shared = tmp / "home" / "data" / "shared";
    const fs::path cache = tmp / "home" / "cache" / "7";
    // Goes through the normal update, so that the folders, the lock and the record all get their
    // modes from the store's own code.
    auto update = [&](std::uint64_t v) {
        return store_update<Tally>(shared, "tally", LoadMode::Lenient, WriteMode::Always,
                                   append(v));
    };
    ASSERT_TRUE(update(1).ok());
    ASSERT_TRUE(write_file_atomically(cache, "offer.pdf", "%PDF").ok());
    EXPECT_EQ(qo_test::mode_of(tmp / "home"), 0755);
    // Includes the folders made on the way, not just the last ones. The home folder existed before
    // and keeps its 0755.
    for (const auto& folder : {tmp / "home" / "data", shared, cache.parent_path(), cache}) {
        EXPECT_EQ(qo_test::mode_of(folder), 0700) << folder;
    }
    for (const auto& file : {shared / "tally.json", shared / "tally.lock", cache / "offer.pdf"}) {
        EXPECT_EQ(qo_test::mode_of(file), 0600) << file;
    }
    // A record left readable by others becomes private with its next write.
    ::chmod((shared / "tally.json").c_str(), 0644);
    // The update puts a new file in place of the old one, and the new file does not inherit the
    // wider mode.
    ASSERT_TRUE(update(2).ok());
    EXPECT_EQ(qo_test::mode_of(shared / "tally.json"), 0600);

    write_file(tmp / "plain", "x");
    // A path that exists but is a file does not pass as an existing folder, and neither does a
    // path below it.
    EXPECT_FALSE(create_private_folders(tmp / "plain").ok());
    EXPECT_FALSE(create_private_folders(tmp / "plain" / "below").ok());
}

TEST(Store, LockPathNamesTheStore) {
    TempDir tmp;
    // The final .json gives way to .lock and the other dots stay, so plan_learn.tray keeps its
    // full name. The call takes the lock, hence the file.
    auto lock = store_lock_path(tmp / "plan_learn.tray.json");
    ASSERT_TRUE(lock.ok());
    EXPECT_TRUE(fs::exists(tmp / "plan_learn.tray.lock"));
}

TEST(Store, ReadsWholeFilesOfAnySize) {
    TempDir tmp;
    // Empty, a single byte, exactly 64 KiB, one byte more, and a size of several such blocks,
    // where reading in pieces is most likely to go wrong.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{65537},
                             std::size_t{300000}}) {
        std::string bytes(size, 'x');
        // Marks each 997th byte with a letter that depends on its position, such as j at 997. A
        // piece lost, repeated or shifted then shows up in the comparison.
        for (std::size_t i = 0; i < size; i += 997) bytes[i] = static_cast<char>('a' + i % 26);
        write_file(tmp / "f", bytes);
        // The limit equals the largest size in the list, so the last round also shows that a file
        // of exactly the limit is accepted.
        auto read = read_file_bytes(tmp / "f", 300000);
        // Two things are checked: that the read succeeded, and that the optional inside it holds
        // bytes.
        ASSERT_TRUE(read.ok() && *read) << size;
        EXPECT_EQ(**read, bytes) << size;
    }
    // A file whose size is not known ahead (reported as 0) is still read to its end.
    auto status = read_file_bytes("/proc/self/status", 1'000'000);
    ASSERT_TRUE(status.ok() && *status);
    EXPECT_NE((*status)->find("Pid:"), std::string::npos);
    // The text ends in a line break, so a read that stopped early would most likely show here.
    EXPECT_EQ((*status)->back(), '\n');

    // The limit holds to the byte, also where the size is not known ahead.
    write_file(tmp / "f", std::string(1000, 'x'));
    EXPECT_TRUE(read_file_bytes(tmp / "f", 1000).ok());
    auto over = read_file_bytes(tmp / "f", 999);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().kind, FsErrorKind::TooLarge);
    auto unknown = read_file_bytes("/proc/self/status", 10);
    ASSERT_FALSE(unknown.ok());
    // The total is unknown when the limit is passed, so the message says more than the limit and
    // names no size.
    EXPECT_EQ(unknown.error().text, "/proc/self/status is more than the 10 bytes it may hold");
}

// An update writes its text into the storage the old file was read into: a shorter new text
// must leave nothing of the longer old one.
TEST(Store, UpdateAfterALongerFileWritesOnlyTheNewText) {
    TempDir tmp;
    write_file(
        tmp / "tally.json",
        R"({"version":1,"items":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20],"note":")" +
            std::string(2000, 'n') + "\"}");
    auto r =
        store_update<Tally>(tmp.path(), "tally", LoadMode::Strict, WriteMode::Always, [](Tally& t) {
            // Clearing the unknown keys drops the long note as well. The new text is then far
            // shorter than the 2,000 bytes and more that were read.
            t.items = {7};
            t.unknown.clear();
        });
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(read_file(tmp / "tally.json"), "{\n  \"version\": 1,\n  \"items\": [\n    7\n  ]\n}");
}

// Two processes with several threads each update one store; no update may be lost.
TEST(StoreReliability, ConcurrentUpdatesFromTwoProcessesLoseNothing) {
    TempDir tmp;
    // Two processes with four threads and 150 updates each make 1,200 updates, the number of items
    // expected at the end.
    constexpr int processes = 2, threads = 4, updates = 150;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        // Forks while the parent has no other threads, and each child starts its own afterwards.
        // Only the forking thread would exist in the child.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::vector<std::thread> pool;
            bool ok = true;
            for (int t = 0; t < threads; ++t) {
                pool.emplace_back([&, t] {
                    for (int u = 0; u < updates; ++u) {
                        // Gives each update its own number from 0 to 1199: process 1, thread 2,
                        // update 5 makes (4 + 2) * 150 + 5 = 905.
                        std::uint64_t v =
                            static_cast<std::uint64_t>((p * threads + t) * updates + u);
                        // Eight writers of a growing file can keep one waiting past the lock's
                        // bound on a slow machine: that update is refused as busy, unwritten,
                        // and sent again. Any other failure fails the test.
                        for (;;) {
                            auto done = store_update<Tally>(tmp.path(), "tally", LoadMode::Strict,
                                                            WriteMode::Always, append(v));
                            if (done.ok()) break;
                            if (done.error().kind != FsErrorKind::Busy) {
                                ok = false;
                                break;
                            }
                        }
                    }
                });
            }
            for (auto& th : pool) th.join();
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto t = store_read<Tally>(tmp.path(), "tally");
    ASSERT_TRUE(t.ok());
    std::set<std::uint64_t> seen(t->items.begin(), t->items.end());
    // The count catches lost updates, and the set catches doubled ones, which would appear if an
    // update refused as busy had been written after all.
    EXPECT_EQ(t->items.size(), static_cast<std::size_t>(processes * threads * updates));
    EXPECT_EQ(seen.size(), t->items.size());
}

// A writer killed at any moment leaves the old or the new record, never a partial one.
TEST(StoreReliability, KilledWriterNeverLeavesAPartialRecord) {
    TempDir tmp;
    // The fixed seed repeats the same delays in each run. Which step of a write the kill hits
    // still depends on the machine.
    std::mt19937 rng(12345);
    std::uint64_t last_len = 0;
    for (int round = 0; round < 25; ++round) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Runs until it is killed. The child never reaches the checks below.
            for (;;) {
                (void)store_update<Tally>(tmp.path(), "tally", LoadMode::Strict, WriteMode::Always,
                                          [](Tally& t) {
                                              // Each update adds 500 items, so a complete record
                                              // holds a multiple of 500.
                                              for (int i = 0; i < 500; ++i)
                                                  t.items.push_back(t.items.size());
                                              // Keeps the file from growing without end. The list
                                              // is emptied when it reaches 40,500 items, and zero
                                              // is a multiple of 500 too.
                                              if (t.items.size() > 40000) t.items.clear();
                                          });
            }
        }
        // Between 2 and just under 22 milliseconds, so that the kill falls at different points of
        // the update.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 20000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        auto t = store_read<Tally>(tmp.path(), "tally");
        // A child killed before its first write leaves no file in an early round. That reads as
        // the default and passes with zero items.
        ASSERT_TRUE(t.ok()) << "round " << round << ": " << t.error().text;
        // A record cut short would fail to parse above. This also refuses one that parses but
        // holds part of an update.
        EXPECT_EQ(t->items.size() % 500, 0u);
        last_len = t->items.size();
    }
    (void)last_len;
}

}  // namespace
}  // namespace qo_core::store
