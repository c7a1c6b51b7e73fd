// SPDX-License-Identifier: MIT
// The store: may use base, json.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "qo_core/base/result.h"
#include "qo_core/json/json.h"

namespace qo_core::store {

/// The kinds of file-system failure the stores tell apart.
enum class FsErrorKind {
    NotFound,
    AccessDenied,
    UnexpectedEof,  ///< a record file ended early
    InvalidData,    ///< a record file that does not parse, or a record that can't be written
    TooLarge,       ///< a file over the size limit of what it holds; it is not read
    Busy,           ///< a store's lock stayed taken (by another process, say) past the wait
    Other,
};

/// A file-system failure: its kind, the system error code (0 when none) and a text.
struct FsError {
    FsErrorKind kind = FsErrorKind::Other;
    int code = 0;
    std::string text;
    std::string file;  ///< the name (no folder) of the file it concerns, where the text lacks it
};

template <class T>
using FsResult = qo_core::Result<T, FsError>;
using FsStatus = qo_core::Status<FsError>;

/// A failure from errno with the path it concerns.
FsError fs_error_from_errno(int err, const std::filesystem::path& path, std::string_view what);
/// Writes all of `bytes` to `fd`, going on after an interrupted or partial write; a failure
/// names `path`.
FsStatus write_all(int fd, std::string_view bytes, const std::filesystem::path& path);
/// Converts a JSON failure: end of input becomes UnexpectedEof, everything else InvalidData.
FsError fs_error_from_json(const json::Error& e);

/// What a store's record type provides to the generic store: specialise for each record.
///   static constexpr std::uint64_t max_bytes;               // the largest file read, with why
///   static T make_default();
///   static json::Result<T> parse(std::string_view bytes);   // whole file
///   static void write(json::Writer& w, const T& value);
/// Records of stores that write only when changed also need `operator==`.
template <class T>
struct RecordCodec;

/// The held lock of one store: an open lock file with an exclusive `flock` on it. The lock ends
/// when the handle is closed (destruction or `release`), on the thread that took it. A handle
/// taken again by the thread that holds the lock holds nothing itself.
class StoreLock {
public:
    StoreLock() = default;
    StoreLock(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    StoreLock(StoreLock&& o) noexcept
        : m_fd(std::exchange(o.m_fd, -1)), m_path(std::move(o.m_path)) {}
    StoreLock& operator=(StoreLock&& o) noexcept;
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    ~StoreLock() { release(); }

    void release();
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    std::string m_path;
};

/// How an update loads the record.
enum class LoadMode {
    Lenient,  ///< an unreadable file is set aside as "{}.json.bad" and the default used
    Strict,   ///< an unreadable file fails the update
};

/// When an update writes the record.
enum class WriteMode {
    Always,
    WhenChanged,
};

/// The mode of the folders the program creates: the user's alone.
inline constexpr unsigned private_folder_mode = 0700;
/// The mode of the files the program writes: the user's alone.
inline constexpr unsigned private_file_mode = 0600;

/// Creates the folder and its missing parents, each new one with `private_folder_mode`;
/// folders that already exist keep their mode.
FsStatus create_private_folders(const std::filesystem::path& folder);

/// `head` followed by `tail`, `head` shortened (never inside a UTF-8 sequence) so that the name
/// fits the folder's file system.
std::string fitting_name(const std::filesystem::path& folder, std::string_view head,
                         std::string_view tail);
/// "{base}.{random}.tmp", shortened like `fitting_name`: a name of a temporary entry beside
/// `base` that no other process can guess.
std::string random_temp_name(const std::filesystem::path& folder, std::string_view base);

/// A temporary file beside its destination, created private to the user, never through a link
/// and never one that existed before (a clash takes another name). Unless committed, it is
/// closed and removed when it goes.
class TempFile {
public:
    /// "{folder}/{random_temp_name of file_name}", opened for writing.
    static FsResult<TempFile> create(const std::filesystem::path& folder,
                                     std::string_view file_name);

