// SPDX-License-Identifier: MIT
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "qo_platform_linux/linux_platform.h"

namespace qo_platform_linux {

namespace {

// The freedesktop convention for where a downloaded file came from.
constexpr const char* origin_attribute = "user.xdg.origin.url";

// Records the origin on the file itself.
class XattrZoneMarker : public qo_platform::ZoneMarker {
protected:
    qo_platform::Status mark_impl(const std::filesystem::path& file,
                                  const std::string& origin) override {
        // The value goes in by length, without a terminating NUL. Flags of 0 create the attribute
        // or replace one already there. A filesystem that takes no user attributes makes the call
        // fail, and the errno text becomes the error.
        if (setxattr(file.c_str(), origin_attribute, origin.data(), origin.size(), 0) != 0)
            return qo_core::Err{std::string(std::strerror(errno))};
        return {};
    }
};

}  // namespace

std::unique_ptr<qo_platform::ZoneMarker> make_xattr_zone_marker() {
    return std::make_unique<XattrZoneMarker>();
}

}  // namespace qo_platform_linux
