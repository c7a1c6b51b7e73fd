// SPDX-License-Identifier: MIT
#include "qo_tray_lib/base/definition.h"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "qo_config/app_info.h"
#include "qo_config/assets.h"
#include "qo_config/service_settings.h"

namespace qo_tray_lib::definition {

// Describes the application from its build-time configuration and decides what its window may load
// and call. The content policies are put together from a base policy and the script hashes,
// embedded files are looked up by path and unpacked on each call, and shell commands pass only
// from the app's own window. `parse_version` takes exactly three numbers with dots between:
// "1.20.3" gives 1, 20 and 3, while "1.2", "01.2.3" and "1.2.3-beta" give none.
std::optional<SemVer> parse_version(std::string_view text) {
    SemVer v;
    std::uint32_t* parts[] = {&v.major, &v.minor, &v.patch};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (p == end || *p != '.') return std::nullopt;
            ++p;
        }
        // No leading zeros, as semantic versions require.
        if (p != end && *p == '0' && p + 1 != end && p[1] >= '0' && p[1] <= '9')
            return std::nullopt;
        // For an unsigned target `from_chars` accepts neither sign nor blank, and it reports a
        // number above 4294967295 as an error.
        auto r = std::from_chars(p, end, *parts[i]);
        if (r.ec != std::errc() || r.ptr == p) return std::nullopt;
        p = r.ptr;
    }
    if (p != end) return std::nullopt;
    return v;
}

AppDefinition build_app_definition() {
    AppDefinition d;
    d.product_name = qo_config::product_name;
    d.version = qo_config::version;
    d.identifier = qo_config::identifier;
    d.package = {d.product_name,
                 {qo_config::version_major, qo_config::version_minor, qo_config::version_patch},
                 "",
                 "",
                 qo_config::package_name};
    d.window.label = qo_config::window_label;
    d.window.page = qo_config::window_page;
    d.window.title = d.product_name;
    d.window.width = qo_config::window_width;
    d.window.height = qo_config::window_height;
    d.content_security_policy = qo_config::content_security_policy;
    d.updater.public_key = qo_config::update_public_key;
    return d;
}

// Appends a `script-src` rule that allows the page's own origin and the listed hashes:
// "default-src 'none'" with one hash H becomes "default-src 'none'; script-src 'self' H".
std::string served_policy(std::string_view policy) {
    std::string sources = "'self'";
    for (auto h : qo_config::script_hashes()) {
        if (h.empty()) continue;
        sources += ' ';
        sources += h;
    }
    return fmt::format("{}; script-src {}", policy, sources);
}

std::string loopback_served_policy(std::string_view policy) {
    std::string served = served_policy(policy);
    // There the page reaches its commands and events on its own origin.
    constexpr std::string_view connect = "connect-src ";
    // The source goes in right behind the directive's name: "connect-src ipc:" becomes
    // "connect-src 'self' ipc:". A policy without the directive stays as it is.
    if (auto at = served.find(connect); at != std::string::npos) {
        served.insert(at + connect.size(), "'self' ");
    }
    return served;
}

std::optional<qo_platform::Asset> find_asset(std::string_view path) {
    auto table = qo_config::embedded_assets();
    // Halving works only while the embedded table is sorted by path. It yields the first path not
    // below the wanted one, so equality still has to be tested.
    auto it = std::lower_bound(table.begin(), table.end(), path,
                               [](const auto& a, std::string_view p) { return a.path < p; });
    if (it == table.end() || it->path != path) return std::nullopt;
    std::string out(it->raw_size, '\0');
    size_t size = out.size();
    // An empty file has nothing to unpack and is returned with empty content, not as missing.
    if (it->raw_size > 0) {
        auto r = BrotliDecoderDecompress(it->size, it->data, &size,
                                         reinterpret_cast<uint8_t*>(out.data()));
        // `size` goes in as the room in `out` and comes back as the bytes written. Output shorter
        // than the recorded size counts as a failure too.
        if (r != BROTLI_DECODER_RESULT_SUCCESS || size != it->raw_size) return std::nullopt;
    }
    return qo_platform::Asset{std::string(it->mime), std::move(out)};
}

// The names must stay in ascending order, since `shell_command_refusal` searches them by halving.
const std::array<std::string_view, 5>& allowed_shell_commands() {
    static const std::array<std::string_view, 5> keys = {
        "plugin:app|version",           "plugin:event|listen",
        "plugin:event|unlisten",        "plugin:window|internal_toggle_maximize",
        "plugin:window|start_dragging",
    };
    return keys;
}

// None means the call may go ahead. The name must be listed, the origin local and the window the
// app's own; if one of these fails, the same refusal text comes back.
std::optional<std::string> shell_command_refusal(std::string_view key,
                                                 const qo_platform::CallOrigin& origin) {
    const auto& keys = allowed_shell_commands();
    bool listed = std::binary_search(keys.begin(), keys.end(), key);
    if (listed && origin.local && origin.window_label == qo_config::window_label)
        return std::nullopt;
    return fmt::format("Command {} not allowed by ACL", key);
}

}  // namespace qo_tray_lib::definition
