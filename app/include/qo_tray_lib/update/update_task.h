// SPDX-License-Identifier: MIT
// The update task: asks the update service for a newer package, downloads and verifies it,
// reports the update status and installs on the user's request.
// May use base, state, shell, view, editing and sync.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qo_core/base/result.h"
#include "qo_core/redmine/http_transport.h"
#include "qo_core/update/minisign.h"
#include "qo_platform/status.h"
#include "qo_tray_lib/base/definition.h"
#include "qo_tray_lib/state/app.h"
#include "qo_tray_lib/sync/background_task.h"

namespace qo_tray_lib::update {

inline constexpr const char* log_target = "qo_tray_lib::update";

/// The largest answer of the service to a check, in bytes.
inline constexpr std::uint64_t offer_limit = 64 * 1024;

/// The address `path` under the service's base address (https, the path "/" alone, no user,
/// query or fragment); none for any other base.
std::optional<std::string> service_url(std::string_view base, std::string_view path);

/// What the service offers: {"version": text, "url": https address of the package, "signature":
/// the minisign signature file in standard Base64}.
struct Offer {
    std::string version;
    std::string url;
    std::string signature;
};

/// The offer in an answer body; an error text when it is not one.
qo_core::Result<Offer, std::string> read_offer(std::string_view body);

/// A downloaded package whose signature verified.
struct Package {
    std::string version;
    std::string file_name;  ///< the last path segment of its address
    std::string bytes;
};

/// How the task reaches the service and the platform's installer.
struct TaskEnv {
    std::string base_url;
    std::string public_key;  ///< the minisign public-key file in standard Base64
    definition::SemVer running;
    std::string target;  ///< the platform in the check's address, e.g. "linux-x86_64"
    std::shared_ptr<qo_core::http_transport::HttpTransport> transport;
    std::uint64_t package_limit = 128ull * 1024 * 1024;  ///< the largest package downloaded
    /// Installs a verified package quietly; unset where this platform has no installer.
    std::function<qo_platform::Status(const Package&)> install;
    /// Starts the program anew after an installation.
    std::function<void()> restart;
    std::chrono::nanoseconds check_interval = std::chrono::hours(6);
    std::chrono::nanoseconds failed_interval = std::chrono::hours(1);
    /// How soon an installation the user asked for is tried again while the popover shows.
    std::chrono::nanoseconds install_retry = std::chrono::seconds(5);
};

/// The application's environment: the build's key, the running version, the process's
/// transport and no installer (none exists for Linux).
TaskEnv app_task_env(const app::App& app, std::string base_url);

/// Why the task can offer no updates (no installer, no usable address or key), or none.
std::optional<std::string> why_off(const TaskEnv& env);

/// The address the task checks: "update/{target}/{running version}" under the base address.
std::optional<std::string> check_url(const TaskEnv& env);

/// One check: none when the service offers nothing newer than the running version (204, or an
/// offer of the same or an older version); the package when it downloaded and its signature,
/// whose trusted comment must name the file and the version, verified; else the failure.
qo_core::Result<std::optional<Package>, std::string> check_once(
    const TaskEnv& env, const qo_core::minisign::PublicKey& key);

/// The task's loop until `keep_going` answers false or the program restarts. Reports off and
/// returns at once when `why_off` gives a reason.
void run_update_task(app::App& app, const TaskEnv& env, const std::function<bool()>& keep_going);

/// The update task on its own thread from construction. Destruction stops it, cancelling a
/// check or download under way, and joins its thread.
class UpdateTask {
public:
    UpdateTask(app::App& app, TaskEnv env);

private:
    sync::BackgroundTask m_task;
};

}  // namespace qo_tray_lib::update