    TempFile(TempFile&& o) noexcept
        : m_fd(std::exchange(o.m_fd, -1)),
          m_path(std::move(o.m_path)),
          m_done(std::exchange(o.m_done, true)) {}
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    int fd() const { return m_fd; }
    const std::filesystem::path& path() const { return m_path; }
    FsStatus write(std::string_view bytes);
    /// Closes the file and renames it over `target`; on failure the file is removed.
    FsStatus commit(const std::filesystem::path& target);

private:
    TempFile(int fd, std::filesystem::path path) : m_fd(fd), m_path(std::move(path)) {}
    int m_fd = -1;
    std::filesystem::path m_path;
    bool m_done = false;
};

/// "{folder}/{name}.json"
std::filesystem::path record_path(const std::filesystem::path& folder, std::string_view name);

/// How long a lock is waited for before the store counts as busy.
inline constexpr std::chrono::milliseconds lock_wait_limit{3000};

/// Creates the folder (with parents, private), opens "{name}.lock" (never through a link) and
/// locks it. A lock still taken after `lock_wait_limit` fails as `Busy`, naming "{name}.json".
/// A lock this thread already holds is taken at once (the new handle does not release it).
FsResult<StoreLock> store_lock(const std::filesystem::path& folder, std::string_view name);
/// One store of a `store_lock_each`: its folder and name.
struct StoreName {
    std::filesystem::path folder;
    std::string name;
};
/// The locks of several stores, taken one after the other in the order of their lock files'
/// paths (so two takers of the same stores never wait for each other); when one fails, those
/// already taken are released.
FsResult<std::vector<StoreLock>> store_lock_each(std::vector<StoreName> stores);
/// The lock of the store whose record file is `record`.
FsResult<StoreLock> store_lock_path(const std::filesystem::path& record);
/// Writes `bytes` to a fresh temporary file beside `record` (`TempFile`) and renames it over
/// `record`; on failure the temporary file is removed.
FsStatus store_commit(const std::filesystem::path& record, std::string_view bytes);
/// Fails as `TooLarge` when a record text of `size` bytes would pass `limit`, the largest file
/// its reader takes: the caller then writes nothing, and the file stays as it was.
FsStatus check_record_size(const std::filesystem::path& record, std::uint64_t size,
                           std::uint64_t limit);
/// Writes a small file that is no store: the folder created when missing, then `store_commit`.
FsStatus write_file_atomically(const std::filesystem::path& folder, std::string_view file_name,
                               std::string_view bytes);
/// Deletes the store's record file under its lock; a missing file is success.
FsStatus store_remove(const std::filesystem::path& folder, std::string_view name);
/// Deletes "{name}.json.bad"; a missing file is success.
FsStatus remove_set_aside(const std::filesystem::path& folder, std::string_view name);

/// Reads a whole file of at most `limit` bytes. A missing file gives an empty optional. A
/// larger file fails as `TooLarge` without being read into memory, and is logged as an error
/// naming the file (once for each size it is found with).
FsResult<std::optional<std::string>> read_file_bytes(const std::filesystem::path& path,
                                                     std::uint64_t limit);
/// A record file's bytes under its store's size limit.
template <class T>
FsResult<std::optional<std::string>> read_record_bytes(const std::filesystem::path& path) {
    return read_file_bytes(path, RecordCodec<T>::max_bytes);
}
/// "{record}.bad" beside a record file: "{}.json" becomes "{}.json.bad".
std::filesystem::path set_aside_path(const std::filesystem::path& record);
/// Renames, replacing an existing target.
FsStatus replace_rename(const std::filesystem::path& from, const std::filesystem::path& to);

/// The record's text as the stores write it: pretty JSON with two-space indent, no final newline.
/// The text is built in `buffer`'s storage when one is given (what it held is dropped).
template <class T>
std::string write_pretty(const T& value, std::string buffer = {}) {
    json::Writer w(json::Layout::Pretty, std::move(buffer));
    RecordCodec<T>::write(w, value);
    return w.take();
}

/// Parses a record file's bytes, converting the failure.
template <class T>
FsResult<T> parse_record(std::string_view bytes) {
    auto parsed = RecordCodec<T>::parse(bytes);
    if (!parsed.ok()) return Err{fs_error_from_json(parsed.error())};
    return std::move(parsed).value();
}

/// The strict read: no lock; a missing file gives the default, an unreadable one fails.
/// A file over the store's size limit fails as `TooLarge` and stays.
template <class T>
FsResult<T> store_read(const std::filesystem::path& folder, std::string_view name) {
    QO_TRY_ASSIGN(auto bytes, read_record_bytes<T>(record_path(folder, name)));
    if (!bytes) return RecordCodec<T>::make_default();
    return parse_record<T>(*bytes);
}

/// The tolerant read: like the strict read, but an unparsable file, or one over the store's
/// size limit, gives the default.
template <class T>
FsResult<T> store_read_or_default(const std::filesystem::path& folder, std::string_view name) {
    auto read = read_record_bytes<T>(record_path(folder, name));
    if (!read.ok() && read.error().kind == FsErrorKind::TooLarge)
        return RecordCodec<T>::make_default();
    QO_TRY_ASSIGN(auto bytes, std::move(read));
    if (!bytes) return RecordCodec<T>::make_default();
    auto parsed = RecordCodec<T>::parse(*bytes);
    if (!parsed.ok()) return RecordCodec<T>::make_default();
    return std::move(parsed).value();
}

namespace detail {

/// The bytes of `record` read under its lock (none: no file). In the lenient mode a file over
/// the store's size limit is renamed to "{}.json.bad" (replacing an older one) and read as
/// missing; in the strict mode it fails the load.
template <class T>
FsResult<std::optional<std::string>> read_locked(const std::filesystem::path& record,
                                                 LoadMode load) {
    auto read = read_record_bytes<T>(record);
    if (load == LoadMode::Lenient && !read.ok() && read.error().kind == FsErrorKind::TooLarge) {
        QO_TRY(replace_rename(record, set_aside_path(record)));
        return std::optional<std::string>{};
    }
    return read;
}

/// The record from the bytes of `record` read under its lock (none: no file). In the lenient
/// mode an unparsable file is renamed to "{}.json.bad" (replacing an older one) and the
/// default given; in the strict mode the parse failure is returned.
template <class T>
FsResult<T> load_locked(const std::filesystem::path& record,
                        const std::optional<std::string>& bytes, LoadMode load) {
    if (!bytes) return RecordCodec<T>::make_default();
    if (load == LoadMode::Strict) return parse_record<T>(*bytes);
    auto parsed = RecordCodec<T>::parse(*bytes);
    if (parsed.ok()) return std::move(parsed).value();
    QO_TRY(replace_rename(record, set_aside_path(record)));
    return RecordCodec<T>::make_default();
}

}  // namespace detail

/// The lenient load, called with the store's lock held: an unparsable file, or one over the
/// store's size limit, is renamed to "{}.json.bad" (replacing an older one) and the default is
/// given.
template <class T>
FsResult<T> store_load_lenient(const std::filesystem::path& record) {
    QO_TRY_ASSIGN(auto bytes, detail::read_locked<T>(record, LoadMode::Lenient));
    return detail::load_locked<T>(record, bytes, LoadMode::Lenient);
}

namespace detail {

template <class T, class Change>
using UpdateResult = std::conditional_t<std::is_void_v<std::invoke_result_t<Change, T&>>,
                                        std::monostate, std::invoke_result_t<Change, T&>>;

/// The update of `store_update`, giving the record as it was left (written, or unchanged) and
/// the change's result; the lock is released by then.
template <class T, class Change>
FsResult<std::pair<T, UpdateResult<T, Change>>> update_record(const std::filesystem::path& folder,
                                                              std::string_view name, LoadMode load,
                                                              WriteMode write, Change&& change) {
    using R = std::invoke_result_t<Change, T&>;
    QO_TRY_ASSIGN(StoreLock lock, store_lock(folder, name));
    const auto path = record_path(folder, name);
    QO_TRY_ASSIGN(auto bytes, detail::read_locked<T>(path, load));
    QO_TRY_ASSIGN(T record, detail::load_locked<T>(path, bytes, load));
    std::optional<T> before;
    if (write == WriteMode::WhenChanged) before = record;
    UpdateResult<T, Change> result{};
    if constexpr (std::is_void_v<R>) {
        change(record);
    } else {
        result = change(record);
    }
    if (write == WriteMode::WhenChanged && *before == record) {
        return std::pair{std::move(record), std::move(result)};
    }
    {
        // The new text is about as long as the old one: it reuses the storage the file was read
        // into.
        const std::string text = write_pretty(record, bytes ? std::move(*bytes) : std::string{});
        QO_TRY(check_record_size(path, text.size(), RecordCodec<T>::max_bytes));
        QO_TRY(store_commit(path, text));
    }
    // Other writers may go on while this one frees its copy of the record.
    lock.release();
    return std::pair{std::move(record), std::move(result)};
}

}  // namespace detail

/// Loads, changes and writes a record under the store's lock. `change(T&)` may return a value,
/// which the update gives back.
template <class T, class Change>
auto store_update(const std::filesystem::path& folder, std::string_view name, LoadMode load,
                  WriteMode write, Change&& change) -> FsResult<detail::UpdateResult<T, Change>> {
    QO_TRY_ASSIGN(auto done, detail::update_record<T>(folder, name, load, write,
                                                      std::forward<Change>(change)));
    return std::move(done.second);
}

/// `store_update`, giving the record as it was left: what the caller still needs of it is taken
/// from it without a copy, after the lock is released.
template <class T, class Change>
FsResult<T> store_update_record(const std::filesystem::path& folder, std::string_view name,
                                LoadMode load, WriteMode write, Change&& change) {
    QO_TRY_ASSIGN(auto done, detail::update_record<T>(folder, name, load, write,
                                                      std::forward<Change>(change)));
    return std::move(done.first);
}

}  // namespace qo_core::store
