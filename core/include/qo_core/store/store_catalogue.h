// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "qo_core/store/store.h"

namespace qo_core::store_catalogue {

/// The shared folder's name inside the user's data folder.
inline constexpr std::string_view shared_folder_name = "pl.dravolt.zq-shared";
/// The application's own folder (the application identifier), beside the shared folder.
inline constexpr std::string_view app_folder_name = "pl.dravolt.zqtray";

/// Store names of the shared folder.
namespace names {
inline constexpr std::string_view accepted = "accepted";
inline constexpr std::string_view briefing = "briefing";
inline constexpr std::string_view calendar = "calendar";
inline constexpr std::string_view habits = "habits";
inline constexpr std::string_view instance = "instance";
inline constexpr std::string_view logins = "logins";
inline constexpr std::string_view mutes = "mutes";
inline constexpr std::string_view outbox = "outbox";
inline constexpr std::string_view people = "people";
inline constexpr std::string_view proposals = "proposals";
inline constexpr std::string_view reminders = "reminders";
inline constexpr std::string_view replies = "replies";
inline constexpr std::string_view signals = "signals";
inline constexpr std::string_view standing = "standing";
inline constexpr std::string_view plan_learn_tray = "plan_learn.tray";
inline constexpr std::string_view plan_learn_team = "plan_learn.team";
}  // namespace names

/// The stores that belong to one server, removed in this order when the user changes server;
/// every "plan_learn.*" store follows them.
inline constexpr std::array<std::string_view, 14> per_server_stores = {
    "accepted", "briefing", "reminders", "habits",         "mutes",         "people",   "proposals",
    "logins",   "signals",  "away",      "fetch-requests", "fetch-results", "standing", "replies",
};

/// The store access object: the shared folder the operations of a store work in.
struct StoreAccess {
    std::filesystem::path folder;
};

/// The access object of the learned plan model, which also names the application's tag.
struct PlanStoreAccess {
    std::filesystem::path folder;
    std::string tag = "tray";

    std::string store_name() const { return "plan_learn." + tag; }
};

/// Removes the per-server stores, then every "plan_learn.*" store, each with its set-aside copy.
/// A missing folder is success and creates nothing. Stops at the first failure.
store::FsStatus remove_server_stores(const std::filesystem::path& folder);

}  // namespace qo_core::store_catalogue
