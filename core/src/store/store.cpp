// SPDX-License-Identifier: MIT
#include "qo_core/store/store.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "detail/log.h"
#include "qo_core/store/write_gate.h"

namespace qo_core::store {

namespace fs = std::filesystem;

namespace {

// Tries at fresh temporary names before giving up: a clash of random names means someone
// plants files in the folder.
constexpr int temp_name_attempts = 16;

FsErrorKind kind_of(int err) {
    switch (err) {
        case ENOENT:
            return FsErrorKind::NotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return FsErrorKind::AccessDenied;
        default:
            return FsErrorKind::Other;
    }
}

bool is_folder(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The longest file name the folder's file system takes.
std::size_t name_limit(const fs::path& folder) {
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

// The first bytes of `text`, at most `n`, not cutting a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t n) {
    if (text.size() <= n) return text;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

// The failure of a file over its limit, logged the first time the file is seen at that size,
// so a file that stays too large does not fill the log on every read.
FsError too_large(const fs::path& path, std::uint64_t limit, std::optional<std::uint64_t> size) {
    FsError e{FsErrorKind::TooLarge, EFBIG,
              size ? fmt::format("{} is {} bytes, more than the {} bytes it may hold",
                                 path.string(), *size, limit)
                   : fmt::format("{} is more than the {} bytes it may hold", path.string(), limit)};
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::uint64_t>> reported;
    bool first = false;
    {
        std::lock_guard lock(mutex);
        first = reported.emplace(path.string(), size.value_or(0)).second;
    }
    if (first)
        qo_core::detail::log_target("qo_core::store")->error("{}; the file is not read", e.text);
    return e;
}

}  // namespace

FsStatus write_all(int fd, std::string_view bytes, const fs::path& path) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err{fs_error_from_errno(errno, path, "writing")};
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

FsStatus create_private_folders(const fs::path& folder) {
    if (folder.empty()) return {};
    auto make = [&]() -> int {
        if (::mkdir(folder.c_str(), private_folder_mode) == 0) return 0;
        if (errno == EEXIST) return is_folder(folder) ? 0 : ENOTDIR;
        return errno;
    };
    int err = make();
    if (err == ENOENT) {
        const fs::path parent = folder.parent_path();
        if (!parent.empty() && parent != folder) {
            QO_TRY(create_private_folders(parent));
            err = make();
        }
    }
    if (err != 0) return Err{fs_error_from_errno(err, folder, "creating folder")};
    return {};
}

std::string fitting_name(const fs::path& folder, std::string_view head, std::string_view tail) {
    const std::size_t limit = name_limit(folder);
    const std::size_t room = limit > tail.size() ? limit - tail.size() : 0;
    return fmt::format("{}{}", utf8_prefix(head, room), tail);
}

std::string random_temp_name(const fs::path& folder, std::string_view base) {
    static const bool ready = sodium_init() >= 0;
    (void)ready;
    unsigned char bytes[8];
    randombytes_buf(bytes, sizeof bytes);
    std::string tail = ".";
    for (unsigned char b : bytes) tail += fmt::format("{:02x}", b);
    tail += ".tmp";
    return fitting_name(folder, base, tail);
}

FsResult<TempFile> TempFile::create(const fs::path& folder, std::string_view file_name) {
    for (int i = 0;; ++i) {
        fs::path path =
            (folder.empty() ? fs::path(".") : folder) / random_temp_name(folder, file_name);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              private_file_mode);
        if (fd >= 0) return TempFile(fd, std::move(path));
        if (errno != EEXIST || i + 1 == temp_name_attempts) {
            return Err{fs_error_from_errno(errno, path, "creating")};
        }
    }
}

TempFile::~TempFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_done) ::unlink(m_path.c_str());
}

FsStatus TempFile::write(std::string_view bytes) {
    return write_all(m_fd, bytes, m_path);
}

FsStatus TempFile::commit(const fs::path& target) {
    const int closed = ::close(std::exchange(m_fd, -1));
    if (closed != 0) return Err{fs_error_from_errno(errno, m_path, "closing")};
    QO_TRY(replace_rename(m_path, target));
    m_done = true;
    return {};
}

FsError fs_error_from_errno(int err, const fs::path& path, std::string_view what) {
    return FsError{kind_of(err), err,
                   fmt::format("{} {}: {}", what, path.string(), std::strerror(err))};
}

FsStatus check_record_size(const fs::path& record, std::uint64_t size, std::uint64_t limit) {
    if (size <= limit) return {};
    return Err{FsError{FsErrorKind::TooLarge, EFBIG,
                       fmt::format("{} would be {} bytes, more than the {} bytes it may hold; the "
                                   "file is kept as it was",
                                   record.string(), size, limit)}};
}

FsError fs_error_from_json(const json::Error& e) {
    return FsError{
        e.kind == json::ErrorKind::Eof ? FsErrorKind::UnexpectedEof : FsErrorKind::InvalidData, 0,
        e.text()};
}

namespace {
// The lock files whose locks this thread holds.
thread_local std::set<std::string> t_held_locks;
}  // namespace

StoreLock& StoreLock::operator=(StoreLock&& o) noexcept {
    if (this != &o) {
        release();
        m_fd = std::exchange(o.m_fd, -1);
        m_path = std::move(o.m_path);
    }
    return *this;
}

