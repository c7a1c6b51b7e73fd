// SPDX-License-Identifier: MIT
#include "qo_platform_fake/fake_platform.h"

#include <fmt/format.h>

namespace qo_platform_fake {

using qo_core::Err;

// Implements test doubles of the desktop interfaces that keep in memory what they are asked to do,
// so that a test can read it back. A test sets public members such as `fail_with` or
// `monitor_list`, which steer the answers; the `_impl` methods in turn append to lists or change
// fields that the test inspects. The dispatcher, web host, notifier, opener and clipboard keep
// their records private behind a mutex and hand out copies. Delayed work is only stored here and
// runs when `run_delayed` is called.
void FakeDispatcher::dispatch_after_impl(std::chrono::milliseconds delay,
                                         std::function<void()> fn) {
    std::lock_guard lock(m_mutex);
    m_delayed.push_back({delay, std::move(fn)});
}

void FakeDispatcher::run_delayed() {
    std::vector<Delayed> work;
    {
        // The queue is swapped out under the lock and run after it is released, so a callback may
        // call `dispatch_after` again without deadlocking on the mutex; what it adds waits for the
        // next `run_delayed`.
        std::lock_guard lock(m_mutex);
        work.swap(m_delayed);
    }
    // The delays play no part: work queued with 500 ms and then 10 ms runs in that order.
    for (auto& d : work) d.fn();
}

std::vector<std::chrono::milliseconds> FakeDispatcher::delays() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::chrono::milliseconds> out;
    for (const auto& d : m_delayed) out.push_back(d.delay);
    return out;
}

void FakeWindow::show_impl() {
    calls.push_back("show");
    visible = true;
}

void FakeWindow::hide_impl() {
    calls.push_back("hide");
    visible = false;
    // Hiding takes the focus away as well, but `show_impl` does not give it back.
    focused = false;
}

void FakeWindow::focus_impl() {
    calls.push_back("focus");
    focused = true;
}

void FakeWindow::set_position_impl(qo_platform::PointI p) {
    calls.push_back(fmt::format("move {} {}", p.x, p.y));
    position = p;
}

void FakeWindow::set_always_on_top_impl(bool on) {
    // fmt prints a bool as true or false, so it is made a number to record "on-top 1".
    calls.push_back(fmt::format("on-top {}", on ? 1 : 0));
    always_on_top = on;
}

std::optional<qo_platform::Monitor> FakeWindow::monitor_at_impl(qo_platform::PointI p) const {
    if (!monitor_list) return std::nullopt;
    for (const auto& m : *monitor_list) {
        const auto& b = m.bounds;
        // The right and bottom edges are exclusive, so side-by-side monitors share no point: from
        // x 0 with width 1920, 1919 is inside and 1920 is not. The sum is made in 64 bits, so a
        // negative position keeps its sign: -1920 + 1920 is 0.
        if (p.x >= b.position.x && p.y >= b.position.y &&
            p.x < b.position.x + static_cast<std::int64_t>(b.size.width) &&
            p.y < b.position.y + static_cast<std::int64_t>(b.size.height))
            return m;
    }
    return std::nullopt;
}

int FakeWebHost::run_impl(const qo_platform::HostConfig&, std::function<Status()> on_ready,
                          std::function<void()>) {
    // No loop follows: the call returns as soon as `on_ready` does, with the code given to `exit`
    // by then or else 0. A failed `on_ready` gives 1 even if an exit code was set.
    auto st = on_ready();
    return st.ok() ? exit_code.value_or(0) : 1;
}

void FakeWebHost::emit_impl(std::string_view event, std::string payload_json) {
    {
        // The lock ends before the observer is called, so an observer may itself read `events` or
        // emit again.
        std::lock_guard lock(m_mutex);
        m_events.push_back({std::string(event), std::move(payload_json)});
    }
    // The fake's page takes each event as it is emitted.
    if (delivery_observer()) delivery_observer()(event);
}

std::vector<FakeWebHost::Event> FakeWebHost::events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

void FakeWebHost::clear_events() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

