// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>

namespace qo_platform {

/// The one road onto the desktop thread: every window, tray and web-view call goes through it.
class Dispatcher {
public:
    virtual ~Dispatcher() = default;

    /// Runs `fn` on the desktop thread, soon; safe to call from any thread.
    void dispatch(std::function<void()> fn) { dispatch_impl(std::move(fn)); }
    /// Runs `fn` on the desktop thread after `delay`.
    void dispatch_after(std::chrono::milliseconds delay, std::function<void()> fn) {
        dispatch_after_impl(delay, std::move(fn));
    }
    /// Runs `fn` on the desktop thread and waits for it; runs it at once on that thread.
    void dispatch_and_wait(const std::function<void()>& fn) { dispatch_and_wait_impl(fn); }

protected:
    virtual void dispatch_impl(std::function<void()> fn) = 0;
    virtual void dispatch_after_impl(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
    virtual void dispatch_and_wait_impl(const std::function<void()>& fn) = 0;
};

}  // namespace qo_platform
