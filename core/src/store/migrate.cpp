// SPDX-License-Identifier: MIT
#include "qo_core/store/migrate.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <thread>

#include "qo_core/base/time_text.h"

namespace qo_core::migrate {

namespace fs = std::filesystem;
using store::fs_error_from_errno;
using store::FsErrorKind;

namespace {

// Upper bound on renames in `move_dir_retrying`. With a pause after each failed attempt except the
// last, 20 attempts mean 19 pauses before it falls back to copying.
constexpr int move_attempts = 20;
constexpr int temp_folder_attempts = 16;

FileTime to_file_time(const struct timespec& ts) {
    return FileTime{std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)};
}

// Rounds down rather than toward zero, because `tv_nsec` must not be negative. A time 1.5 s before
// the epoch becomes -2 s plus 500,000,000 ns; truncation would give -1 s and -500,000,000 ns,
// which the system calls reject.
struct timespec to_timespec(FileTime t) {
    const auto since_epoch = t.time_since_epoch();
    auto secs = std::chrono::floor<std::chrono::seconds>(since_epoch);
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(secs.count());
    ts.tv_nsec = static_cast<long>((since_epoch - secs).count());
    return ts;
}

FileTime system_now() {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

// File systems stamp last-write times from the kernel's coarse clock. Taking the start of a
// merge from that clock, one nanosecond early, makes every file written after it count as
// changed after it, even a write within the same clock tick.
FileTime merge_start_time() {
    // If the coarse clock can't be read, the ordinary system clock stands in, without the
    // nanosecond taken off.
    struct timespec ts {};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &ts) != 0) return system_now();
    return to_file_time(ts) - std::chrono::nanoseconds(1);
}

enum class Kind { Folder, File, Link, Other };

struct Entry {
    std::string name;
    Kind kind = Kind::Other;
    FileTime mtime{};
};

// Link is a possible answer just for a mode read without following links, as `list_folder` does;
// after a plain `stat` the mode is that of the link's target.
Kind kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return Kind::Link;
    if (S_ISDIR(mode)) return Kind::Folder;
    if (S_ISREG(mode)) return Kind::File;
    return Kind::Other;
}

// Owns an open directory stream. `closedir` also closes the descriptor the stream was made from,
// so that descriptor must not be closed separately once `fdopendir` has succeeded.
class DirHandle {
public:
    explicit DirHandle(DIR* d) : m_dir(d) {}
    DirHandle(const DirHandle&) = delete;
    DirHandle& operator=(const DirHandle&) = delete;
    ~DirHandle() {
        if (m_dir != nullptr) ::closedir(m_dir);
    }
    DIR* get() const { return m_dir; }

private:
    DIR* m_dir;
};

// The caller owns the returned stream and is expected to put it in a `DirHandle` at once.
// O_DIRECTORY makes anything but a folder fail here, and O_CLOEXEC keeps the descriptor from
// leaking into a program started meanwhile.
FsResult<DIR*> open_folder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Err{fs_error_from_errno(errno, folder, "listing")};
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        // A failed `fdopendir` leaves the descriptor with us. The error is saved first because
        // `close` may overwrite `errno`.
        int err = errno;
        ::close(fd);
        return Err{fs_error_from_errno(err, folder, "listing")};
    }
    return d;
}

// Matches exactly "." and "..". Names such as ".config" or "..." are ordinary entries.
bool is_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Lists a folder in the order the system gives, each entry as it is (links not followed). An
// entry gone between the listing and its look-up is left out.
FsResult<std::vector<Entry>> list_folder(const fs::path& folder) {
    QO_TRY_ASSIGN(DIR * raw, open_folder(folder));
    DirHandle dir(raw);
    std::vector<Entry> out;
    for (;;) {
        // `readdir` returns null both at the end and on failure, and `errno` alone tells them
        // apart. It is cleared on each round since the previous entry's look-up may have left
        // ENOENT behind, which would turn a normal end into an error.
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (e == nullptr) {
            if (errno != 0) return Err{fs_error_from_errno(errno, folder, "listing")};
            break;
        }
        if (is_dot(e->d_name)) continue;
        struct stat st {};
        // Looks the name up relative to the open stream, so the answer concerns the folder being
        // listed even if its path is renamed meanwhile.
        if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            return Err{fs_error_from_errno(errno, folder / e->d_name, "reading")};
        }
        out.push_back(Entry{e->d_name, kind_of(st.st_mode), to_file_time(st.st_mtim)});
    }
    return out;
}

