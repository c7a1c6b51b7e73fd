// SPDX-License-Identifier: MIT
#include "qo_core/json/time_values.h"

#include <cctype>

#include <fmt/format.h>

namespace qo_core::records {

namespace {

using std::chrono::nanoseconds;

constexpr std::string_view k_invalid = "input contains invalid characters";
constexpr std::string_view k_short = "premature end of input";
constexpr std::string_view k_range = "input is out of range";
constexpr std::string_view k_trailing = "trailing input";

class Scan {
public:
    explicit Scan(std::string_view s) : m_s(s) {}
    bool done() const { return m_pos >= m_s.size(); }
    char peek() const { return done() ? '\0' : m_s[m_pos]; }
    void skip() { ++m_pos; }
    void skip_ws() {
        while (!done() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
            ++m_pos;
        }
    }
    /// Exactly `n` digits; -1 when the text ended, -2 when a non-digit came.
    int digits(int n) {
        int v = 0;
        for (int i = 0; i < n; ++i) {
            if (done()) return -1;
            if (!std::isdigit(static_cast<unsigned char>(peek()))) return -2;
            v = v * 10 + (peek() - '0');
            ++m_pos;
        }
        return v;
    }
    /// The literal character `c`: 0 when there, -1 at the end, -2 otherwise.
    int expect(char c) {
        if (done()) return -1;
        if (peek() != c) return -2;
        ++m_pos;
        return 0;
    }
    std::string_view rest() const { return m_s.substr(m_pos); }

private:
    std::string_view m_s;
    std::size_t m_pos = 0;
};

std::string_view fault(int code) { return code == -1 ? k_short : k_invalid; }

qo_core::Result<Date, std::string> scan_date(Scan& s) {
    int y = s.digits(4);
    if (y < 0) return Err{std::string(fault(y))};
    if (int e = s.expect('-'); e) return Err{std::string(fault(e))};
    int m = s.digits(2);
    if (m < 0) return Err{std::string(fault(m))};
    if (int e = s.expect('-'); e) return Err{std::string(fault(e))};
    int d = s.digits(2);
    if (d < 0) return Err{std::string(fault(d))};
    Date ymd{date::year{y}, date::month{static_cast<unsigned>(m)},
             date::day{static_cast<unsigned>(d)}};
    if (!ymd.ok()) return Err{std::string(k_range)};
    return ymd;
}

void append_fraction(std::string& out, long long nanos) {
    if (nanos == 0) return;
    if (nanos % 1'000'000 == 0) {
        out += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
        out += fmt::format(".{:06}", nanos / 1'000);
    } else {
        out += fmt::format(".{:09}", nanos);
    }
}

std::string clock_text(nanoseconds since_midnight) {
    auto hms = date::hh_mm_ss<nanoseconds>(since_midnight);
    std::string out = fmt::format("{:02}:{:02}:{:02}", hms.hours().count(), hms.minutes().count(),
                                  hms.seconds().count());
    append_fraction(out, hms.subseconds().count());
    return out;
}

}  // namespace

qo_core::Result<Date, std::string> parse_date_text(std::string_view text) {
    Scan s(text);
    QO_TRY_ASSIGN(Date d, scan_date(s));
    if (!s.done()) return Err{std::string(k_trailing)};
    return d;
}

std::optional<Date> parse_date(std::string_view text) {
    auto d = parse_date_text(text);
    if (!d.ok()) return std::nullopt;
    return *d;
}

std::string date_text(Date d) {
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()),
                       static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
}

qo_core::Result<OffsetTime, std::string> parse_offset_time(std::string_view text) {
    Scan s(text);
    QO_TRY_ASSIGN(Date day, scan_date(s));
    if (s.done()) return Err{std::string(k_short)};
    char sep = s.peek();
    if (sep != 'T' && sep != 't' && sep != ' ') return Err{std::string(k_invalid)};
    s.skip();
    int hh = s.digits(2);
    if (hh < 0) return Err{std::string(fault(hh))};
    if (int e = s.expect(':'); e) return Err{std::string(fault(e))};
    int mm = s.digits(2);
    if (mm < 0) return Err{std::string(fault(mm))};
    if (int e = s.expect(':'); e) return Err{std::string(fault(e))};
    int ss = s.digits(2);
    if (ss < 0) return Err{std::string(fault(ss))};
    if (hh > 23 || mm > 59 || ss > 60) return Err{std::string(k_range)};
    long long nanos = 0;
    if (s.peek() == '.') {
        s.skip();
        int count = 0;
        while (!s.done() && std::isdigit(static_cast<unsigned char>(s.peek()))) {
            if (count < 9) nanos = nanos * 10 + (s.peek() - '0');
            ++count;
            s.skip();
        }
        if (count == 0) return Err{std::string(s.done() ? k_short : k_invalid)};
        for (int i = count; i < 9; ++i) nanos *= 10;
    }
    s.skip_ws();
    if (s.done()) return Err{std::string(k_short)};
    int offset_minutes = 0;
    char c = s.peek();
    if (c == 'Z' || c == 'z') {
        s.skip();
    } else if (c == 'U' || c == 'u') {
        std::string_view r = s.rest();
        if (r.size() < 3 || std::tolower(static_cast<unsigned char>(r[1])) != 't' ||
            std::tolower(static_cast<unsigned char>(r[2])) != 'c') {
            return Err{std::string(k_invalid)};
        }
        s.skip();
        s.skip();
        s.skip();
    } else if (c == '+' || c == '-') {
        s.skip();
        int oh = s.digits(2);
        if (oh < 0) return Err{std::string(fault(oh))};
        if (s.peek() == ':') s.skip();
        int om = s.digits(2);
        if (om < 0) return Err{std::string(fault(om))};
        if (oh > 23 || om > 59) return Err{std::string(k_range)};
        offset_minutes = (oh * 60 + om) * (c == '-' ? -1 : 1);
    } else {
        return Err{std::string(k_invalid)};
    }
    if (!s.done()) return Err{std::string(k_trailing)};
    auto local = date::sys_days(day) + std::chrono::hours(hh) + std::chrono::minutes(mm) +
                 std::chrono::seconds(ss) + nanoseconds(nanos);
    OffsetTime out;
    out.offset = std::chrono::minutes(offset_minutes);
    out.utc = Instant(local.time_since_epoch()) - out.offset;
    return out;
}

std::string offset_time_text(const OffsetTime& t) {
    auto local = t.utc + t.offset;
    auto day = date::floor<date::days>(local);
    std::string out = date_text(Date(day)) + "T" + clock_text(local - day);
    auto off = t.offset.count();
    if (off == 0) {
        out += 'Z';
    } else {
        auto a = off < 0 ? -off : off;
        out += fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+', a / 60, a % 60);
    }
    return out;
}

std::string utc_text(Instant t) { return offset_time_text(OffsetTime{t, std::chrono::minutes(0)}); }

OffsetTime whole_seconds(OffsetTime t) {
    t.utc = date::floor<std::chrono::seconds>(t.utc);
    return t;
}

std::string local_date_time_text(LocalDateTime t) {
    auto day = date::floor<date::days>(t);
    return date_text(Date(day)) + "T" + clock_text(t - day);
}

std::optional<LocalDateTime> parse_local_date_time(std::string_view text) {
    Scan s(text);
    auto day = scan_date(s);
    if (!day.ok()) return std::nullopt;
    auto base = LocalDateTime(date::local_days(*day).time_since_epoch());
    if (s.done()) return base + std::chrono::hours(23) + std::chrono::minutes(59) +
                         std::chrono::seconds(59);
    if (s.expect('T') != 0) return std::nullopt;
    int hh = s.digits(2);
    if (hh < 0 || s.expect(':') != 0) return std::nullopt;
    int mm = s.digits(2);
    if (mm < 0 || s.expect(':') != 0) return std::nullopt;
    int ss = s.digits(2);
    if (ss < 0 || hh > 23 || mm > 59 || ss > 59) return std::nullopt;
    long long nanos = 0;
    if (s.peek() == '.') {
        s.skip();
        int count = 0;
        while (!s.done() && std::isdigit(static_cast<unsigned char>(s.peek()))) {
            if (count < 9) nanos = nanos * 10 + (s.peek() - '0');
            ++count;
            s.skip();
        }
        if (count == 0) return std::nullopt;
        for (int i = count; i < 9; ++i) nanos *= 10;
    }
    if (!s.done()) return std::nullopt;
    return base + std::chrono::hours(hh) + std::chrono::minutes(mm) + std::chrono::seconds(ss) +
           nanoseconds(nanos);
}

}  // namespace qo_core::records

namespace qo_core::json {

namespace {

Result<std::string> read_text_at(Reader& r, std::string_view expected) {
    if (r.peek() != Token::String) return Err{r.invalid_type(expected)};
    return r.read_string();
}

}  // namespace

Status read_date(Reader& r, records::Date& out) {
    QO_TRY_ASSIGN(std::string text, read_text_at(r, "a date text"));
    auto parsed = records::parse_date_text(text);
    if (!parsed.ok()) return Err{r.data_error(parsed.error())};
    out = *parsed;
    return {};
}

Status read_offset_time_lenient(Reader& r, records::OffsetTime& out) {
    QO_TRY_ASSIGN(std::string text, read_text_at(r, "an RFC 3339 date and time"));
    auto parsed = records::parse_offset_time(text);
    if (!parsed.ok()) return Err{r.data_error(parsed.error())};
    out = *parsed;
    return {};
}

Status read_instant(Reader& r, records::Instant& out) {
    records::OffsetTime t;
    QO_TRY(read_offset_time_lenient(r, t));
    out = t.utc;
    return {};
}

}  // namespace qo_core::json
