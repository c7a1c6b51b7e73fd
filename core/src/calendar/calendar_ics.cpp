// SPDX-License-Identifier: MIT
// ICS calendars: the calendar HTTP client, reading all-day dates, importing and subscribing.
#include <fmt/format.h>

#include <memory>
#include <mutex>

#include "detail/unicode_text.h"
#include "qo_core/base/unicode.h"
#include "qo_core/base/url_parts.h"
#include "qo_core/calendar/calendar.h"
#include "qo_core/calendar/calendar_downloads.h"
#include "qo_core/calendar/calendar_store.h"

namespace qo_core::calendar {
namespace {

using http_transport::Request;
using http_transport::Response;

constexpr const char* k_user_agent = "qo-core/0.140.1";
// Days kept on each side of today.
constexpr std::int64_t k_window_days = 400;
// Limits how many days one event can add, so an end date far in the future can't fill the set.
constexpr int k_max_event_days = 366;

std::mutex g_transport_mutex;
// Built on first use, unless set_calendar_transport has put one here before.
std::shared_ptr<http_transport::HttpTransport> g_transport;

using url_parts::UrlHandle;

// A parsed http or https address without user name or password; the error text otherwise.
struct WebUrl {
    std::string text;
    std::string host;
};

constexpr std::string_view k_not_web = "not an http or https link";
constexpr std::string_view k_user_info = "links with a user name or password are not supported";

// Checks a parsed address and rewrites its host inside the handle, so the caller's handle changes
// too. Both typed links and redirect targets pass through here and meet the same rules.
qo_core::Result<WebUrl, std::string> web_url(CURLU* u) {
    auto scheme = url_parts::part(u, CURLUPART_SCHEME);
    if (!scheme || (*scheme != "http" && *scheme != "https")) return Err{std::string(k_not_web)};
    if (url_parts::part(u, CURLUPART_USER) || url_parts::part(u, CURLUPART_PASSWORD))
        return Err{std::string(k_user_info)};
    auto host = url_parts::part(u, CURLUPART_HOST);
    if (!host || host->empty()) return Err{std::string(k_not_web)};
    // A domain goes in its ASCII form, made by ICU rather than by libcurl's locale.
    if (host->front() == '[') {
        // A bracketed host is an IPv6 literal. It only needs its hex letters lowered and must not
        // go through the domain conversion.
        for (char& c : *host)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    } else if (auto ascii = qo_core::unicode::domain_to_ascii(*host)) {
        host = std::move(ascii);
    } else {
        return Err{std::string(k_not_web)};
    }
    // The host has to be put back before the full text is read below, or the text would still hold
    // the old form.
    if (curl_url_set(u, CURLUPART_HOST, host->c_str(), 0) != CURLUE_OK)
        return Err{std::string(k_not_web)};
    // A default port drops out: ":443" on an https link disappears while ":8443" stays, so both
    // spellings of one link give the same text.
    auto text = url_parts::part(u, CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
    if (!text) return Err{std::string(k_not_web)};
    return WebUrl{std::move(*text), std::move(*host)};
}

qo_core::Result<WebUrl, std::string> parse_link(std::string_view link) {
    std::string_view t = detail::trim_white_space(link);
    std::string text(t);
    if (text.size() >= 9) {
        std::string head = text.substr(0, 9);
        for (char& c : head)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (head == "webcal://") text = "https://" + text.substr(9);
    }
    // No scheme guessing: a link must name http or https itself.
    UrlHandle u = url_parts::parse(text.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (!u) return Err{std::string(k_not_web)};
    // The parse flag above lets schemes unknown to libcurl through, so the scheme check in web_url
    // is what refuses them.
    return web_url(u.get());
}

CalendarError client_error(std::string text) {
    return CalendarError{CalendarError::Kind::client, std::move(text)};
}

bool is_redirect(std::uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Folds ASCII letters only and ignores the locale; bytes above 127 must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

std::string valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        auto d = detail::decode_utf8(bytes, i);
        // A length of one marks a byte that can't be decoded. A real U+FFFD in the text takes
        // three bytes, so it goes to the other branch and is copied unchanged.
        if (d.cp == 0xFFFD && d.len == 1) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.substr(i, d.len));
        }
        i += d.len;
    }
    return out;
}

// Going through sys_days carries over month and year ends: 31 December plus one day is 1 January.
Date add_days(Date d, std::int64_t n) {
    return Date(date::sys_days(d) + date::days(n));
}

CalendarError store_error(const store::FsError& e) {
    return CalendarError{CalendarError::Kind::store, e.text};
}

CalendarError no_days() {
    return CalendarError{CalendarError::Kind::no_days, "the file has no all-day dates"};
}

}  // namespace