// Metadata of a path, following links; a missing path gives none.
FsResult<std::optional<struct stat>> stat_if_exists(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // ENOENT also covers a link whose target is gone, so a dangling link counts as missing.
        // Other failures, such as a denied search permission, are reported instead of being taken
        // for absence.
        if (errno == ENOENT) return std::optional<struct stat>{};
        return Err{fs_error_from_errno(errno, path, "reading")};
    }
    return std::optional<struct stat>{st};
}

// Removes the entry `name` of the open folder `parent_fd` when it is a real folder, with
// everything in it. Links met on the way are removed as links and never followed.
void remove_tree_at(int parent_fd, const char* name) {
    // O_DIRECTORY with O_NOFOLLOW makes the open fail for a file or a link, and then nothing is
    // removed. Working from descriptors rather than paths keeps the removal inside the opened tree
    // if a folder on the path is swapped for a link.
    int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* raw = ::fdopendir(fd);
    if (raw == nullptr) {
        ::close(fd);
        return;
    }
    {
        // The inner scope closes the stream before the folder itself is removed.
        DirHandle dir(raw);
        while (const dirent* e = ::readdir(dir.get())) {
            if (is_dot(e->d_name)) continue;
            struct stat st {};
            // An entry that can't be examined is passed over. If it still exists, the final
            // removal fails because the folder isn't empty, and the rest of the tree is gone all
            // the same.
            if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                // Each level keeps its own folder open during the recursion, so the nesting depth
                // decides how many descriptors are in use.
                remove_tree_at(::dirfd(dir.get()), e->d_name);
            } else {
                ::unlinkat(::dirfd(dir.get()), e->d_name, 0);
            }
        }
    }
    ::unlinkat(parent_fd, name, AT_REMOVEDIR);
}

// Best effort: failures are ignored.
void remove_tree(const fs::path& folder) {
    fs::path parent = folder.parent_path();
    // A bare name such as "data" has no parent path; it is then looked up in the working folder.
    if (parent.empty()) parent = ".";
    int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    remove_tree_at(fd, folder.filename().c_str());
    ::close(fd);
}

FsStatus create_folders(const fs::path& folder) {
    return store::create_private_folders(folder);
}

// Copies from the current offset of `in` until end of file. A read interrupted by a signal is
// repeated, and a short read is simply written as it came.
FsStatus copy_bytes(int in, int out, const fs::path& src, const fs::path& dst) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err{fs_error_from_errno(errno, src, "reading")};
        }
        if (n == 0) return {};
        QO_TRY(store::write_all(out, std::string_view(buf, static_cast<std::size_t>(n)), dst));
    }
}

// Owns a file descriptor, with -1 meaning none. It can be moved but not copied, so one object at a
// time is responsible for closing.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    // The source gives up its descriptor; otherwise both destructors would close the same number,
    // which might by then belong to another file.
    Fd(Fd&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }
    // Closes early so the caller can see the result, since some file systems report a failed write
    // only at that point. The member becomes -1 first, so the destructor doesn't close again.
    int close() { return ::close(std::exchange(m_fd, -1)); }

private:
    int m_fd;
};

// A regular file opened for copying: never through a link, and never blocking on a pipe that
// took the file's place.
FsResult<Fd> open_copy_source(const fs::path& src, struct stat& st) {
    Fd in(::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) return Err{fs_error_from_errno(errno, src, "opening")};
    if (::fstat(in.get(), &st) != 0) return Err{fs_error_from_errno(errno, src, "reading")};
    if (!S_ISREG(st.st_mode)) {
        return Err{FsError{FsErrorKind::InvalidData, 0,
                           fmt::format("copying {}: not a regular file", src.string())}};
    }
    return in;
}

