// SPDX-License-Identifier: MIT
#include "qo_tray_lib/state/form_caches.h"

namespace qo_tray_lib::form_caches {

// Decides how long stored form data stays usable and empties the caches, holding one cache mutex
// at a time; a moment stored in the future counts as fresh.
bool is_fresh(Moment stored, Moment now) {
    if (now <= stored) return true;
    // The cast drops fractions, so 599.9 seconds is still fresh and 600 is not.
    return std::chrono::duration_cast<std::chrono::seconds>(now - stored).count() <= 599;
}

void create_caches_clear(CreateCaches& caches) {
    {
        std::lock_guard lock(caches.trackers_mutex);
        caches.trackers.reset();
    }
    {
        std::lock_guard lock(caches.projects_mutex);
        caches.projects.reset();
    }
    std::lock_guard lock(caches.details_mutex);
    caches.details.clear();
}

void options_caches_clear(MemberCache& members, qo_core::logins::LoginState& logins) {
    {
        std::lock_guard lock(members.mutex);
        members.entries.clear();
    }
    qo_core::logins::clear_logins_cache(logins);
}

}  // namespace qo_tray_lib::form_caches
