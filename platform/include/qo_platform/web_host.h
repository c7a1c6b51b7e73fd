// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qo_platform/status.h"

namespace qo_platform {

/// A point or size in physical pixels.
struct PointI {
    std::int32_t x = 0;
    std::int32_t y = 0;
};
struct PointF {
    double x = 0;
    double y = 0;
};
struct SizeU {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct RectI {
    PointI position;
    SizeU size;
};

/// One monitor, all values physical: its bounds, its work area and its scale factor.
struct Monitor {
    RectI bounds;
    RectI work_area;
    double scale = 1.0;
};

/// What happened to a window.
enum class WindowEventKind {
    Moved,
    FocusGained,
    FocusLost,
    DragEnter,  ///< files begin to hover over the window
    DragOver,
    Dropped,  ///< files dropped; `paths` holds them
    Pasted,   ///< files pasted from the clipboard; `paths` holds them, each a regular file
    DragLeave,
    ThemeChanged,  ///< the system colour theme changed
    Resized,
    CloseRequested,
    Destroyed,
    ScaleChanged,
    ChooserOpened,  ///< the page opened a file chooser, which takes the focus
    ChooserClosed,  ///< that chooser closed, chosen or cancelled
};

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::Moved;
    std::vector<std::string> paths;
};

/// The window `main`. Every call runs on the desktop thread; queries answer none on failure.
class Window {
public:
    virtual ~Window() = default;

    void show() { show_impl(); }
    void hide() { hide_impl(); }
    void focus() { focus_impl(); }
    /// Moves the window's outer top-left corner to a physical position.
    void set_position(PointI p) { set_position_impl(p); }
    void set_always_on_top(bool on) { set_always_on_top_impl(on); }

    std::optional<bool> is_visible() const { return is_visible_impl(); }
    std::optional<bool> has_focus() const { return has_focus_impl(); }
    std::optional<PointI> outer_position() const { return outer_position_impl(); }
    std::optional<SizeU> outer_size() const { return outer_size_impl(); }
    std::optional<double> scale_factor() const { return scale_factor_impl(); }

    /// The cursor position, physical; none when unknown.
    std::optional<PointF> cursor_position() const { return cursor_position_impl(); }
    /// The monitor that contains the physical point, without falling back to the nearest.
    std::optional<Monitor> monitor_at(PointI p) const { return monitor_at_impl(p); }
    /// Every monitor in the desktop's order; none when the list can't be read.
    std::optional<std::vector<Monitor>> monitors() const { return monitors_impl(); }

    /// Pastes the clipboard into the page as its engine does, for a paste of files that
    /// nothing takes.
    void paste_as_engine() { paste_as_engine_impl(); }

    /// Replaces the handler of the window's events (called on the desktop thread).
    void set_event_handler(std::function<void(const WindowEvent&)> handler) {
        set_event_handler_impl(std::move(handler));
    }

protected:
    virtual void show_impl() = 0;
    virtual void hide_impl() = 0;
    virtual void focus_impl() = 0;
    virtual void set_position_impl(PointI p) = 0;
    virtual void set_always_on_top_impl(bool on) = 0;
    virtual std::optional<bool> is_visible_impl() const = 0;
    virtual std::optional<bool> has_focus_impl() const = 0;
    virtual std::optional<PointI> outer_position_impl() const = 0;
    virtual std::optional<SizeU> outer_size_impl() const = 0;
    virtual std::optional<double> scale_factor_impl() const = 0;
    virtual std::optional<PointF> cursor_position_impl() const = 0;
    virtual std::optional<Monitor> monitor_at_impl(PointI p) const = 0;
    virtual std::optional<std::vector<Monitor>> monitors_impl() const = 0;
    virtual void paste_as_engine_impl() = 0;
    virtual void set_event_handler_impl(std::function<void(const WindowEvent&)> handler) = 0;
};

/// One file of the embedded page, decoded.
struct Asset {
    std::string mime;
    std::string bytes;
};

/// What the host needs to create the window `main` and serve the page.
struct HostConfig {
    std::string app_id;  ///< single-instance key, reverse-domain form
    std::string title;
    std::string version;        ///< answered to the page's version query
    std::uint32_t width = 420;  ///< logical pixels
    std::uint32_t height = 640;
    std::string start_page = "index.html";
    /// The Content-Security-Policy header sent with every HTML document of the page.
    std::string content_security_policy;
    /// Finds a file of the page by its absolute path ("/index.html"); none when unknown.
    std::function<std::optional<Asset>(std::string_view path)> assets;
    bool developer_tools = false;
};

/// The answer to one call from the page: the reply's JSON text, or the error value's JSON text.
using CommandReply = std::function<void(qo_core::Result<std::string, std::string> answer)>;

/// Handles one application command: its name, the JSON text of its named arguments and the
/// reply to call exactly once, from any thread.
using CommandHandler =
    std::function<void(std::string name, std::string args_json, CommandReply reply)>;

/// The page's calls from the web view, as the gate sees them.
struct CallOrigin {
    std::string window_label;  ///< the window that called
    bool local = false;        ///< true when the window shows the application's own page
};

/// Decides on a shell command ("plugin:…"): none to let it through, else the refusal text.
using ShellCommandGate =
    std::function<std::optional<std::string>(std::string_view key, const CallOrigin& origin)>;

/// The desktop application: single instance, the event loop, the window `main` with the page.
///
/// The page posts the text {"cmd": name, "args": {...}} to the script-message handler `qo`; the
/// reply resolves to the text {"ok": value} or {"err": value}. Events reach the page by a call
/// of `window.__qoEvent(name, payloadJson)`, which the page defines. The handler `qoShell`
/// takes the shell's own requests: "version", "start_dragging", "internal_toggle_maximize".
class WebHost {
public:
    virtual ~WebHost() = default;