// The bytes, the owner's permissions (the copy stays private to the user) and the last-write
// time of the open source `in` into the open file `out`.
FsStatus copy_contents(int in, const struct stat& st, int out, const fs::path& src,
                       const fs::path& dst) {
    // The bytes go first because writing changes the last-write time, which is set at the end. The
    // mode is masked to the owner's bits: 0644 becomes 0600 and 0755 becomes 0700. A read-only
    // source is no obstacle, as `out` is already open for writing.
    QO_TRY(copy_bytes(in, out, src, dst));
    if (::fchmod(out, st.st_mode & S_IRWXU) != 0) {
        return Err{fs_error_from_errno(errno, dst, "setting the mode of")};
    }
    // UTIME_OMIT leaves the access time of the copy untouched.
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    if (::futimens(out, times) != 0)
        return Err{fs_error_from_errno(errno, dst, "setting the time of")};
    return {};
}

// Copies a regular file with its mode and last-write time to a new `dst`; an existing `dst` is
// left alone and the answer is false. A failed copy removes what it created.
FsResult<bool> copy_file_exclusive(const fs::path& src, const fs::path& dst) {
    struct stat st {};
    // The source is opened before the target is created, so an unreadable source leaves no empty
    // file behind.
    QO_TRY_ASSIGN(Fd in, open_copy_source(src, st));
    // O_EXCL makes the existence check and the creation one step, so two processes can't both
    // create the file. Mode 0600 keeps the contents private until the final mode is set.
    Fd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        if (errno == EEXIST) return false;
        return Err{fs_error_from_errno(errno, dst, "creating")};
    }
    auto done = copy_contents(in.get(), st, out.get(), src, dst);
    // A failure on closing counts as a failed copy. The removal below can't hit someone else's
    // earlier file, because this point is reached only after our own exclusive create.
    if (done.ok() && out.close() != 0) done = Err{fs_error_from_errno(errno, dst, "closing")};
    if (!done.ok()) {
        ::unlink(dst.c_str());
        return Err{std::move(done).error()};
    }
    return true;
}

// Goes by the last extension: "a.lock" matches, "a.lock.bak" doesn't, and neither does a file
// named just ".lock", which has no extension by the rules of `std::filesystem`.
bool is_lock_file(const std::string& name) {
    return fs::path(name).extension() == ".lock";
}

// Copies a file the live folder lacks, under the store lock of the target; the target is looked
// at again once the lock is held, since a store update may have created it meanwhile.
FsStatus copy_missing_file_locked(const fs::path& src, const fs::path& target) {
    // A first look without the lock spares taking it for files that are already there. The second
    // look decides, and the lock is then held until the copy is in place.
    QO_TRY_ASSIGN(auto before, stat_if_exists(target));
    if (before) return {};
    QO_TRY_ASSIGN(store::StoreLock lock, store::store_lock_path(target));
    QO_TRY_ASSIGN(auto now, stat_if_exists(target));
    if (now) return {};
    return copy_file_via_tmp(src, target);
}

// The copy behind `copy_dir_recursive`. With `marker_last`, a marker at the top of `src` is
// copied only after everything else, so that it never marks a half-filled folder.
FsStatus copy_tree(const fs::path& src, const fs::path& dst, CopyInto into, bool marker_last) {
    QO_TRY(create_folders(dst));
    QO_TRY_ASSIGN(auto entries, list_folder(src));
    bool marker_seen = false;
    for (const Entry& e : entries) {
        const fs::path from = src / e.name;
        const fs::path target = dst / e.name;
        switch (e.kind) {
            case Kind::Link:
            case Kind::Other:
                continue;
            case Kind::Folder:
                // Only the top folder's marker is held back; a file of that name deeper down is
                // copied like the others.
                QO_TRY(copy_tree(from, target, into, false));
                continue;
            case Kind::File:
                break;
        }
        if (is_lock_file(e.name)) continue;
        if (marker_last && e.name == marker_name) {
            marker_seen = true;
            continue;
        }
        // In a live folder, others may be reading or writing, so a file is built under a temporary
        // name and put in place under the store lock. A private folder is still unknown to others,
        // so writing directly under the final name is enough.
        if (into == CopyInto::Live) {
            QO_TRY(copy_missing_file_locked(from, target));
        } else {
            QO_TRY_ASSIGN(auto copied, copy_file_exclusive(from, target));
            (void)copied;  // an existing file is kept
        }
    }
    // Reached only when everything else succeeded, as each error above returns early. A marker
    // that another process has put there meanwhile is kept.
    if (marker_seen) {
        QO_TRY_ASSIGN(auto exists, stat_if_exists(dst / marker_name));
        if (!exists) QO_TRY(copy_file_via_tmp(src / marker_name, dst / marker_name));
    }
    return {};
}

