// SPDX-License-Identifier: MIT
// Server reads of the editing forms that run together and end at the first failure.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qo_tray_lib::form_reads {

/// Reads started together. `wait` ends when all have finished, or as soon as one of them is
/// found finished with a failure (looking at them in the order they were started); the reads
/// still running are then dropped: they see `dropped` set and store nothing in any cache. The
/// destructor waits for them, so what they write to stays alive.
template <class E>
class Together {
public:
    Together() = default;
    Together(const Together&) = delete;
    Together& operator=(const Together&) = delete;
    ~Together() {
        m_state->dropped = true;
        for (auto& f : m_reads) f.wait();
    }

    /// Starts `read(dropped)`, which answers its failure or none.
    template <class Read>
    void start(Read read) {
        std::size_t index = 0;
        {
            std::lock_guard lock(m_state->mutex);
            index = m_state->failures.size();
            m_state->failures.emplace_back();
            m_state->done.push_back(false);
        }
        m_reads.push_back(std::async(std::launch::async, [state = m_state, index, read]() mutable {
            std::optional<E> failure = read(state->dropped);
            std::lock_guard lock(state->mutex);
            state->failures[index] = std::move(failure);
            state->done[index] = true;
            state->cv.notify_all();
        }));
    }

    /// The first failure found, or none when every read succeeded.
    std::optional<E> wait() {
        std::unique_lock lock(m_state->mutex);
        for (;;) {
            bool all = true;
            for (std::size_t i = 0; i < m_state->done.size(); ++i) {
                if (!m_state->done[i]) {
                    all = false;
                } else if (m_state->failures[i]) {
                    m_state->dropped = true;
                    return m_state->failures[i];
                }
            }
            if (all) return std::nullopt;
            m_state->cv.wait(lock);
        }
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<std::optional<E>> failures;
        std::vector<bool> done;
        std::atomic<bool> dropped{false};
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::vector<std::future<void>> m_reads;
};

}  // namespace qo_tray_lib::form_reads
