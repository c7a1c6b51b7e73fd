// SPDX-License-Identifier: MIT
#include "qo_core/base/time_text.h"

#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

namespace qo_core::time_text {

namespace {

using namespace std::chrono;

bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

// v in decimal, zero-padded to `width` characters with a minus sign counted among them, as
// "{:0N}" formats it.
void append_padded(std::string& out, long long v, int width) {
    if (v < 0) {
        out.push_back('-');
        --width;
    }
    const unsigned long long magnitude =
        v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    char digits[24];
    const auto n = std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits;
    if (n < width) out.append(static_cast<std::size_t>(width - n), '0');
    out.append(digits, static_cast<std::size_t>(n));
}

void append_date(std::string& out, date::year_month_day d) {
    append_padded(out, static_cast<int>(d.year()), 4);
    out.push_back('-');
    append_padded(out, static_cast<unsigned>(d.month()), 2);
    out.push_back('-');
    append_padded(out, static_cast<unsigned>(d.day()), 2);
}

}  // namespace

std::optional<date::year_month_day> parse_date(std::string_view s) {
    int y = 0, m = 0, d = 0;
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    if (!digits(s, 0, 4, y) || !digits(s, 5, 2, m) || !digits(s, 8, 2, d)) return std::nullopt;
    date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(m)},
                             date::day{static_cast<unsigned>(d)}};
    if (!ymd.ok()) return std::nullopt;
    return ymd;
}

std::string format_date(date::year_month_day d) {
    std::string out;
    append_date(out, d);
    return out;
}

std::optional<OffsetTime> parse_rfc3339(std::string_view s) {
    if (s.size() < 20) return std::nullopt;
    auto day = parse_date(s.substr(0, 10));
    if (!day) return std::nullopt;
    if (s[10] != 'T' && s[10] != 't') return std::nullopt;
    int hh = 0, mm = 0, ss = 0;
    if (!digits(s, 11, 2, hh) || s[13] != ':' || !digits(s, 14, 2, mm) || s[16] != ':' ||
        !digits(s, 17, 2, ss)) {
        return std::nullopt;
    }
    if (hh > 23 || mm > 59 || ss > 60) return std::nullopt;
    std::size_t at = 19;
    long long nanos = 0;
    if (at < s.size() && s[at] == '.') {
        ++at;
        std::size_t start = at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            if (at - start < 9) nanos = nanos * 10 + (s[at] - '0');
            ++at;
        }
        std::size_t n = at - start;
        if (n == 0) return std::nullopt;
        for (std::size_t i = n; i < 9; ++i) nanos *= 10;
    }
    if (at >= s.size()) return std::nullopt;
    minutes offset{0};
    if (s[at] == 'Z' || s[at] == 'z') {
        ++at;
    } else if (s[at] == '+' || s[at] == '-') {
        int oh = 0, om = 0;
        if (!digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' ||
            !digits(s, at + 4, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        offset = hours{oh} + minutes{om};
        if (s[at] == '-') offset = -offset;
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != s.size()) return std::nullopt;
    auto local = date::local_days{*day} + hours{hh} + minutes{mm} + seconds{ss} + nanoseconds{nanos};
    OffsetTime t;
    t.utc = SysNanos{local.time_since_epoch() - offset};
    t.offset = offset;
    return t;
}

std::string format_rfc3339(const OffsetTime& t, ZeroOffset zero) {
    auto local = t.local();
    auto day = floor<date::days>(local);
    date::year_month_day ymd{day};
    date::hh_mm_ss<nanoseconds> tod{local - day};
    std::string out;
    out.reserve(35);
    append_date(out, ymd);
    out.push_back('T');
    append_padded(out, tod.hours().count(), 2);
    out.push_back(':');
    append_padded(out, tod.minutes().count(), 2);
    out.push_back(':');
    append_padded(out, tod.seconds().count(), 2);
    long long ns = tod.subseconds().count();
    if (ns != 0) {
        out.push_back('.');
        if (ns % 1000000 == 0) {
            append_padded(out, ns / 1000000, 3);
        } else if (ns % 1000 == 0) {
            append_padded(out, ns / 1000, 6);
        } else {
            append_padded(out, ns, 9);
        }
    }
    if (t.offset.count() == 0) {
        out += zero == ZeroOffset::Z ? "Z" : "+00:00";
    } else {
        long long m = t.offset.count();
        out.push_back(m < 0 ? '-' : '+');
        if (m < 0) m = -m;
        append_padded(out, m / 60, 2);
        out.push_back(':');
        append_padded(out, m % 60, 2);
    }
    return out;
}

std::string format_utc_seconds(SysSeconds t) {
    return format_rfc3339(OffsetTime{SysNanos{t.time_since_epoch()}, minutes{0}});
}

OffsetTime in_zone(SysNanos t, const date::time_zone* zone) {
    auto info = zone->get_info(floor<seconds>(t));
    return OffsetTime{t, duration_cast<minutes>(info.offset)};
}

OffsetTime local_now_seconds(system_clock::time_point now, const date::time_zone* zone) {
    auto cut = floor<seconds>(now);
    return in_zone(SysNanos{cut.time_since_epoch()}, zone);
}

const date::time_zone* local_zone() {
    try {
        if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
            std::string_view name = tz;
            if (name.front() == ':') name.remove_prefix(1);
            return date::locate_zone(name);
        }
        return date::current_zone();
    } catch (const std::exception&) {
        return date::locate_zone("UTC");
    }
}

json::Status read_date(json::Reader& r, date::year_month_day& out) {
    std::string text;
    QO_TRY(json::read_text(r, text));
    auto d = parse_date(text);
    if (!d) {
        return Err{r.data_error(fmt::format("invalid value: string {}, expected a date in the form YYYY-MM-DD",
                                            json::to_compact(json::Value(text))))};
    }
    out = *d;
    return {};
}

json::Status read_offset_time(json::Reader& r, OffsetTime& out) {
    std::string text;
    QO_TRY(json::read_text(r, text));
    auto t = parse_rfc3339(text);
    if (!t) {
        return Err{r.data_error(fmt::format("invalid value: string {}, expected an RFC 3339 date and time",
                                            json::to_compact(json::Value(text))))};
    }
    out = *t;
    return {};
}

}  // namespace qo_core::time_text
