// SPDX-License-Identifier: MIT
#include "qo_core/calendar/my_time_settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "qo_core/json/record.h"

namespace qo_core::json {

namespace {

// Reads stored reminder settings from JSON and turns them into a clean schedule of at most four
// times. read_stored_settings takes the times as plain text, without judging them.
// normalize_reminder_times then parses, sorts and deduplicates them, together with the single `at`
// value, and writes them back as "HH:MM".
constexpr std::string_view k_stored_settings_keys[] = {"on", "times", "at"};
const StructInfo k_stored_settings_info{"StoredSettings", k_stored_settings_keys, 0, 0, false};

}  // namespace

Status read_stored_settings(Reader& r, records::StoredSettings& out) {
    return read_struct(r, k_stored_settings_info, [&](std::size_t i) -> Status {
        // The case numbers are positions in k_stored_settings_keys, so the two must change
        // together.
        switch (i) {
            case 0:
                return read_bool(r, out.on);
            case 1:
                return read_list(r, out.times, read_text);
            default:
                return read_optional(r, out.at, read_text);
        }
    });
}

}  // namespace qo_core::json

namespace qo_core::records {

namespace {

/// A time of day: one or two digits each, white space before each number, nothing after.
std::optional<int> parse_time_of_day(std::string_view s) {
    std::size_t i = 0;
    auto number = [&](int& out) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
        std::size_t start = i;
        out = 0;
        // At most two digits are taken. In "123:00" the number ends after "12", and the "3" then
        // fails the colon check.
        while (i < s.size() && i - start < 2 && std::isdigit(static_cast<unsigned char>(s[i]))) {
            out = out * 10 + (s[i] - '0');
            ++i;
        }
        return i > start;
    };
    int h = 0;
    int m = 0;
    if (!number(h)) return std::nullopt;
    if (i >= s.size() || s[i] != ':') return std::nullopt;
    ++i;
    if (!number(m)) return std::nullopt;
    // Anything left after the minutes, even a space, rejects the text.
    if (i != s.size() || h > 23 || m > 59) return std::nullopt;
    return h * 60 + m;
}

}  // namespace

ReminderSettings default_reminder_schedule() {
    return ReminderSettings{true, {"16:30"}};
}

// The fixed two-digit form matters, because the reminder check accepts exactly five characters.
// "9:5" parses to 545 minutes and comes out as "09:05".
std::vector<std::string> format_times_hhmm(const std::vector<int>& minutes) {
    std::vector<std::string> out;
    out.reserve(minutes.size());
    for (int m : minutes) out.push_back(fmt::format("{:02}:{:02}", m / 60, m % 60));
    return out;
}

// Unreadable times are dropped without an error.
ReminderSettings normalize_reminder_times(const StoredSettings& stored) {
    std::vector<int> parsed;
    for (const auto& t : stored.times) {
        if (auto m = parse_time_of_day(t)) parsed.push_back(*m);
    }
    if (stored.at) {
        if (auto m = parse_time_of_day(*stored.at)) parsed.push_back(*m);
    }
    std::sort(parsed.begin(), parsed.end());
    // std::unique removes neighbours only, so the sort has to come first. It also means the cut
    // below keeps the four earliest times.
    parsed.erase(std::unique(parsed.begin(), parsed.end()), parsed.end());
    if (parsed.size() > 4) parsed.resize(4);
    ReminderSettings out;
    out.on = stored.on;
    // An empty result falls back to the default time, while `on` keeps its stored value.
    out.times = parsed.empty() ? default_reminder_schedule().times : format_times_hhmm(parsed);
    return out;
}

}  // namespace qo_core::records
