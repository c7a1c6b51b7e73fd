// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "qo_core/json/json.h"
#include "qo_core/json/record.h"

namespace qo_core::server_kind {

enum class ServerKind {
    Easy8,    ///< "easy8"
    Redmine,  ///< "redmine"
};

inline constexpr json::Choice<ServerKind> server_kind_choices[] = {
    {"easy8", ServerKind::Easy8},
    {"redmine", ServerKind::Redmine},
};

/// Sets the process-wide kind by which texts name the server. The instance record's code sets
/// it whenever it stores, reads or forgets the server.
void set_server_kind(bool is_redmine);
/// Whether the current server is a plain Redmine; false at start.
bool server_is_redmine();
/// "Redmine" or "Easy8", by the process-wide kind.
std::string_view server_name();

}  // namespace qo_core::server_kind
