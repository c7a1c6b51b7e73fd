// SPDX-License-Identifier: MIT
#include "qo_platform_fake/headless.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "qo_core/store/store.h"

namespace qo_platform_fake {

using qo_core::Err;

// Runs a desktop loop without a display and keeps credentials in a JSON file. `post` and `post_at`
// put work into two queues under one mutex; `run_impl` fetches it through `next_work` on the
// thread that called it and executes it outside the lock, until `exit_impl` sets a code.
// `LoopDispatcher` offers the dispatcher interface on top of these queues, and `invoke` sends
// commands down the same path. The credential store is independent of the loop: each call reads
// the whole file again.
class HeadlessWebHost::LoopDispatcher : public qo_platform::Dispatcher {
public:
    explicit LoopDispatcher(HeadlessWebHost& host) : m_host(host) {}

protected:
    void dispatch_impl(std::function<void()> fn) override { m_host.post(std::move(fn)); }
    void dispatch_after_impl(std::chrono::milliseconds delay, std::function<void()> fn) override {
        m_host.post_at(std::chrono::steady_clock::now() + delay, std::move(fn));
    }
    void dispatch_and_wait_impl(const std::function<void()>& fn) override {
        // Waiting on the loop thread would never end, since the loop cannot reach queued work
        // while this call blocks it.
        if (std::this_thread::get_id() == m_host.m_loop_thread) return fn();
        run_and_wait(fn);
    }

private:
    HeadlessWebHost& m_host;
};

HeadlessWebHost::HeadlessWebHost() : m_dispatcher(std::make_unique<LoopDispatcher>(*this)) {
    // One monitor at the origin; its two rectangles differ in height, 1080 against 1040. A plain
    // `FakeWindow` starts with an empty list, in which no point has a monitor.
    m_window.monitor_list =
        std::vector<qo_platform::Monitor>{{{{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}, 1.0}};
}

// The loop is woken under the lock: once it has the lock again it may end and the host go, so
// nothing here touches the host after the lock is released.
void HeadlessWebHost::post(std::function<void()> fn) {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(fn));
    m_cv.notify_one();
}

void HeadlessWebHost::post_at(std::chrono::steady_clock::time_point due, std::function<void()> fn) {
    std::lock_guard lock(m_mutex);
    // Work with equal due times keeps its order, since a multimap inserts after existing equal
    // keys.
    m_delayed.emplace(due, std::move(fn));
    // The loop may be asleep until a later due time, or with no time limit, so it must wake to
    // work out its wait anew.
    m_cv.notify_one();
}

std::optional<int> HeadlessWebHost::next_work(std::function<void()>& fn) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Checked first in each round, so work still queued when `exit` is called is not run.
        if (m_exit) return m_exit;
        // Delayed work that has come due joins the queue in the order it falls due.
        const auto now = std::chrono::steady_clock::now();
        while (!m_delayed.empty() && m_delayed.begin()->first <= now) {
            m_queue.push_back(std::move(m_delayed.begin()->second));
            m_delayed.erase(m_delayed.begin());
        }
        if (!m_queue.empty()) {
            fn = std::move(m_queue.front());
            m_queue.pop_front();
            return std::nullopt;
        }
        // No predicate is needed: a wake-up for whatever reason goes round the loop and checks
        // everything again.
        if (m_delayed.empty())
            m_cv.wait(lock);
        else
            m_cv.wait_until(lock, m_delayed.begin()->first);
    }
}

bool HeadlessWebHost::invoke(std::string name, std::string args_json,
                             qo_platform::CommandReply reply) {
    if (!m_handler) return false;
    // The command is only queued here, so true means accepted, not finished. The lambda is
    // `mutable` so that it can move its captures into the handler, which is fine for work that
    // runs once.
    post([this, name = std::move(name), args = std::move(args_json),
          reply = std::move(reply)]() mutable {
        m_handler(std::move(name), std::move(args), std::move(reply));
    });
    return true;
}

int HeadlessWebHost::run_impl(const qo_platform::HostConfig&,
                              std::function<qo_platform::Status()> on_ready,
                              std::function<void()>) {
    // Noted before `on_ready`, so that a `dispatch_and_wait` made inside it runs in place instead
    // of waiting for a loop that has not started.
    m_loop_thread = std::this_thread::get_id();
    if (auto st = on_ready(); !st.ok()) return 1;
    for (;;) {
        std::function<void()> fn;
        if (auto code = next_work(fn)) return *code;
        try {
            // A standard exception is printed and the loop goes on. That includes one thrown by
            // work handed over through `run_and_wait`, so the waiting caller returns without
            // learning of it.
            fn();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "desktop work failed: %s\n", e.what());
        }
    }
}

void HeadlessWebHost::exit_impl(int code) {
    std::lock_guard lock(m_mutex);
    // The first code wins: `exit(3)` followed by `exit(0)` ends the run with 3.
    if (!m_exit) m_exit = code;
    m_cv.notify_all();
}

FileCredentialStore::FileCredentialStore(std::filesystem::path file) : m_file(std::move(file)) {}

namespace {

nlohmann::json read_all(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return nlohmann::json::object();
    std::stringstream ss;
    ss << in.rdbuf();
    // With exceptions turned off, malformed text gives a discarded value, which is not an object,
    // so it reads as an empty store just as a missing file does.
    auto v = nlohmann::json::parse(ss.str(), nullptr, false);
    return v.is_object() ? v : nlohmann::json::object();
}

}  // namespace

qo_core::Result<qo_platform::Credential, qo_platform::CredentialError>
FileCredentialStore::read_impl(std::string_view target) {
    std::lock_guard lock(m_mutex);
    auto all = read_all(m_file);
    auto it = all.find(std::string(target));
    if (it == all.end() || !it->is_object())
        return Err{qo_platform::CredentialError{qo_platform::CredentialError::Kind::NotFound,
                                                "no such credential"}};
    // A missing field becomes an empty string rather than an error.
    return qo_platform::Credential{it->value("secret", ""), it->value("comment", "")};
}

qo_core::Status<qo_platform::CredentialError> FileCredentialStore::write_impl(
    std::string_view target, std::string_view user, const qo_platform::Credential& credential) {
    // Held across reading, changing and writing, so that two writes through this object cannot
    // lose each other's entry.
    std::lock_guard lock(m_mutex);
    auto all = read_all(m_file);
    all[std::string(target)] = {{"user", std::string(user)},
                                {"secret", credential.secret},
                                {"comment", credential.comment}};
    // The application folder may be made here first: the user's alone, as everywhere else.
    if (auto made = qo_core::store::create_private_folders(m_file.parent_path()); !made.ok())
        return Err{qo_platform::CredentialError{qo_platform::CredentialError::Kind::Other,
                                                made.error().text}};
    // Owner-only from the start: the file holds the secret as it is.
    if (auto st = qo_core::store::store_commit(m_file, all.dump()); !st.ok())
        return Err{
            qo_platform::CredentialError{qo_platform::CredentialError::Kind::Other,
                                         "writing the credential file failed: " + st.error().text}};
    return {};
}

}  // namespace qo_platform_fake
