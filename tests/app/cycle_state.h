// SPDX-License-Identifier: MIT
// A refresh cycle's surroundings made of plain values, in a fresh folder.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>

#include "qo_tray_lib/state/store_data.h"
#include "qo_tray_lib/sync/poll_cycle.h"
#include "support/temp_dir.h"

namespace qo_test {

struct CycleState {
    TempDir dir;  ///< store.json in app/, the shared folder in shared/
    std::mutex mutex;
    qo_tray_lib::state::StoreData live = qo_tray_lib::state::store_data_default();
    std::atomic<std::uint64_t> generation{0};
    std::atomic<std::int64_t> last_sync_ms{0};
    qo_tray_lib::poll::GroupCache groups;
    qo_tray_lib::poll::CycleEnv env{
        mutex, live, dir / "app/store.json", dir / "shared", generation, last_sync_ms, groups};

    CycleState() { std::filesystem::create_directories(dir / "shared"); }
    CycleState(const CycleState&) = delete;
    CycleState& operator=(const CycleState&) = delete;

    std::filesystem::path store_path() const { return dir / "app/store.json"; }
};

}  // namespace qo_test