// Sends the request and follows redirects itself, so that each new target passes web_url before it
// is requested. The first address is sent as given; subscribe_ics_link passes one that parse_link
// has already checked.
qo_core::Result<Response, CalendarError> CalendarHttp::get(const std::string& url,
                                                           std::uint64_t max_body) const {
    std::string current = url;
    // The loop ends only through a return; hop counts the redirects followed so far.
    for (int hop = 0;; ++hop) {
        Request req;
        req.method = "GET";
        req.url = current;
        req.headers = {{"Accept", "*/*"}};
        req.connect_timeout = std::chrono::milliseconds(10'000);
        // The limits apply to each request, so a chain of redirects can take longer than ten
        // seconds in all.
        req.timeout = std::chrono::milliseconds(10'000);
        req.max_body = max_body;
        auto sent = m_transport->send(req);
        if (!sent.ok()) {
            // Size gets its own error kind because callers tell it apart: the holiday downloads
            // put in their own text, and calendar_error_code turns it into a code.
            if (sent.error().kind == http_transport::FailureKind::TooLarge)
                return Err{CalendarError{CalendarError::Kind::too_large,
                                         "the calendar is larger than 2 MB"}};
            return Err{client_error(sent.error().text)};
        }
        Response response = std::move(sent).value();
        if (is_redirect(response.status)) {
            auto location = response.header("Location");
            if (!location)
                return Err{
                    client_error(fmt::format("redirect without a target ({})", response.status))};
            // The test runs before the redirect is followed. With a limit of 3, hops 0, 1 and 2
            // are followed and the fourth redirect is refused.
            if (hop >= k_max_redirects) return Err{client_error("too many redirects")};
            UrlHandle from = url_parts::parse(current.c_str());
            if (!from) return Err{client_error("redirect to an unreadable address")};
            std::string target(*location);
            // The target may be relative, so it is resolved against the address that sent it: "/b"
            // keeps the scheme and host of the current one. Characters such as spaces are encoded
            // rather than refused.
            UrlHandle u = url_parts::join(from.get(), target.c_str(),
                                          CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE);
            if (!u) return Err{client_error("redirect to an unreadable address")};
            auto next = web_url(u.get());
            if (!next.ok())
                return Err{client_error("redirect to a link that is not http or https")};
            current = std::move(next).value().text;
            continue;
        }
        if (response.status >= 400 && response.status <= 599) {
            auto e =
                client_error(fmt::format("the server answered with status {}", response.status));
            // The status travels with the error, since download_years treats 404 differently from
            // other failures.
            e.status = response.status;
            return Err{std::move(e)};
        }
        if (response.status < 200 || response.status > 399)
            return Err{client_error(fmt::format("unexpected status {}", response.status))};
        return response;
    }
}

// Later calls to calendar_http_client use this transport. Passing null makes the next call build
// the curl one again.
void set_calendar_transport(std::shared_ptr<http_transport::HttpTransport> transport) {
    std::lock_guard lock(g_transport_mutex);
    g_transport = std::move(transport);
}

qo_core::Result<CalendarHttp, CalendarError> calendar_http_client() {
    std::lock_guard lock(g_transport_mutex);
    // Built while the lock is held, so two threads starting together share one transport. If
    // building fails the pointer stays null and the next call tries again.
    if (!g_transport) g_transport = http_transport::make_curl_transport(k_user_agent);
    if (!g_transport) return Err{client_error("the HTTP client could not be built")};
    return CalendarHttp(g_transport);
}

// Works without the network and gives the same text subscribe_ics_link stores: webcal turned into
// https, the host in ASCII form and a default port left out.
std::optional<std::string> normalize_ics_link(std::string_view link) {
    auto parsed = parse_link(link);
    if (!parsed.ok()) return std::nullopt;
    return std::move(parsed).value().text;
}

bool ics_property_is(std::string_view line, std::string_view name) {
    // The line must be longer than the name, which makes the index below valid.
    if (line.size() <= name.size()) return false;
    if (!ascii_iequals(line.substr(0, name.size()), name)) return false;
    // Without this test a longer property name that starts the same way would match. "DTSTART:"
    // and "DTSTART;VALUE=DATE:" pass, "DTSTARTX:" does not.
    char next = line[name.size()];
    return next == ':' || next == ';';
}

std::optional<Date> ics_all_day_date(std::string_view line) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view value = detail::trim_white_space(line.substr(colon + 1));
    // This is what tells all-day dates from times: "20250101" has 8 characters, while
    // "20250101T090000" has 15 and is refused.
    if (value.size() != 8) return std::nullopt;
    for (char c : value)
        if (c < '0' || c > '9') return std::nullopt;
    auto num = [&](std::size_t at, std::size_t len) {
        int v = 0;
        for (std::size_t i = at; i < at + len; ++i) v = v * 10 + (value[i] - '0');
        return v;
    };
    Date d{date::year(num(0, 4)), date::month(static_cast<unsigned>(num(4, 2))),
           date::day(static_cast<unsigned>(num(6, 2)))};
    // Eight digits need not be a real date: "20250230" gets this far and is refused here.
    if (!d.ok()) return std::nullopt;
    return d;
}

// Works in two passes: first it joins folded lines, then it walks the events and collects every
// day they cover. Dates must be read from joined lines because a fold can fall inside a value. The
// set holds a day once even when events overlap.
std::set<Date> parse_ics_days(std::string_view text) {
    // Lines: split at line feeds, a carriage return before one dropped, then unfolded.
    std::vector<std::string> lines;
    detail::for_each_line(text, [&](std::string_view line) {
        // A line starting with a space or tab continues the one before and loses just that
        // character: "DTSTART:2025" followed by " 0101" becomes "DTSTART:20250101". With no line
        // before it, it is kept as a line of its own.
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !lines.empty())
            lines.back().append(line.substr(1));
        else
            lines.emplace_back(line);
    });

    std::set<Date> days;
    std::optional<Date> start;
    std::optional<Date> end;
    for (const auto& raw : lines) {
        std::string_view line = detail::trim_white_space_end(raw);
        // Clears the dates of the previous event; otherwise an event without its own end would
        // inherit an old one.
        if (ascii_iequals(line, "BEGIN:VEVENT")) {
            start.reset();
            end.reset();
        } else if (ics_property_is(line, "DTSTART")) {
            // A start with a time of day gives no date here, so the whole event is skipped at its
            // end line.
            start = ics_all_day_date(line);
        } else if (ics_property_is(line, "DTEND")) {
            end = ics_all_day_date(line);
        } else if (ascii_iequals(line, "END:VEVENT") && start) {
            date::sys_days first(*start);
            // The end date is not part of the event: 24 to 27 December covers the 24th, 25th and
            // 26th. An event with no end, or an end not after its start, counts as one day.
            date::sys_days stop =
                end && date::sys_days(*end) > first ? date::sys_days(*end) : first + date::days(1);
            int n = 0;
            for (auto d = first; d < stop && n < k_max_event_days; d += date::days(1), ++n)
                days.insert(Date(d));
        }
    }
    return days;
}

