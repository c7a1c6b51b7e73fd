// SPDX-License-Identifier: MIT
#include "qo_core/store/store_catalogue.h"

#include <system_error>
#include <vector>

namespace qo_core::store_catalogue {

namespace fs = std::filesystem;

namespace {

// Deletes the stores listed in per_server_stores and those whose files are named
// plan_learn.*.json, each with its set-aside copy. The folder is listed to the end before the
// first removal, so the iterator never walks a folder being changed. A missing folder is success,
// and the first failure leaves the remaining stores in place.
store::FsStatus remove_with_set_aside(const fs::path& folder, std::string_view name) {
    QO_TRY(store::store_remove(folder, name));
    return store::remove_set_aside(folder, name);
}

}  // namespace

store::FsStatus remove_server_stores(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec == std::errc::no_such_file_or_directory) return {};
    if (ec) return Err{store::fs_error_from_errno(ec.value(), folder, "listing")};
    std::vector<std::string> plan_stores;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const std::string file = it->path().filename().string();
        constexpr std::string_view prefix = "plan_learn.", suffix = ".json";
        // The length test stops the two ends from sharing a dot: "plan_learn.json" has 15
        // characters and passes both other tests, but 16 are needed.
        if (file.size() >= prefix.size() + suffix.size() && file.starts_with(prefix) &&
            file.ends_with(suffix)) {
            plan_stores.push_back(file.substr(0, file.size() - suffix.size()));
        }
    }
    if (ec) return Err{store::fs_error_from_errno(ec.value(), folder, "listing")};
    for (std::string_view name : per_server_stores) QO_TRY(remove_with_set_aside(folder, name));
    for (const auto& name : plan_stores) QO_TRY(remove_with_set_aside(folder, name));
    return {};
}

}  // namespace qo_core::store_catalogue