    /// Runs the event loop until the application ends; answers the exit code. When another
    /// instance already runs, that one gets `on_second_instance` and this call returns 0.
    /// `on_ready` runs once, on the desktop thread, after the window `main` exists; an error
    /// from it ends the loop with that text reported.
    int run(const HostConfig& config, std::function<Status()> on_ready,
            std::function<void()> on_second_instance) {
        return run_impl(config, std::move(on_ready), std::move(on_second_instance));
    }
    /// Asks the event loop to end with the exit code; safe from any thread.
    void exit(int code) { exit_impl(code); }
    /// The window with the label, or none (before `run` has created it, or any other label).
    Window* window(std::string_view label) { return window_impl(label); }
    /// Sets the handler of application commands (names without "plugin:").
    void set_command_handler(CommandHandler handler) {
        set_command_handler_impl(std::move(handler));
    }
    /// Sets the gate of shell commands; without one every shell command is refused.
    void set_shell_gate(ShellCommandGate gate) { set_shell_gate_impl(std::move(gate)); }
    /// Sends an event with its JSON payload to the page; safe from any thread; failures ignored.
    void emit(std::string_view event, std::string payload_json) {
        emit_impl(event, std::move(payload_json));
    }
    /// Measurement only: called, on the desktop thread, with the name of each event that the
    /// page's receiver has run. Set before `run`; hosts without a page never call it.
    void set_delivery_observer(std::function<void(std::string_view event)> observer) {
        m_delivered = std::move(observer);
    }
    /// Measurement only: runs `body` as the body of an async function in the page and calls
    /// `done`, on the desktop thread, with the JSON text of its value; none when it failed, the
    /// host has no page or the platform was not given its page probes. Safe from any thread.
    void run_probe(std::string body, std::function<void(std::optional<std::string>)> done) {
        run_probe_impl(std::move(body), std::move(done));
    }

protected:
    const std::function<void(std::string_view event)>& delivery_observer() const {
        return m_delivered;
    }

    virtual int run_impl(const HostConfig& config, std::function<Status()> on_ready,
                         std::function<void()> on_second_instance) = 0;
    virtual void exit_impl(int code) = 0;
    virtual Window* window_impl(std::string_view label) = 0;
    virtual void set_command_handler_impl(CommandHandler handler) = 0;
    virtual void set_shell_gate_impl(ShellCommandGate gate) = 0;
    virtual void emit_impl(std::string_view event, std::string payload_json) = 0;
    virtual void run_probe_impl(std::string body,
                                std::function<void(std::optional<std::string>)> done) {
        (void)body;
        done(std::nullopt);
    }

private:
    std::function<void(std::string_view event)> m_delivered;
};

}  // namespace qo_platform
