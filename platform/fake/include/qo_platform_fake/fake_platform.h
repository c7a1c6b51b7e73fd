// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qo_platform/app_entry.h"
#include "qo_platform/autostart.h"
#include "qo_platform/clipboard.h"
#include "qo_platform/dispatch.h"
#include "qo_platform/locale.h"
#include "qo_platform/notifier.h"
#include "qo_platform/opener.h"
#include "qo_platform/paths.h"
#include "qo_platform/tray_host.h"
#include "qo_platform/web_host.h"
#include "qo_platform/zone_marker.h"

namespace qo_platform_fake {

using qo_platform::Status;

/// Runs work at once on the calling thread; delayed work waits until `run_delayed`.
class FakeDispatcher : public qo_platform::Dispatcher {
public:
    // The delay is kept only so that `delays` can report it; it is never waited out.
    struct Delayed {
        std::chrono::milliseconds delay;
        std::function<void()> fn;
    };
    /// Runs and forgets the delayed work queued so far, in order.
    void run_delayed();
    // The delays of the work still queued, in the order it was queued.
    std::vector<std::chrono::milliseconds> delays() const;

protected:
    // Runs before `dispatch` returns and with no lock held, so a nested dispatch completes inside
    // the outer one.
    void dispatch_impl(std::function<void()> fn) override { fn(); }
    void dispatch_after_impl(std::chrono::milliseconds delay, std::function<void()> fn) override;
    void dispatch_and_wait_impl(const std::function<void()>& fn) override { fn(); }

private:
    // Guards `m_delayed`; mutable so that the const `delays` can lock it.
    mutable std::mutex m_mutex;
    std::vector<Delayed> m_delayed;
};

/// A window whose answers the test sets and whose calls it records.
class FakeWindow : public qo_platform::Window {
public:
    // What the window answers; a reset optional makes the query fail.
    std::optional<bool> visible = false;
    std::optional<bool> focused = false;
    std::optional<qo_platform::PointI> position = qo_platform::PointI{0, 0};
    std::optional<qo_platform::SizeU> size = qo_platform::SizeU{420, 640};
    std::optional<double> scale = 1.0;
    // Unset at first, so a cursor query fails until the test places the cursor.
    std::optional<qo_platform::PointF> cursor;
    // An empty list makes the query succeed and report no monitors, whereas a reset optional makes
    // it fail. `monitor_at` finds nothing in either case.
    std::optional<std::vector<qo_platform::Monitor>> monitor_list =
        std::vector<qo_platform::Monitor>{};
    // Holds the last value set. It is not optional because no query here returns it; a test reads
    // it directly.
    bool always_on_top = true;

    // What was asked.
    /// "show", "hide", "focus", "move X Y", "on-top 0|1", "paste"
    std::vector<std::string> calls;
    // The handler set last; setting another replaces it.
    std::function<void(const qo_platform::WindowEvent&)> handler;

