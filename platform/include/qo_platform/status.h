// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "qo_core/base/result.h"

namespace qo_platform {

/// Success, or the platform's error text.
using Status = qo_core::Status<std::string>;

template <class T>
using Result = qo_core::Result<T, std::string>;

}  // namespace qo_platform
