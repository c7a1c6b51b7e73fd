// SPDX-License-Identifier: MIT
#include "qo_core/base/time_text.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "digit_pairs.h"

namespace qo_core::time_text {

namespace {

using namespace std::chrono;

// Reads and writes dates, RFC 3339 date-times and local date-times. The scanning helpers move one
// shared cursor from field to field and pass the first error up, so their calls must follow the
// order of the text; the public readers then require the cursor to be at the end. Errors are views
// of these constants, which live as long as the program. Instants are held as UTC nanoseconds
// beside an offset in minutes.
constexpr std::string_view k_invalid = "input contains invalid characters";
constexpr std::string_view k_short = "premature end of input";
constexpr std::string_view k_range = "input is out of range";
constexpr std::string_view k_trailing = "trailing input";

/// A cursor over a date or time text; each step tells why the text is none.
class Scan {
public:
    explicit Scan(std::string_view s) : m_s(s) {}
    bool done() const { return m_pos >= m_s.size(); }
    // The null character at the end equals no character the scanners look for, so they may peek
    // without asking for the end first.
    char peek() const { return done() ? '\0' : m_s[m_pos]; }
    void skip() { ++m_pos; }
    void skip_ws() {
        while (!done() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
            ++m_pos;
        }
    }
    /// Exactly `n` digits.
    Result<int, std::string_view> digits(int n) {
        // Too few characters and a wrong character are told apart: for four digits, "202" is
        // premature and "20a6" is invalid.
        int v = 0;
        for (int i = 0; i < n; ++i) {
            if (done()) return Err{k_short};
            if (peek() < '0' || peek() > '9') return Err{k_invalid};
            v = v * 10 + (peek() - '0');
            ++m_pos;
        }
        return v;
    }
    /// The character `c`.
    Status<std::string_view> expect(char c) {
        if (done()) return Err{k_short};
        if (peek() != c) return Err{k_invalid};
        ++m_pos;
        return {};
    }
    /// A '.' and one or more digits as nanoseconds (digits past the ninth are dropped); 0
    /// when no '.' comes.
    Result<long long, std::string_view> fraction() {
        if (peek() != '.') return 0LL;
        skip();
        long long nanos = 0;
        int count = 0;
        while (!done() && peek() >= '0' && peek() <= '9') {
            // Further digits are still consumed, so that the offset behind them is found; the
            // value is cut, not rounded.
            if (count < 9) nanos = nanos * 10 + (peek() - '0');
            ++count;
            skip();
        }
        // A lone "." at the end is premature, while ".Z" is invalid.
        if (count == 0) return Err{done() ? k_short : k_invalid};
        // Scales a short fraction up to nanoseconds: ".5" has one digit, so 5 is multiplied by ten
        // eight times and gives 500000000.
        for (int i = count; i < 9; ++i) nanos *= 10;
        return nanos;
    }
    std::string_view rest() const { return m_s.substr(m_pos); }

private:
    std::string_view m_s;
    std::size_t m_pos = 0;
};

Result<date::year_month_day, std::string_view> scan_date(Scan& s) {
    QO_TRY_ASSIGN(int y, s.digits(4));
    QO_TRY(s.expect('-'));
    QO_TRY_ASSIGN(int m, s.digits(2));
    QO_TRY(s.expect('-'));
    QO_TRY_ASSIGN(int d, s.digits(2));
    date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(m)},
                             date::day{static_cast<unsigned>(d)}};
    // The digits alone don't make a date: "2025-02-29" scans well but is out of range here.
    if (!ymd.ok()) return Err{k_range};
    return ymd;
}

/// "hh:mm:ss" and a fraction, as time since midnight; the second goes up to `max_second`.
Result<nanoseconds, std::string_view> scan_clock(Scan& s, int max_second) {
    QO_TRY_ASSIGN(int hh, s.digits(2));
    QO_TRY(s.expect(':'));
    QO_TRY_ASSIGN(int mm, s.digits(2));
    QO_TRY(s.expect(':'));
    QO_TRY_ASSIGN(int ss, s.digits(2));
    // The range is checked before the fraction is read, so a bad hour is reported ahead of a bad
    // fraction. Hour 24 is refused.
    if (hh > 23 || mm > 59 || ss > max_second) return Err{k_range};
    QO_TRY_ASSIGN(long long nanos, s.fraction());
    return hours{hh} + minutes{mm} + seconds{ss} + nanoseconds{nanos};
}

