// SPDX-License-Identifier: MIT
#include "qo_core/store/write_gate.h"

#include <condition_variable>
#include <mutex>

namespace qo_core::store {

namespace {

// Lets a caller stop new writes and wait for running ones to end. Each WriteInProgress counts
// itself in and out under the mutex, and its constructor blocks while the gate is held.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    int writing = 0;
    bool held = false;
};

Gate& gate() {
    static Gate* g = new Gate;  // never destroyed: writers may still wait on it at exit
    return *g;
}

}  // namespace

WriteInProgress::WriteInProgress() {
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    g.cv.wait(lock, [&] { return !g.held; });
    ++g.writing;
}

WriteInProgress::~WriteInProgress() {
    Gate& g = gate();
    {
        std::lock_guard lock(g.mutex);
        --g.writing;
    }
    g.cv.notify_all();
}

bool hold_writes(std::chrono::steady_clock::time_point deadline) {
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    // Stays set even when the deadline passes and false is returned, so later writers still block.
    g.held = true;
    return g.cv.wait_until(lock, deadline, [&] { return g.writing == 0; });
}

}  // namespace qo_core::store
