// SPDX-License-Identifier: MIT
#include "qo_tray_lib/base/log.h"

#include <fcntl.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "qo_core/store/store.h"

namespace qo_tray_lib::log {

namespace fs = std::filesystem;

namespace {

// The log is the user's alone, also a file left readable by an earlier run.
std::FILE* open_private(const fs::path& path, bool append) {
    // `O_CLOEXEC` keeps the log out of programs started from this one. `O_APPEND` puts each write
    // at the file's current end, even if something else has written there meanwhile.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    // The mode given here counts only when the file is created; `fchmod` then sets it on a file
    // that was there before.
    const int fd = ::open(path.c_str(), flags, qo_core::store::private_file_mode);
    if (fd < 0) return nullptr;
    (void)::fchmod(fd, qo_core::store::private_file_mode);
    std::FILE* f = ::fdopen(fd, append ? "ab" : "wb");
    // After a successful `fdopen` the stream owns the descriptor and `fclose` closes both; only on
    // failure must it be closed here.
    if (f == nullptr) ::close(fd);
    return f;
}

}  // namespace

// Carries on with the log of an earlier run unless that has reached the limit already. From here
// on the size is counted in memory, so no write has to ask the file system.
SizeLimitedFileSink::SizeLimitedFileSink(fs::path path, std::uint64_t limit)
    : m_path(std::move(path)), m_limit(limit) {
    std::error_code ec;
    auto size = fs::file_size(m_path, ec);
    if (!ec && size >= m_limit) {
        fs::remove(m_path, ec);
        size = 0;
    }
    m_file = open_private(m_path, true);
    // On an error, such as a missing file on the first run, `file_size` returns the largest
    // possible number, so its result must not be used.
    m_size = ec ? 0 : size;
}

SizeLimitedFileSink::~SizeLimitedFileSink() {
    if (m_file) std::fclose(m_file);
}

// The old stream is closed before its file is removed. If the new file does not open, `m_file` is
// null and `sink_it_` drops the messages.
void SizeLimitedFileSink::start_anew() {
    if (m_file) std::fclose(m_file);
    std::error_code ec;
    fs::remove(m_path, ec);
    m_file = open_private(m_path, false);
    m_size = 0;
}

void SizeLimitedFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    // With a limit of 100, a file of 90 and a message of 20, a new file is begun, while 80 and 20
    // still fit. An empty file takes a message of any length, since starting anew would gain
    // nothing.
    if (m_size > 0 && m_size + buf.size() > m_limit) start_anew();
    if (!m_file) return;
    std::fwrite(buf.data(), 1, buf.size(), m_file);
    // Flushing after each message hands the line to the system, so it is kept if the program ends
    // abruptly.
    std::fflush(m_file);
    m_size += buf.size();
}

void SizeLimitedFileSink::flush_() {
    if (m_file) std::fflush(m_file);
}

namespace {

// Writes the level in capitals, with critical messages shown as ERROR; levels not named in the
// switch come out as TRACE.
class LevelFlag : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        std::string_view name = "INFO";
        switch (msg.level) {
            case spdlog::level::critical:
            case spdlog::level::err:
                name = "ERROR";
                break;
            case spdlog::level::warn:
                name = "WARN";
                break;
            case spdlog::level::info:
                name = "INFO";
                break;
            case spdlog::level::debug:
                name = "DEBUG";
                break;
            default:
                name = "TRACE";
                break;
        }
        dest.append(name.data(), name.data() + name.size());
    }
    // spdlog copies a pattern formatter together with its flags, and a custom flag has to supply
    // its own copy.
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelFlag>();
    }
};

// Guards `g_sinks`, and in `get` also the making and registering of a logger.
std::mutex g_mutex;
std::vector<spdlog::sink_ptr> g_sinks;

}  // namespace

std::unique_ptr<spdlog::formatter> make_formatter() {
    auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    // The flag is added before the pattern is set, because spdlog resolves `%*` while it compiles
    // the pattern.
    f->add_flag<LevelFlag>('*').set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%*] %v");
    return f;
}

// Returns an empty text, or what went wrong with the file; in that case logging goes on to
// standard output alone.
std::string init(const std::optional<fs::path>& file) {
    std::lock_guard lock(g_mutex);
    std::string problem;
    std::vector<spdlog::sink_ptr> sinks;
    sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    if (file) {
        (void)qo_core::store::create_private_folders(file->parent_path());
        auto sink = std::make_shared<SizeLimitedFileSink>(*file, max_log_bytes);
        if (sink->is_open())
            sinks.push_back(sink);
        else
            problem = fmt::format("{}: {}", file->string(), std::strerror(errno));
    }
    // A sink owns its formatter, so each gets one of its own.
    for (auto& s : sinks) s->set_formatter(make_formatter());
    g_sinks = sinks;
    // Loggers made before now get the new sinks too.
    spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& l) {
        l->sinks() = g_sinks;
        l->set_level(spdlog::level::info);
    });
    return problem;
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
    std::string name(target);
    if (auto l = spdlog::get(name)) return l;
    std::lock_guard lock(g_mutex);
    // Another thread may have registered the name between the first look and the lock, and spdlog
    // throws when a name is registered twice.
    if (auto l = spdlog::get(name)) return l;
    // A logger may be asked for before `init`; it then writes to standard output until `init`
    // swaps its sinks.
    if (g_sinks.empty()) {
        g_sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
        g_sinks.back()->set_formatter(make_formatter());
    }
    auto l = std::make_shared<spdlog::logger>(name, g_sinks.begin(), g_sinks.end());
    l->set_level(spdlog::level::info);
    l->flush_on(spdlog::level::info);
    spdlog::register_logger(l);
    return l;
}

}  // namespace qo_tray_lib::log