std::vector<Date> keep_days_near(const std::set<Date>& days, Date today) {
    const Date low = add_days(today, -k_window_days);
    const Date high = add_days(today, k_window_days);
    return collect_date_set(days, low, high);
}

// The window is applied before the test for an empty result, so a file holding only distant dates
// also gives the no-days error. The stored calendar is then left untouched.
CalendarStatus import_ics_days(const std::filesystem::path& folder, std::string name,
                               std::string_view text, Date today) {
    auto kept = keep_days_near(parse_ics_days(text), today);
    if (kept.empty()) return Err{no_days()};
    if (auto st =
            calendar_store::calendar_update_import_ics(folder, std::move(kept), std::move(name));
        !st.ok())
        return Err{store_error(st.error())};
    return {};
}

// Downloads first and saves last, so a failure on the way leaves the stored days in place. With
// only_if_current set, the store compares link, as the caller gave it, with the stored address;
// link_branch therefore passes the stored one.
CalendarStatus subscribe_ics_link(const std::filesystem::path& folder, const std::string& link,
                                  Date today, bool only_if_current) {
    auto parsed = parse_link(link);
    if (!parsed.ok()) return Err{CalendarError{CalendarError::Kind::invalid_input, parsed.error()}};
    WebUrl url = std::move(parsed).value();
    QO_TRY_ASSIGN(CalendarHttp client, calendar_http_client());
    QO_TRY_ASSIGN(Response response, client.get(url.text, k_max_ics_bytes));
    auto kept = keep_days_near(parse_ics_days(valid_utf8(response.body)), today);
    if (kept.empty()) return Err{no_days()};
    // The normalized text is stored as the link and its host as the source name. The status is
    // also good when the store dropped the days because the link had changed meanwhile.
    if (auto st = calendar_store::calendar_update_ics_link(folder, std::move(kept), url.text,
                                                           url.host, link, only_if_current, today);
        !st.ok())
        return Err{store_error(st.error())};
    return {};
}

std::string calendar_error_code(const CalendarError& error) {
    switch (error.kind) {
        case CalendarError::Kind::no_days:
            return "no-days";
        case CalendarError::Kind::too_large:
            return "too-large";
        // Other kinds have no short code, so their message itself is returned.
        default:
            return error.text;
    }
}

}  // namespace qo_core::calendar