/// "Z", "z", "UTC" (lenient) or "+hh:mm" / "-hh:mm" (the colon optional when lenient).
Result<minutes, std::string_view> scan_offset(Scan& s, Rfc3339Form form) {
    const bool lenient = form == Rfc3339Form::Lenient;
    if (lenient) s.skip_ws();
    if (s.done()) return Err{k_short};
    const char c = s.peek();
    if (c == 'Z' || c == 'z') {
        s.skip();
        return minutes{0};
    }
    if (lenient && (c == 'U' || c == 'u')) {
        std::string_view r = s.rest();
        // The size is tested first, as it guards the two reads after it; a cut-off "UT" therefore
        // counts as invalid, not premature.
        if (r.size() < 3 || (r[1] != 't' && r[1] != 'T') || (r[2] != 'c' && r[2] != 'C')) {
            return Err{k_invalid};
        }
        s.skip();
        s.skip();
        s.skip();
        return minutes{0};
    }
    if (c != '+' && c != '-') return Err{k_invalid};
    s.skip();
    QO_TRY_ASSIGN(int oh, s.digits(2));
    if (lenient) {
        // Both "+01:30" and "+0130" give 90 minutes.
        if (s.peek() == ':') s.skip();
    } else {
        QO_TRY(s.expect(':'));
    }
    QO_TRY_ASSIGN(int om, s.digits(2));
    if (oh > 23 || om > 59) return Err{k_range};
    const minutes offset = hours{oh} + minutes{om};
    // The sign covers hours and minutes together: "-01:30" is -90 minutes.
    return c == '-' ? -offset : offset;
}

// v in decimal, zero-padded to `width` characters with a minus sign counted among them, as
// "{:0N}" formats it.
void append_padded(std::string& out, long long v, int width) {
    if (v < 0) {
        out.push_back('-');
        // The sign uses up one place: -5 at width 4 becomes "-005".
        --width;
    }
    // Negated as an unsigned number, because the lowest long long has no positive counterpart.
    const unsigned long long magnitude =
        v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    char digits[24];
    const auto n = std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits;
    // A number wider than the field is written whole, never cut.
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

// "2026-03-05T16:30:00", with a fraction of 3, 6 or 9 digits only when there is one.
void append_local_date_time(std::string& out, date::local_time<nanoseconds> local) {
    // Rounds down, not toward zero, so the time of day stays non-negative before 1970: one
    // nanosecond before the epoch is 1969-12-31 with 23:59:59.999999999.
    auto day = floor<date::days>(local);
    date::hh_mm_ss<nanoseconds> tod{local - day};
    const date::year_month_day ymd{day};
    // Nanoseconds since 1970 reach the years 1677 to 2262 only: always four digits, each field
    // two digits at a time into a text of a fixed size.
    static_assert(std::numeric_limits<nanoseconds::rep>::max() / 1'000'000'000 / 86'400 / 366 <
                  1970 - 1000);
    char text[] = "0000-00-00T00:00:00";
    const auto two = [&text](std::size_t at, long long value) {
        std::memcpy(text + at, detail::digit_pairs + 2 * (value % 100), 2);
    };
    const int year = static_cast<int>(ymd.year());
    // The year goes in as two pairs: 2026 gives 20 here and, by the remainder in the lambda, 26
    // next.
    two(0, year / 100);
    two(2, year);
    two(5, static_cast<unsigned>(ymd.month()));
    two(8, static_cast<unsigned>(ymd.day()));
    two(11, tod.hours().count());
    two(14, tod.minutes().count());
    two(17, tod.seconds().count());
    // Leaves out the terminating null of the array.
    out.append(text, sizeof text - 1);
    long long ns = tod.subseconds().count();
    if (ns != 0) {
        out.push_back('.');
        // Takes the shortest of the three widths that loses nothing: 500000000 ns is ".500", 1500
        // ns needs all nine digits, ".000001500".
        if (ns % 1000000 == 0) {
            append_padded(out, ns / 1000000, 3);
        } else if (ns % 1000 == 0) {
            append_padded(out, ns / 1000, 6);
        } else {
            append_padded(out, ns, 9);
        }
    }
}

}  // namespace

