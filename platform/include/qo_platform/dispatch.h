// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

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
    /// Runs `fn` on the desktop thread and waits for it; runs it at once on that thread. Once
    /// the desktop thread's loop has ended (`close`), it returns without running `fn`.
    void dispatch_and_wait(const std::function<void()>& fn) { dispatch_and_wait_impl(fn); }

    /// Says the desktop thread's loop has ended: a `dispatch_and_wait` waiting now or later
    /// returns, and the work it handed over is never run.
    void close() {
        std::lock_guard lock(m_waits->mutex);
        m_waits->closed = true;
        m_waits->changed.notify_all();
    }

protected:
    virtual void dispatch_impl(std::function<void()> fn) = 0;
    virtual void dispatch_after_impl(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
    virtual void dispatch_and_wait_impl(const std::function<void()>& fn) = 0;

    /// Hands `fn` to the desktop thread through `dispatch_impl` and waits until it has run or
    /// the dispatcher is closed; work not begun by then never runs.
    void run_and_wait(const std::function<void()>& fn) {
        struct Call {
            bool begun = false;
            bool done = false;
        };
        auto waits = m_waits;
        auto call = std::make_shared<Call>();
        {
            std::lock_guard lock(waits->mutex);
            if (waits->closed) return;
        }
        dispatch_impl([waits, call, &fn] {
            {
                std::lock_guard lock(waits->mutex);
                if (waits->closed) return;  // its caller may be gone
                call->begun = true;
            }
            struct Done {
                Waits& waits;
                Call& call;
                ~Done() {
                    std::lock_guard lock(waits.mutex);
                    call.done = true;
                    waits.changed.notify_all();
                }
            } done{*waits, *call};
            fn();
        });
        std::unique_lock lock(waits->mutex);
        waits->changed.wait(lock, [&] { return call->done || (waits->closed && !call->begun); });
    }

private:
    struct Waits {
        std::mutex mutex;
        std::condition_variable changed;
        bool closed = false;
    };
    std::shared_ptr<Waits> m_waits = std::make_shared<Waits>();
};

}  // namespace qo_platform
