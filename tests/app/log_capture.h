// SPDX-License-Identifier: MIT
// Captures what one log target writes, message text only, one line per record.
#pragma once

#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

#include "qo_tray_lib/base/log.h"

namespace qo_test {

// Hooks a stream sink into a named logger for as long as the object lives, so a test can compare
// `out` or search it with contains(). The stream is declared before the sink that refers to it.
// Copying is ruled out, since a copy's destructor would detach the shared sink.
struct LogCapture {
    std::ostringstream out;
    std::string target;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink =
        std::make_shared<spdlog::sinks::ostream_sink_mt>(out);

    explicit LogCapture(std::string target_ = "qo_tray_lib::app") : target(std::move(target_)) {
        sink->set_pattern("%v");
        qo_tray_lib::log::get(target)->sinks().push_back(sink);
    }
    // Detaches only this sink; the logger would otherwise keep writing to a destroyed stream.
    ~LogCapture() {
        auto& sinks = qo_tray_lib::log::get(target)->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool contains(std::string_view text) const { return out.str().find(text) != std::string::npos; }
};

}  // namespace qo_test
