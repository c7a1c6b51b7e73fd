// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qo_platform/app_entry.h"
#include "qo_platform/autostart.h"
#include "qo_platform/clipboard.h"
#include "qo_platform/dispatch.h"
#include "qo_platform/locale.h"
#include "qo_platform/notifier.h"
#include "qo_platform/opener.h"
#include "qo_platform/paths.h"
#include "qo_platform/secret_store.h"
#include "qo_platform/tray_host.h"
#include "qo_platform/web_host.h"
#include "qo_platform/zone_marker.h"

namespace qo_platform_linux {

/// The desktop services on Linux: GTK, WebKitGTK, a StatusNotifierItem, libnotify and the XDG
/// folders. Made once on the main thread; lives until the process ends.
class LinuxPlatform {
public:
    virtual ~LinuxPlatform() = default;
    virtual qo_platform::WebHost& web_host() = 0;
    virtual qo_platform::TrayHost& tray_host() = 0;
    virtual qo_platform::Notifier& notifier() = 0;
    virtual qo_platform::Opener& opener() = 0;
    virtual qo_platform::Clipboard& clipboard() = 0;
    virtual qo_platform::Autostart& autostart() = 0;
    virtual qo_platform::ZoneMarker& zone_marker() = 0;
    virtual qo_platform::Locale& locale() = 0;
    virtual qo_platform::Paths& paths() = 0;
    virtual qo_platform::Dispatcher& dispatcher() = 0;
    virtual qo_platform::CredentialStore& credentials() = 0;
    virtual qo_platform::AppEntry& app_entry() = 0;
};

/// Where the backings' warnings go (a missing tray host, notification service or keyring);
/// standard error until set. Set once, before the platform is made.
void set_warning_sink(std::function<void(const std::string&)> sink);

/// Lets a WebDriver session (WebKitWebDriver starting the program with its test option) drive
/// the popover's page. Call before the platform is made; a normal start never calls it.
void allow_page_automation();

/// Measurement only: loads the page's process extensions of `folder`, through which
/// `WebHost::run_probe` runs its probes in the page. Call before the platform is made.
void allow_page_probes(const std::string& folder);

/// Makes the platform; `app_name` names the notifications, `app_id` the desktop entry they
/// point to (the single-instance identifier).
std::unique_ptr<LinuxPlatform> make_linux_platform(const std::string& app_name,
                                                   const std::string& app_id);

/// The base folders from XDG_DATA_HOME, XDG_CACHE_HOME and XDG_STATE_HOME, else under HOME.
std::unique_ptr<qo_platform::Paths> make_xdg_paths();
/// Start-at-login entries as XDG autostart files in `folder` (default
/// $XDG_CONFIG_HOME/autostart).
std::unique_ptr<qo_platform::Autostart> make_xdg_autostart(
    std::optional<std::filesystem::path> folder = std::nullopt);
/// The file name of an entry: the name lower-cased, blanks as "-", with ".desktop".
std::string autostart_file_name(const std::string& name);
/// The application's entry as "applications/{id}.desktop" and its icon as
/// "icons/hicolor/{n}x{n}/apps/{id}.png" in `data_home` (default $XDG_DATA_HOME).
std::unique_ptr<qo_platform::AppEntry> make_xdg_app_entry(
    std::optional<std::filesystem::path> data_home = std::nullopt);

/// The language tag of the locale variables: LANGUAGE (its first entry), LC_ALL, LC_MESSAGES,
/// LANG in that order; the codeset and modifier dropped ("pl_PL.UTF-8" gives "pl-PL"); none
/// for "C", "POSIX" or nothing set.
std::optional<std::string> language_tag_from_env(const char* language, const char* lc_all,
                                                 const char* lc_messages, const char* lang);

std::unique_ptr<qo_platform::ZoneMarker> make_xattr_zone_marker();
/// Credentials in the Secret Service; a missing keyring fails each call and warns once.
std::unique_ptr<qo_platform::CredentialStore> make_libsecret_store();
std::unique_ptr<qo_platform::Locale> make_env_locale();
/// Links and files in the desktop's default programs (GIO), which start without the script
/// engine options of the page's process.
std::unique_ptr<qo_platform::Opener> make_gio_opener();

}  // namespace qo_platform_linux
