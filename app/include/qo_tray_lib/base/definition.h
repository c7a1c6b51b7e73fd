// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qo_platform/web_host.h"

namespace qo_tray_lib::definition {

/// A version as major, minor and patch; compares numerically.
struct SemVer {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    auto operator<=>(const SemVer&) const = default;
};

/// Parses "0.140.1"; none for anything else (pre-release and build parts included).
std::optional<SemVer> parse_version(std::string_view text);

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct WindowDefinition {
    std::string label;
    std::string page;
    std::string title;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool visible = false;
    bool resizable = false;
    bool decorations = false;
    bool transparent = true;
    bool always_on_top = true;
    bool skip_taskbar = true;
    bool focus = true;
    bool drag_drop_to_app = true;
};

/// The settings of the shell's updater service, the one service with settings in the
/// definition. No switch that would accept an insecure transport or a wrong certificate.
struct UpdaterSettings {
    /// The minisign public-key file in standard Base64 (152 characters) that every package
    /// must be signed with; empty when the build gave none.
    std::string public_key;
    std::string windows_install_mode = "quiet";  ///< the installer shows no window, asks nothing
};

/// The built-in application definition: fixed by the build, never changed at run time.
struct AppDefinition {
    std::string product_name;
    std::string version;
    std::string identifier;
    PackageInfo package;
    WindowDefinition window;
    std::string content_security_policy;
    UpdaterSettings updater;
};

/// Builds the definition from the constants of the build.
AppDefinition build_app_definition();

/// The policy sent with a document of the page: the definition's policy with the script hashes
/// added to the script sources (beside 'self', which loads the script files).
std::string served_policy(std::string_view policy);
/// The same policy for the page on the loopback test host, with 'self' added to the connect
/// sources: there the page calls its commands over its own origin.
std::string loopback_served_policy(std::string_view policy);

/// The page's file at an absolute path, decompressed, with its media type; none when unknown
/// or when the stored bytes do not decode to their recorded size.
std::optional<qo_platform::Asset> find_asset(std::string_view path);

/// The shell commands the page may call, sorted: event listen/unlisten, the version query and
/// the window drag and maximise toggle.
const std::array<std::string_view, 5>& allowed_shell_commands();

/// The gate of shell commands: none when `key` is admitted for the caller, else the refusal
/// "Command {key} not allowed by ACL". Only window `main` showing the page gets any.
std::optional<std::string> shell_command_refusal(std::string_view key,
                                                 const qo_platform::CallOrigin& origin);

}  // namespace qo_tray_lib::definition
