// SPDX-License-Identifier: MIT
#pragma once

#include "qo_tray_lib/state/app.h"
#include "qo_tray_lib/sync/background_task.h"
#include "qo_tray_lib/sync/poll_cycle.h"
#include "qo_tray_lib/sync/poll_loop.h"

namespace qo_tray_lib::poll {

/// The refresh cycle's surroundings wired to the application state.
CycleEnv app_cycle_env(app::App& app, GroupCache& groups);
/// The loop's hooks wired to the application: its credentials, the shared client, the cycle of
/// `env`, the outbox flush, the notices and the poll wake-up.
LoopHooks app_loop_hooks(app::App& app, CycleEnv& env);

/// The poll loop of the application on its own thread from construction. Destruction stops it:
/// the turn in progress ends without writing back (its requests under way are cancelled), and
/// the thread is joined.
class PollTask {
public:
    explicit PollTask(app::App& app);

private:
    sync::BackgroundTask m_task;
};

}  // namespace qo_tray_lib::poll