    /// Delivers an event to the handler, as the desktop would.
    void fire(const qo_platform::WindowEvent& e) {
        // Runs the handler on the calling thread before returning; with no handler set, the event
        // is dropped.
        if (handler) handler(e);
    }

protected:
    void show_impl() override;
    void hide_impl() override;
    void focus_impl() override;
    void set_position_impl(qo_platform::PointI p) override;
    void set_always_on_top_impl(bool on) override;
    // The queries leave no trace in `calls`. They return the current fields, which the test may
    // set and which show, hide, focus and move change as well.
    std::optional<bool> is_visible_impl() const override { return visible; }
    std::optional<bool> has_focus_impl() const override { return focused; }
    std::optional<qo_platform::PointI> outer_position_impl() const override { return position; }
    std::optional<qo_platform::SizeU> outer_size_impl() const override { return size; }
    std::optional<double> scale_factor_impl() const override { return scale; }
    std::optional<qo_platform::PointF> cursor_position_impl() const override { return cursor; }
    std::optional<qo_platform::Monitor> monitor_at_impl(qo_platform::PointI p) const override;
    std::optional<std::vector<qo_platform::Monitor>> monitors_impl() const override {
        return monitor_list;
    }
    void paste_as_engine_impl() override { calls.push_back("paste"); }
    void set_event_handler_impl(std::function<void(const qo_platform::WindowEvent&)> h) override {
        handler = std::move(h);
    }
};

/// A host with one window `main` (unless removed) that records emitted events.
class FakeWebHost : public qo_platform::WebHost {
public:
    // The payload is kept as the text that was emitted, without being parsed.
    struct Event {
        std::string name;
        std::string payload;
    };
    // Resetting this makes `window_impl` return null for `main` as well. The host owns the window,
    // so pointers it handed out earlier end with it.
    std::unique_ptr<FakeWindow> main_window = std::make_unique<FakeWindow>();
    // Stored but not called by the methods here, so a test can call it directly to play the page.
    qo_platform::CommandHandler command_handler;
    qo_platform::ShellCommandGate shell_gate;
    // Unset until `exit` is called. A later call overwrites an earlier one, and `run` turns an
    // unset code into 0.
    std::optional<int> exit_code;