// Creates the folder beside `current`, so that the later rename stays within one parent folder.
// The parent must exist already. A taken name leads to a new one, up to 16 tries; other errors end
// the search at once.
FsResult<fs::path> create_temp_folder(const fs::path& current) {
    const std::string base = current.filename().string();
    for (int i = 0;; ++i) {
        fs::path tmp = current.parent_path() / store::random_temp_name(current.parent_path(), base);
        if (::mkdir(tmp.c_str(), store::private_folder_mode) == 0) return tmp;
        // Whatever has the name already (a planted link too) is left alone for another name.
        if (errno != EEXIST || i + 1 == temp_folder_attempts) {
            return Err{fs_error_from_errno(errno, tmp, "creating folder")};
        }
    }
}

// Fills a temporary folder completely, marker included, before moving it to `current`, so others
// don't see a half-filled folder under the final name when the rename works. The empty list means
// no conflicts.
FsResult<std::vector<fs::path>> full_copy(const fs::path& old, const fs::path& current) {
    QO_TRY_ASSIGN(fs::path tmp, create_temp_folder(current));
    // Both steps sit in one function so that a failure in either leads to the same clean-up of the
    // temporary folder.
    auto build = [&]() -> FsStatus {
        QO_TRY(copy_dir_recursive(old, tmp, CopyInto::Private));
        return write_migrated_marker(tmp);
    };
    if (auto built = build(); !built.ok()) {
        remove_tree(tmp);
        return Err{std::move(built).error()};
    }
    QO_TRY(move_dir_retrying(tmp, current));
    return std::vector<fs::path>{};
}

}  // namespace

// Entry point: runs `migrate_data_dir` for the shared folder, which is merged again on later runs,
// and for the app's folder, which is left alone once it has a marker. Failures and conflicts come
// back as notes for the caller to show. Without a user data folder there is nothing to do and no
// note.
std::vector<std::string> migrate_earlier_edition(const std::optional<fs::path>& user_data_folder,
                                                 std::string_view app_identifier) {
    std::vector<std::string> notes;
    if (!user_data_folder) return notes;
    struct Pair {
        std::string_view old;
        std::string_view current;
        bool merge;
    };
    const Pair pairs[] = {
        {earlier_shared_folder_name, store_catalogue::shared_folder_name, true},
        {earlier_app_folder_name, app_identifier, false},
    };
    for (const Pair& p : pairs) {
        FsResult<std::vector<fs::path>> outcome = Err{FsError{}};
        // An exception, from a failed allocation or a path operation for example, becomes a note
        // too, so trouble with the first pair doesn't keep the second from being handled.
        try {
            outcome =
                migrate_data_dir(*user_data_folder / p.old, *user_data_folder / p.current, p.merge);
        } catch (const std::exception& e) {
            outcome = Err{FsError{FsErrorKind::Other, 0, e.what()}};
        }
        if (!outcome.ok()) {
            notes.push_back(fmt::format("copying the data of the previous version failed: {}",
                                        outcome.error().text));
            continue;
        }
        for (const fs::path& kept : *outcome) {
            notes.push_back(
                fmt::format("kept {}; the previous version changed it too", kept.string()));
        }
    }
    return notes;
}