Status FakeTrayIcon::set_icon_impl(const qo_platform::RgbaImage& image) {
    std::lock_guard lock(m_mutex);
    spec.icon = image;
    ++icon_sets;
    return {};
}

Status FakeTrayIcon::set_tooltip_impl(const std::string& text) {
    std::lock_guard lock(m_mutex);
    spec.tooltip = text;
    return {};
}

Status FakeTrayIcon::set_menu_impl(const qo_platform::Menu& menu) {
    std::lock_guard lock(m_mutex);
    // Refused before the assignment, so `spec` keeps the last menu that was accepted.
    if (fail_menu) return Err{std::string("menu refused")};
    spec.menu = menu;
    return {};
}

FakeTrayIcon* FakeTrayHost::icon(const std::string& id) {
    auto it = icons.find(id);
    return it == icons.end() ? nullptr : it->second.get();
}

qo_platform::Result<qo_platform::TrayIcon*> FakeTrayHost::create_impl(
    qo_platform::TrayIconSpec spec) {
    if (fail_create) return Err{std::string("no tray")};
    auto icon = std::make_unique<FakeTrayIcon>();
    // Copied now because `spec` is moved from on the next line and the id is still needed as the
    // map key.
    auto id = spec.id;
    icon->spec = std::move(spec);
    auto* raw = icon.get();
    // Creating again under the same id destroys the earlier icon, so a pointer to that one must
    // not be used afterwards.
    icons[id] = std::move(icon);
    return static_cast<qo_platform::TrayIcon*>(raw);
}

Status FakeNotifier::show_impl(const std::string& title, const std::string& body,
                               std::function<void()> on_click, const std::string& click_label) {
    std::lock_guard lock(m_mutex);
    // A refused notification is not recorded, so `shown` lists only the accepted ones.
    if (fail_with) return Err{*fail_with};
    m_shown.push_back({title, body, std::move(on_click), click_label});
    return {};
}

std::vector<FakeNotifier::Shown> FakeNotifier::shown() const {
    std::lock_guard lock(m_mutex);
    return m_shown;
}

// The three open calls share this one list and differ by prefix: the path `/tmp/a` is recorded as
// "path /tmp/a". A refused call leaves no record.
Status FakeOpener::record(std::string what) {
    std::lock_guard lock(m_mutex);
    if (fail_with) return Err{*fail_with};
    m_opened.push_back(std::move(what));
    return {};
}

Status FakeOpener::open_url_impl(const std::string& url) {
    return record("url " + url);
}
Status FakeOpener::open_path_impl(const std::filesystem::path& p) {
    return record("path " + p.string());
}
Status FakeOpener::show_in_folder_impl(const std::filesystem::path& p) {
    return record("folder " + p.string());
}

std::vector<std::string> FakeOpener::opened() const {
    std::lock_guard lock(m_mutex);
    return m_opened;
}

Status FakeClipboard::set_text_impl(const std::string& text) {
    std::lock_guard lock(m_mutex);
    if (fail_with) return Err{*fail_with};
    m_text = text;
    return {};
}

std::optional<std::string> FakeClipboard::text() const {
    std::lock_guard lock(m_mutex);
    return m_text;
}

Status FakeAutostart::enable_impl(const std::string& name, const std::filesystem::path& exe) {
    // Recorded before the failure check, so refused attempts appear in `calls` too.
    calls.push_back("enable " + name);
    if (fail_with) return Err{*fail_with};
    entries[name] = exe;
    return {};
}

Status FakeAutostart::disable_impl(const std::string& name) {
    calls.push_back("disable " + name);
    if (fail_with) return Err{*fail_with};
    // `erase` returns how many entries it removed, so 0 means the name was absent.
    if (entries.erase(name) == 0) return Err{fmt::format("no entry named {}", name)};
    return {};
}

Status FakeZoneMarker::mark_impl(const std::filesystem::path& file, const std::string& origin) {
    if (fail_with) return Err{*fail_with};
    marks[file] = origin;
    return {};
}

}  // namespace qo_platform_fake