    // Returns a copy, so the result does not change when more events are emitted.
    std::vector<Event> events() const;
    void clear_events();

protected:
    int run_impl(const qo_platform::HostConfig& config, std::function<Status()> on_ready,
                 std::function<void()> on_second_instance) override;
    void exit_impl(int code) override { exit_code = code; }
    qo_platform::Window* window_impl(std::string_view label) override {
        return label == "main" ? main_window.get() : nullptr;
    }
    void set_command_handler_impl(qo_platform::CommandHandler h) override {
        command_handler = std::move(h);
    }
    void set_shell_gate_impl(qo_platform::ShellCommandGate g) override {
        shell_gate = std::move(g);
    }
    void emit_impl(std::string_view event, std::string payload_json) override;

private:
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
};

// Holds the present look of one tray icon in `spec`. The setters change it in place, so a test
// finds the latest icon, tooltip and menu there, not a history of them.
class FakeTrayIcon : public qo_platform::TrayIcon {
public:
    qo_platform::TrayIconSpec spec;
    // Where the icon is said to be; while unset, its rectangle is unknown to callers.
    std::optional<qo_platform::RectI> icon_rect;
    // Counts icon changes only: the image passed in at creation arrives with `spec` and leaves
    // this at 0.
    int icon_sets = 0;
    // Makes menu changes fail while icon and tooltip changes still succeed.
    bool fail_menu = false;

protected:
    Status set_icon_impl(const qo_platform::RgbaImage& image) override;
    Status set_tooltip_impl(const std::string& text) override;
    Status set_menu_impl(const qo_platform::Menu& menu) override;
    std::optional<qo_platform::RectI> rect_impl() const override { return icon_rect; }

private:
    mutable std::mutex m_mutex;
};

// Owns its icons by id. The pointers returned by creating and finding are borrowed and last only
// as long as the map entry.
class FakeTrayHost : public qo_platform::TrayHost {
public:
    std::map<std::string, std::unique_ptr<FakeTrayIcon>> icons;
    // While set, creation fails before anything is added to `icons`; icons already there can still
    // be found.
    bool fail_create = false;
    // Gives null for an unknown id. It returns the fake type, so a test can reach `spec` and the
    // failure switch without a cast.
    FakeTrayIcon* icon(const std::string& id);

protected:
    qo_platform::Result<qo_platform::TrayIcon*> create_impl(
        qo_platform::TrayIconSpec spec) override;
    qo_platform::TrayIcon* find_impl(const std::string& id) override { return icon(id); }
};

// Keeps each accepted notification with its click callback, so a test can imitate a click by
// calling `on_click` on an entry from `shown`, after checking that it is set.
class FakeNotifier : public qo_platform::Notifier {
public:
    struct Shown {
        std::string title;
        std::string body;
        std::function<void()> on_click;
        std::string click_label;
    };
    std::vector<Shown> shown() const;
    // While set, showing fails with this text; reset it to let notifications through again.
    std::optional<std::string> fail_with;

protected:
    Status show_impl(const std::string& title, const std::string& body,
                     std::function<void()> on_click, const std::string& click_label) override;

private:
    mutable std::mutex m_mutex;
    std::vector<Shown> m_shown;
};

// Opens nothing. Links, paths and folders go into one list, so a test can check their order across
// the three kinds.
class FakeOpener : public qo_platform::Opener {
public:
    std::vector<std::string> opened() const;  ///< "url …", "path …", "folder …"
    std::optional<std::string> fail_with;

protected:
    Status open_url_impl(const std::string& url) override;
    Status open_path_impl(const std::filesystem::path& path) override;
    Status show_in_folder_impl(const std::filesystem::path& path) override;

private:
    // The common end of the three open calls: it applies `fail_with` and takes the lock, so they
    // need only build the text.
    Status record(std::string what);
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;
};

// Remembers only the last text that was set, without touching the real clipboard.
class FakeClipboard : public qo_platform::Clipboard {
public:
    // Unset until a text has been accepted, which tells an untouched clipboard from one holding an
    // empty text. A refused call leaves the former text in place.
    std::optional<std::string> text() const;
    std::optional<std::string> fail_with;

protected:
    Status set_text_impl(const std::string& text) override;

private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_text;
};

/// Entries by name, with the executable each starts; records every call in order.
class FakeAutostart : public qo_platform::Autostart {
public:
    // A test may fill this beforehand to start with an entry already enabled.
    std::map<std::string, std::filesystem::path> entries;
    std::vector<std::string> calls;  ///< "enable NAME", "disable NAME"
    // Makes enabling and disabling fail without changing `entries`; `is_enabled` still answers
    // from the map.
    std::optional<std::string> fail_with;

protected:
    Status enable_impl(const std::string& name, const std::filesystem::path& exe) override;
    Status disable_impl(const std::string& name) override;
    bool is_enabled_impl(const std::string& name) const override {
        return entries.count(name) != 0;
    }
};

/// The entries installed, last one last.
class FakeAppEntry : public qo_platform::AppEntry {
public:
    std::vector<qo_platform::AppEntrySpec> installed;
    std::optional<std::string> fail_with;

protected:
    Status install_impl(const qo_platform::AppEntrySpec& spec) override {
        // A refused entry is not added, so `installed` holds only those that succeeded. Installing
        // the same id twice gives two elements.
        if (fail_with) return qo_core::Err{*fail_with};
        installed.push_back(spec);
        return {};
    }
};

// Notes the origin under the file's path and never touches the file, so the file need not exist.
class FakeZoneMarker : public qo_platform::ZoneMarker {
public:
    // Keyed by the path as written, so `a/b` and `a/./b` are two entries; marking the same path
    // again replaces its origin.
    std::map<std::filesystem::path, std::string> marks;
    std::optional<std::string> fail_with;

protected:
    Status mark_impl(const std::filesystem::path& file, const std::string& origin) override;
};

// Answers with whatever the test sets; left unset, it reports no preferred language.
class FakeLocale : public qo_platform::Locale {
public:
    std::optional<std::string> language;

protected:
    std::optional<std::string> preferred_language_impl() const override { return language; }
};

/// Base folders fixed by the test; unset ones can't be resolved.
class FakePaths : public qo_platform::Paths {
public:
    // Each is answered on its own, so a test can leave out a single folder and keep the others.
    std::optional<std::filesystem::path> data, cache, state, exe;

protected:
    std::optional<std::filesystem::path> data_home_impl() const override { return data; }
    std::optional<std::filesystem::path> cache_home_impl() const override { return cache; }
    std::optional<std::filesystem::path> state_home_impl() const override { return state; }
    std::optional<std::filesystem::path> executable_impl() const override { return exe; }
};

}  // namespace qo_platform_fake