// Picks one of three ways by the state of `current`. Missing or empty: a full copy moved into
// place. Filled but unmarked: missing files are added and the marker is written. Marked: with
// `merge`, files changed since the marker's time are brought over; without it, nothing happens.
// The result lists the files kept because both sides had changed.
FsResult<std::vector<fs::path>> migrate_data_dir(const fs::path& old, const fs::path& current,
                                                 bool merge) {
    struct stat old_st {};
    // Without an old folder the function stops before touching `current` or its neighbours.
    if (::stat(old.c_str(), &old_st) != 0 || !S_ISDIR(old_st.st_mode)) {
        return std::vector<fs::path>{};
    }
    clean_stale_copies(current, system_now());

    QO_TRY_ASSIGN(bool has, dir_has_entries(current));
    if (!has) return full_copy(old, current);

    QO_TRY_ASSIGN(auto marker, stat_if_exists(current / marker_name));
    if (!marker) {
        QO_TRY(copy_dir_recursive(old, current, CopyInto::Live));
        // The marker comes after the copy, so a failed copy leaves the folder unmarked and the
        // next run adds the rest.
        QO_TRY(write_migrated_marker(current));
        return std::vector<fs::path>{};
    }
    if (!merge) return std::vector<fs::path>{};

    const FileTime since = to_file_time(marker->st_mtim);
    // Taken before the old folder is listed. A file changed there while the merge runs is then
    // newer than the renewed marker and is looked at next time.
    const FileTime start = merge_start_time();
    std::vector<fs::path> conflicts;
    QO_TRY(merge_changed_files(old, current, since, conflicts));
    // Reached only after a complete merge; on an error the marker keeps its old time, so the next
    // run starts from the same boundary.
    QO_TRY(renew_migrated_marker(current, start));
    return conflicts;
}

// Removes temporary folders left beside `current` by runs that didn't finish. Errors are printed
// at most and don't stop the migration; a missing parent isn't even mentioned.
void clean_stale_copies(const fs::path& current, FileTime now) {
    const fs::path parent = current.parent_path();
    if (parent.empty()) return;
    const std::string name = current.filename().string();
    auto listed = list_folder(parent);
    if (!listed.ok()) {
        if (listed.error().kind != FsErrorKind::NotFound) {
            fmt::print(stderr, "cleaning up stale copies of {} failed: {}\n", name,
                       listed.error().text);
        }
        return;
    }
    // The dot keeps similar names out: for "data", a folder "data.x1.tmp" qualifies but
    // "database.tmp" doesn't.
    const std::string prefix = name + ".";
    for (const Entry& e : *listed) {
        if (e.kind != Kind::Folder) continue;
        if (!e.name.starts_with(prefix) || !e.name.ends_with(".tmp")) continue;
        // A young folder may belong to a process that is still copying, so it stays, as does one
        // exactly at the age limit. A time in the future says nothing about age and also spares
        // the folder.
        if (e.mtime > now || now - e.mtime <= stale_copy_age) continue;
        remove_tree(parent / e.name);
    }
}

// A missing folder counts as empty, while one that can't be opened is an error. Reading stops at
// the first real entry, so large folders cost little.
FsResult<bool> dir_has_entries(const fs::path& folder) {
    auto opened = open_folder(folder);
    if (!opened.ok()) {
        if (opened.error().kind == FsErrorKind::NotFound) return false;
        return Err{std::move(opened).error()};
    }
    DirHandle dir(*opened);
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir.get());
        if (e == nullptr) {
            // A failure to read an entry still counts as one.
            return errno != 0;
        }
        if (!is_dot(e->d_name)) return true;
    }
}

FsStatus copy_dir_recursive(const fs::path& src, const fs::path& dst, CopyInto into) {
    return copy_tree(src, dst, into, false);
}

// Puts a finished folder in place of `dst`, which may be missing or empty. If `dst` turns out to
// have entries, that content wins, `src` is dropped and the call succeeds. Other failures are
// retried after `pause`, since they may pass.
FsStatus move_dir_retrying(const fs::path& src, const fs::path& dst,
                           std::chrono::milliseconds pause) {
    for (int attempt = 1;; ++attempt) {
        ::rmdir(dst.c_str());  // only an empty folder goes
        if (::rename(src.c_str(), dst.c_str()) == 0) return {};
        // Captured at once, because the look into `dst` below makes system calls that can change
        // `errno`.
        const FsError failed = fs_error_from_errno(errno, dst, "renaming to");
        QO_TRY_ASSIGN(bool has, dir_has_entries(dst));
        if (has) {
            // Another process put its copy in place meanwhile.
            remove_tree(src);
            return {};
        }
        if (attempt == move_attempts) {
            fmt::print(stderr, "moving {} failed, copying it instead: {}\n", src.string(),
                       failed.text);
            // The target is now filled in public view, hence live mode and the marker last. If
            // this copy breaks off, `dst` has entries but no marker from `src`, and
            // `migrate_data_dir` then adds the missing files on the next run.
            auto copied = copy_tree(src, dst, CopyInto::Live, true);
            remove_tree(src);
            return copied;
        }
        std::this_thread::sleep_for(pause);
    }
}

