// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

namespace qo_tray_lib::state {

/// The connection state the page shows.
struct SyncState {
    enum class Kind {
        needsKey,         // "needsKey"
        syncing,          // "syncing"
        ok,               // "ok", with `at`
        offline,          // "offline", with `updated`
        keyRejected,      // "keyRejected"
        roleUnavailable,  // "roleUnavailable"
    };
    Kind kind = Kind::needsKey;
    std::string at;                      ///< `ok`
    std::optional<std::string> updated;  ///< `offline`
    bool operator==(const SyncState&) const = default;
};

}  // namespace qo_tray_lib::state
