// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <string>

#include "qo_core/json/json.h"
#include "qo_core/store/store.h"

namespace qo_tray_lib::ui_state {

/// The page's own local store, kept whole: keys in ascending order, values as given.
using UiState = qo_core::json::Value;

/// Reads "ui-tray.json" from the shared folder; anything unreadable gives an empty object.
UiState load_ui_state_file(const std::filesystem::path& shared_dir);

/// Writes the object compactly to a temporary file and renames it over "ui-tray.json"; a
/// failed write removes the temporary file.
qo_core::store::FsStatus save_ui_state_file(const std::filesystem::path& shared_dir,
                                            const UiState& state);

}  // namespace qo_tray_lib::ui_state