// The text is the current time in UTC. The decisions in `migrate_data_dir` rest on the marker's
// existence and last-write time, not on this text.
FsStatus write_migrated_marker(const fs::path& folder) {
    const std::string text =
        time_text::format_rfc3339(time_text::OffsetTime{system_now(), std::chrono::minutes(0)},
                                  time_text::ZeroOffset::PlusZero);
    return store::write_file_atomically(folder, marker_name, text);
}

// The order matters: writing the file stamps it with the present, so the time is set back to
// `start` afterwards. Otherwise changes made during the merge would look older than the marker.
FsStatus renew_migrated_marker(const fs::path& folder, FileTime start) {
    QO_TRY(write_migrated_marker(folder));
    return set_last_write_time(folder / marker_name, start);
}

// Brings over files whose last-write time in `old` is later than `since`, and appends to
// `conflicts` those that `current` changed as well. With `since` at 100, an old file stamped 100
// is skipped. One stamped 105 replaces a target stamped 90, but a target stamped 103 is kept and
// listed.
FsStatus merge_changed_files(const fs::path& old, const fs::path& current, FileTime since,
                             std::vector<fs::path>& conflicts) {
    QO_TRY_ASSIGN(auto entries, list_folder(old));
    for (const Entry& e : entries) {
        const fs::path from = old / e.name;
        const fs::path target = current / e.name;
        switch (e.kind) {
            case Kind::Link:
            case Kind::Other:
                continue;
            case Kind::Folder:
                // Folders are created even when nothing inside them has changed.
                QO_TRY(create_folders(target));
                QO_TRY(merge_changed_files(from, target, since, conflicts));
                continue;
            case Kind::File:
                break;
        }
        if (is_lock_file(e.name) || e.mtime <= since) continue;
        // Taken before the target's time is read and held until the copy is done, so a store
        // update that respects the lock can't slip in between. It is released at the end of each
        // round, so one file's lock is held at a time.
        QO_TRY_ASSIGN(store::StoreLock lock, store::store_lock_path(target));
        QO_TRY_ASSIGN(auto existing, stat_if_exists(target));
        if (existing && to_file_time(existing->st_mtim) > since) {
            conflicts.push_back(target);
            continue;
        }
        QO_TRY(copy_file_via_tmp(from, target));
    }
    return {};
}

// Replaces `dst` if it exists; callers that want to keep an existing file check first. Until
// `commit`, all writing goes to the temporary file, so a failed copy leaves `dst` as it was. The
// source's last-write time carries over, which later merges compare with the marker.
FsStatus copy_file_via_tmp(const fs::path& src, const fs::path& dst) {
    struct stat st {};
    QO_TRY_ASSIGN(Fd in, open_copy_source(src, st));
    QO_TRY_ASSIGN(store::TempFile tmp,
                  store::TempFile::create(dst.parent_path(), dst.filename().string()));
    QO_TRY(copy_contents(in.get(), st, tmp.fd(), src, tmp.path()));
    return tmp.commit(dst);
}

// Follows links, unlike `set_last_write_time`, which would stamp the link itself. A missing path
// is an error here, not an empty answer as in `stat_if_exists`.
FsResult<FileTime> last_write_time_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Err{fs_error_from_errno(errno, path, "reading")};
    return to_file_time(st.st_mtim);
}

FsStatus set_last_write_time(const fs::path& path, FileTime t) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, to_timespec(t)};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        return Err{fs_error_from_errno(errno, path, "setting the time of")};
    }
    return {};
}

}  // namespace qo_core::migrate
