// SPDX-License-Identifier: MIT
#include "qo_platform_linux/glib_util.h"
#include "qo_platform_linux/linux_platform.h"

namespace qo_platform_linux {

namespace {

using Fn = std::function<void()>;

// Runs functions on GLib's default main loop, at once or after a delay. Each queued function is a
// heap copy owned by its source: `run_once` calls it and removes the source, whose destroy notify
// frees it. Exceptions end as warnings in `guarded`.
gboolean run_once(gpointer data) {
    guarded("dispatch", [&] { (*static_cast<Fn*>(data))(); });
    return G_SOURCE_REMOVE;
}

void destroy_fn(gpointer data) {
    delete static_cast<Fn*>(data);
}

class GlibDispatcher : public qo_platform::Dispatcher {
protected:
    void dispatch_impl(Fn fn) override {
        g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new Fn(std::move(fn)), destroy_fn);
    }
    void dispatch_after_impl(std::chrono::milliseconds delay, Fn fn) override {
        g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_once,
                           new Fn(std::move(fn)), destroy_fn);
    }
    void dispatch_and_wait_impl(const Fn& fn) override {
        // On the loop's own thread the function runs directly, as waiting there would block the
        // loop that has to run it.
        if (g_main_context_is_owner(g_main_context_default())) {
            guarded("dispatch", fn);
            return;
        }
        run_and_wait([&fn] { guarded("dispatch", fn); });
    }
};

}  // namespace

std::unique_ptr<qo_platform::Dispatcher> make_glib_dispatcher() {
    return std::make_unique<GlibDispatcher>();
}

}  // namespace qo_platform_linux
