// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>

#include "qo_core/base/clock.h"

namespace qo_test {

/// A clock that stands still until a test moves it.
class FixedClock final : public qo_core::Clock {
public:
    explicit FixedClock(std::chrono::system_clock::time_point at)
        : m_now(at.time_since_epoch().count()) {}

    std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::time_point(
            std::chrono::system_clock::duration(m_now.load()));
    }
    void set(std::chrono::system_clock::time_point at) { m_now = at.time_since_epoch().count(); }
    // One atomic addition, so advances from several threads all count; a negative duration moves
    // the clock back.
    void advance(std::chrono::system_clock::duration d) { m_now += d.count(); }

private:
    // The time as a plain tick count, so that one thread can move the clock while others read it.
    std::atomic<std::chrono::system_clock::rep> m_now;
};

}  // namespace qo_test
