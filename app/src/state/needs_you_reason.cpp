// SPDX-License-Identifier: MIT
#include "qo_tray_lib/state/needs_you_reason.h"

namespace qo_tray_lib::needs_you {

// Maps a Kind to its fixed text through a switch with no default case; a value that matches none
// of the enumerators drops to the last return and reads "assigned".
std::string_view kind_name(Kind kind) {
    switch (kind) {
        case Kind::Assigned:
            return "assigned";
        case Kind::Mentioned:
            return "mentioned";
        case Kind::Commented:
            return "commented";
        case Kind::Resolved:
            return "resolved";
        case Kind::NeedsReaction:
            return "needsReaction";
        case Kind::EnteredStatus:
            return "enteredStatus";
    }
    return "assigned";
}

}  // namespace qo_tray_lib::needs_you
