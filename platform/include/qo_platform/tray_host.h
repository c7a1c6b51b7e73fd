// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qo_platform/status.h"
#include "qo_platform/web_host.h"

namespace qo_platform {

/// A picture in straight-alpha RGBA, rows top to bottom.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

struct MenuItem {
    std::string id;
    std::string label;
    bool enabled = true;
};

/// A menu of plain items.
struct Menu {
    std::vector<MenuItem> items;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };

/// A mouse event on the icon. Hosts that only learn of activations report a left release.
struct TrayClick {
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
    bool double_click = false;
    /// Where, when the host says: in the screen's pixels or in the host's logical ones.
    std::optional<PointI> position;
};

/// One icon in the notification area.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;

    Status set_icon(const RgbaImage& image) { return set_icon_impl(image); }
    Status set_tooltip(const std::string& text) { return set_tooltip_impl(text); }
    Status set_menu(const Menu& menu) { return set_menu_impl(menu); }
    /// The icon's rectangle on the screen, in the unit of the host's clicks; none when the host
    /// does not say.
    std::optional<RectI> rect() const { return rect_impl(); }

protected:
    virtual Status set_icon_impl(const RgbaImage& image) = 0;
    virtual Status set_tooltip_impl(const std::string& text) = 0;
    virtual Status set_menu_impl(const Menu& menu) = 0;
    virtual std::optional<RectI> rect_impl() const = 0;
};

/// What an icon starts with, and where its events go (called on the desktop thread).
struct TrayIconSpec {
    std::string id;
    std::string title;
    RgbaImage icon;
    std::string tooltip;
    Menu menu;
    std::function<void(const std::string& item_id)> on_menu;
    std::function<void(const TrayClick& click)> on_click;
    /// Told once whether a notification-area host shows the icon, then on every change.
    std::function<void(bool hosted)> on_host;
};

/// Makes tray icons. A missing notification-area host is no failure: the icon waits for one.
class TrayHost {
public:
    virtual ~TrayHost() = default;

    Result<TrayIcon*> create(TrayIconSpec spec) { return create_impl(std::move(spec)); }
    /// The icon with the id, or none.
    TrayIcon* find(const std::string& id) { return find_impl(id); }

protected:
    virtual Result<TrayIcon*> create_impl(TrayIconSpec spec) = 0;
    virtual TrayIcon* find_impl(const std::string& id) = 0;
};

}  // namespace qo_platform
