// SPDX-License-Identifier: MIT
#include "qo_tray_lib/lib.h"

#include <fmt/format.h>

#include "qo_config/app_info.h"

namespace qo_tray_lib::lib {

int run(int, char**) {
    fmt::print("{} {}\n", qo_config::product_name, qo_config::version);
    return 0;
}

}  // namespace qo_tray_lib::lib
