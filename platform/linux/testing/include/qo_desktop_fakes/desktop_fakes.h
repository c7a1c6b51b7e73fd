// SPDX-License-Identifier: MIT
// The desktop's own services, small and observable, for the tests and the benchmark of the real
// program: a
// notification-area watcher and host, and a notification server, on a session bus of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qo_desktop_fakes {

/// One `Notify` call as the server received it.
struct Notice {
    std::uint32_t id = 0;
    std::string app_name;
    std::string app_icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;  ///< key, label, key, label, …
    /// String hints as given; other hints in GVariant text form.
    std::map<std::string, std::string> hints;
};

/// Moves the pointer of the X display to (x, y) in its pixels, as a user's hand does before a
/// click; false when the display can't be opened.
bool warp_pointer(const std::string& display, int x, int y);

/// Presses and releases each key in turn on the X display, as a user's typing does, into the
/// window that has the focus; keys are X key names ("Tab", "Return", "a", "7"). False when the
/// display can't be opened or a key is unknown.
bool press_keys(const std::string& display, const std::vector<std::string>& keys);

/// Serves on the bus at `bus_address` from a thread of its own; every call is thread-safe.
class DesktopServices {
public:
    explicit DesktopServices(const std::string& bus_address);
    ~DesktopServices();
    DesktopServices(const DesktopServices&) = delete;
    DesktopServices& operator=(const DesktopServices&) = delete;

    /// What went wrong when connecting or taking a name, or none.
    std::optional<std::string> failure() const;

    /// Owns org.kde.StatusNotifierWatcher, with a host registered; false on failure.
    bool serve_tray_watcher();
    /// Owns org.freedesktop.Notifications; false on failure.
    bool serve_notifications();

    /// Whether a program owns the bus name.
    bool name_has_owner(const std::string& name) const;

    /// The bus names of the items registered with the watcher, in order.
    std::vector<std::string> tray_items() const;
    /// CLOCK_MONOTONIC nanoseconds when the first item registered; none before.
    std::optional<std::int64_t> first_item_registered_ns() const;
    /// Calls `Activate(x, y)` on the item, as a host does on a left click. Answers
    /// CLOCK_MONOTONIC nanoseconds just before the call; none when the call failed.
    std::optional<std::int64_t> activate(const std::string& item, int x, int y);

    /// The labels of the item's menu, read as a host reads them (its `Menu` property, then
    /// `GetLayout` of that menu); empty when the item has none or a call failed.
    std::vector<std::string> tray_menu_labels(const std::string& item) const;

    /// Every `Notify` received, in order.
    std::vector<Notice> notices() const;
    /// Emits `ActionInvoked(id, action)` as the server does when the user clicks a notice.
    bool invoke_action(std::uint32_t id, const std::string& action);

private:
    struct State;
    std::unique_ptr<State> m;
};

}  // namespace qo_desktop_fakes
