// SPDX-License-Identifier: MIT
// Small helpers shared by the GLib-based backings; included only inside platform/linux.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <exception>
#include <memory>
#include <string>

namespace qo_platform_linux {

/// Sends a warning of a backing to the sink set with `set_warning_sink`.
void platform_warn(const std::string& text);

/// Owns one GObject reference.
template <class T>
struct GObjectDeleter {
    void operator()(T* p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

/// Owns a GError.
struct GErrorDeleter {
    void operator()(GError* e) const {
        if (e) g_error_free(e);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

inline std::string error_text(const GError* e) {
    return e && e->message ? std::string(e->message) : std::string("unknown error");
}

/// Runs a callback body and turns anything thrown into a warning, so that nothing crosses C.
template <class F>
void guarded(const char* where, F&& f) noexcept {
    try {
        f();
    } catch (const std::exception& e) {
        g_warning("%s: %s", where, e.what());
    } catch (...) {
        g_warning("%s: unknown exception", where);
    }
}

}  // namespace qo_platform_linux
