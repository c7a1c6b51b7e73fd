// SPDX-License-Identifier: MIT
// Store writes that a quitting program lets finish before it ends.
#pragma once

#include <chrono>

namespace qo_core::store {

/// One store write in progress, for as long as it lives. Once writes are held, a new one waits
/// here for good: the program ends before it starts.
class WriteInProgress {
public:
    WriteInProgress();
    ~WriteInProgress();
    WriteInProgress(const WriteInProgress&) = delete;
    WriteInProgress& operator=(const WriteInProgress&) = delete;
};

/// Holds back every later store write and waits for those in progress to finish, at most until
/// `deadline`; true when none is left.
bool hold_writes(std::chrono::steady_clock::time_point deadline);

}  // namespace qo_core::store
