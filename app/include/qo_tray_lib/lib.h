// SPDX-License-Identifier: MIT
#pragma once

namespace qo_tray_lib::lib {

/// Starts the application and returns the process exit code.
int run(int argc, char** argv);

}  // namespace qo_tray_lib::lib
