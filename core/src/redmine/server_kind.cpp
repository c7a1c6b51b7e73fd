// SPDX-License-Identifier: MIT
#include "qo_core/redmine/server_kind.h"

#include <atomic>

namespace qo_core::server_kind {

namespace {
// Holds one process-wide flag, Easy8 until set_server_kind says otherwise; relaxed order suffices
// because the flag guards no other data.
std::atomic<bool> g_is_redmine{false};
}

void set_server_kind(bool is_redmine) {
    g_is_redmine.store(is_redmine, std::memory_order_relaxed);
}

bool server_is_redmine() {
    return g_is_redmine.load(std::memory_order_relaxed);
}

std::string_view server_name() {
    return server_is_redmine() ? "Redmine" : "Easy8";
}

}  // namespace qo_core::server_kind