Result<date::year_month_day, std::string_view> scan_date(std::string_view text) {
    Scan s(text);
    QO_TRY_ASSIGN(date::year_month_day d, scan_date(s));
    // A date with anything behind it is refused, even where its start is valid.
    if (!s.done()) return Err{k_trailing};
    return d;
}

std::optional<date::year_month_day> parse_date(std::string_view text) {
    auto d = scan_date(text);
    if (!d.ok()) return std::nullopt;
    return *d;
}

std::string format_date(date::year_month_day d) {
    std::string out;
    append_date(out, d);
    return out;
}

Result<OffsetTime, std::string_view> scan_rfc3339(std::string_view text, Rfc3339Form form) {
    Scan s(text);
    QO_TRY_ASSIGN(date::year_month_day day, scan_date(s));
    if (s.done()) return Err{k_short};
    const char sep = s.peek();
    if (sep != 'T' && sep != 't' && (form == Rfc3339Form::Strict || sep != ' ')) {
        return Err{k_invalid};
    }
    s.skip();
    // Second 60 is accepted and simply added, so 23:59:60 lands on midnight of the next day.
    QO_TRY_ASSIGN(nanoseconds clock, scan_clock(s, 60));
    QO_TRY_ASSIGN(minutes offset, scan_offset(s, form));
    if (!s.done()) return Err{k_trailing};
    auto local = date::local_days{day} + clock;
    OffsetTime t;
    // Local time minus offset is UTC: 16:30 at +01:00 is stored as 15:30.
    t.utc = SysNanos{local.time_since_epoch() - offset};
    t.offset = offset;
    return t;
}

std::optional<OffsetTime> parse_rfc3339(std::string_view text) {
    auto t = scan_rfc3339(text, Rfc3339Form::Strict);
    if (!t.ok()) return std::nullopt;
    return *t;
}

std::string format_local_date_time(date::local_time<nanoseconds> t) {
    std::string out;
    append_local_date_time(out, t);
    return out;
}

std::optional<date::local_time<nanoseconds>> parse_local_date_time(std::string_view text) {
    Scan s(text);
    auto day = scan_date(s);
    if (!day.ok()) return std::nullopt;
    const auto midnight = date::local_time<nanoseconds>{date::local_days{*day}.time_since_epoch()};
    // A date alone stands for the last whole second of that day, not for its midnight.
    if (s.done()) return midnight + hours{23} + minutes{59} + seconds{59};
    // Stricter than the RFC 3339 reader: only a capital "T", no second 60 and no offset.
    if (!s.expect('T').ok()) return std::nullopt;
    auto clock = scan_clock(s, 59);
    if (!clock.ok() || !s.done()) return std::nullopt;
    return midnight + *clock;
}

std::string format_rfc3339(const OffsetTime& t, ZeroOffset zero) {
    std::string out;
    // The longest usual result: 19 characters of date and time, 10 of fraction, 6 of offset.
    out.reserve(35);
    append_local_date_time(out, t.local());
    if (t.offset.count() == 0) {
        out += zero == ZeroOffset::Z ? "Z" : "+00:00";
    } else {
        long long m = t.offset.count();
        out.push_back(m < 0 ? '-' : '+');
        // Made positive before dividing, or quotient and remainder would each carry a sign; -90
        // gives "-01:30".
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
    // The zone is asked in whole seconds, rounded down so that the instant never slips into a
    // later offset period.
    auto info = zone->get_info(floor<seconds>(t));
    // Seconds of a zone's offset are dropped, as the text form has only hours and minutes.
    return OffsetTime{t, duration_cast<minutes>(info.offset)};
}

OffsetTime local_now_seconds(system_clock::time_point now, const date::time_zone* zone) {
    // Cut to the second, so the formatted time carries no fraction.
    auto cut = floor<seconds>(now);
    return in_zone(SysNanos{cut.time_since_epoch()}, zone);
}

const date::time_zone* local_zone() {
    try {
        // An empty TZ counts as unset.
        if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
            std::string_view name = tz;
            // POSIX allows a colon before the zone name, which the time zone database doesn't
            // know.
            if (name.front() == ':') name.remove_prefix(1);
            return date::locate_zone(name);
        }
        return date::current_zone();
    } catch (const std::exception&) {
        // An unknown name in TZ makes the lookup throw and ends here too: the result is UTC, not
        // the system's zone.
        return date::locate_zone("UTC");
    }
}

}  // namespace qo_core::time_text