void StoreLock::release() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        t_held_locks.erase(m_path);
    }
}

fs::path record_path(const fs::path& folder, std::string_view name) {
    return folder / fmt::format("{}.json", name);
}

FsResult<StoreLock> store_lock(const fs::path& folder, std::string_view name) {
    QO_TRY(create_private_folders(folder));
    const fs::path path = folder / fmt::format("{}.lock", name);
    // A second handle of this process would wait for the first one.
    if (t_held_locks.count(path.string()) != 0) return StoreLock{};
    // Never through a link, and never waiting on a pipe put in the lock's place.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                    private_file_mode);
    if (fd < 0) return Err{fs_error_from_errno(errno, path, "opening lock")};
    StoreLock lock(fd, path.string());
    // flock, not fcntl locks: these exclude other threads of this process too and stay held
    // until this handle is closed. Asked for again and again, with growing pauses, so that
    // the wait has an end.
    const auto deadline = std::chrono::steady_clock::now() + lock_wait_limit;
    auto pause = std::chrono::milliseconds(1);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return Err{fs_error_from_errno(errno, path, "locking")};
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return Err{FsError{FsErrorKind::Busy, EWOULDBLOCK,
                               fmt::format("{} stayed locked by another writer", path.string()),
                               fmt::format("{}.json", name)}};
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    t_held_locks.insert(path.string());
    return lock;
}

FsResult<std::vector<StoreLock>> store_lock_each(std::vector<StoreName> stores) {
    const auto lock_file = [](const StoreName& s) {
        return s.folder / fmt::format("{}.lock", s.name);
    };
    std::sort(stores.begin(), stores.end(),
              [&](const StoreName& a, const StoreName& b) { return lock_file(a) < lock_file(b); });
    std::vector<StoreLock> locks;
    locks.reserve(stores.size());
    for (const auto& s : stores) {
        QO_TRY_ASSIGN(StoreLock lock, store_lock(s.folder, s.name));
        locks.push_back(std::move(lock));
    }
    return locks;
}

FsResult<StoreLock> store_lock_path(const fs::path& record) {
    fs::path folder = record.parent_path();
    if (folder.empty()) folder = ".";
    return store_lock(folder, record.stem().string());
}

FsStatus store_commit(const fs::path& record, std::string_view bytes) {
    const WriteInProgress writing;
    fs::path folder = record.parent_path();
    QO_TRY_ASSIGN(TempFile tmp, TempFile::create(folder, record.filename().string()));
    QO_TRY(tmp.write(bytes));
    return tmp.commit(record);
}

FsStatus replace_rename(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return Err{fs_error_from_errno(errno, to, "replacing")};
    }
    return {};
}

FsStatus write_file_atomically(const fs::path& folder, std::string_view file_name,
                               std::string_view bytes) {
    QO_TRY(create_private_folders(folder));
    return store_commit(folder / file_name, bytes);
}

FsStatus store_remove(const fs::path& folder, std::string_view name) {
    QO_TRY_ASSIGN(StoreLock lock, store_lock(folder, name));
    const fs::path path = record_path(folder, name);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return Err{fs_error_from_errno(errno, path, "removing")};
    }
    return {};
}

FsStatus remove_set_aside(const fs::path& folder, std::string_view name) {
    const fs::path path = folder / fmt::format("{}.json.bad", name);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return Err{fs_error_from_errno(errno, path, "removing")};
    }
    return {};
}

fs::path set_aside_path(const fs::path& record) {
    fs::path bad = record;
    bad.replace_extension("json.bad");
    return bad;
}

FsResult<std::optional<std::string>> read_file_bytes(const fs::path& path, std::uint64_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>{};
        return Err{fs_error_from_errno(errno, path, "reading")};
    }
    // Read straight into the string, sized by the file and grown when the file grew meanwhile;
    // one byte more than the size shows the end without another pass.
    std::string out;
    struct stat st {};
    std::size_t room = 65536;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        if (static_cast<std::uint64_t>(st.st_size) > limit) {
            ::close(fd);
            return Err{too_large(path, limit, static_cast<std::uint64_t>(st.st_size))};
        }
        room = static_cast<std::size_t>(st.st_size) + 1;
    }
    // One byte past the limit is as far as a read goes.
    const std::uint64_t cap = limit < std::numeric_limits<std::uint64_t>::max() ? limit + 1 : limit;
    room = static_cast<std::size_t>(std::min<std::uint64_t>(room, cap));
    // An update writes its new text into this storage: room for one a little longer than the
    // file keeps it from moving the whole text to grow.
    out.reserve(room + room / 8);
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) {
            // A file that grows while it is read (or tells no size) still stops at the limit.
            if (used > limit) {
                ::close(fd);
                return Err{too_large(path, limit, std::nullopt)};
            }
            out.resize(static_cast<std::size_t>(
                std::min<std::uint64_t>(std::max(room, out.size() * 2), cap)));
        }
        ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return Err{fs_error_from_errno(err, path, "reading")};
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (used > limit) return Err{too_large(path, limit, std::nullopt)};
    out.resize(used);
    return std::optional<std::string>{std::move(out)};
}

}  // namespace qo_core::store
