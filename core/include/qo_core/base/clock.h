// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

namespace qo_core {

/// Where time comes from; tests inject a clock they can move.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
};

/// The system's real-time clock.
class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::now();
    }
};

}  // namespace qo_core
