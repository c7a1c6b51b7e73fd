// SPDX-License-Identifier: MIT
// Public holidays: the download step, the country choice and the country list.
#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "detail/log.h"
#include "qo_core/calendar/calendar.h"
#include "qo_core/calendar/calendar_downloads.h"
#include "qo_core/calendar/calendar_store.h"

#ifndef QO_HOLIDAY_SERVICE_URL
// The guard lets a build supply its own address; set_holiday_service_base can still replace it at
// run time.
#define QO_HOLIDAY_SERVICE_URL "https://date.nager.at/api/v3"
#endif

namespace qo_core::calendar {
namespace {

using records::CalendarFile;
using records::CountryEntry;
using records::PublicDay;
using records::PublicFile;

// Ages are whole days and must exceed the limit: holidays fetched on 1 March are still fresh on 31
// March (30 days) and due on 1 April (31 days). The country list uses the same limit.
constexpr std::int64_t k_fresh_days = 30;
constexpr std::int64_t k_link_fresh_days = 7;
constexpr auto k_failure_pause = std::chrono::seconds(3600);

// Guards g_base, which both accessors below touch only while holding this lock.
std::mutex g_base_mutex;
std::string g_base;

std::shared_ptr<spdlog::logger> logger() {
    return detail::log_target(downloads_log_target);
}

// Flooring the local time to whole days makes ages and the current year follow the local calendar
// date, not the UTC one.
Date local_day(const records::OffsetTime& now) {
    return Date(date::floor<date::days>(now.local()));
}

// A failed read counts as a default CalendarFile, so the callers need no error path of their own.
CalendarFile read_or_empty(const std::filesystem::path& folder) {
    auto read = calendar_store::calendar_read(folder);
    return read.ok() ? std::move(read).value() : CalendarFile{};
}

// Upper case only: "PL" passes and "pl" does not, so set_holiday_country raises the letters first.
// The size test must come first because it makes both indexes valid.
bool is_country_code(std::string_view code) {
    return code.size() == 2 && code[0] >= 'A' && code[0] <= 'Z' && code[1] >= 'A' && code[1] <= 'Z';
}

// Accepts two capitals, a hyphen and one to three capitals or digits. "DE-BY" and "GB-ENG" pass;
// "DE-" is too short and "de-by" has the wrong case.
bool is_region_code(std::string_view region) {
    if (region.size() < 4 || region.size() > 6) return false;
    if (region[0] < 'A' || region[0] > 'Z' || region[1] < 'A' || region[1] > 'Z') return false;
    if (region[2] != '-') return false;
    for (char c : region.substr(3))
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// The pause after a failed download. A stamp further ahead than the pause (a clock that ran
// ahead) does not hold the downloads back.
bool paused(const CalendarFile& file, const records::OffsetTime& now) {
    if (!file.holidays_failed_at) return false;
    auto since = now.utc - *file.holidays_failed_at;
    // After a failure at 12:00 a call at 12:59 is held back and one at 13:00 is not. A stamp two
    // hours ahead gives -7200 seconds, which is outside the lower bound, so the download goes on.
    return since < k_failure_pause && since > -k_failure_pause;
}

enum class Fetch { fetched, unsupported, failed };

// The outcome starts as failed, so an early return only has to fill in the error text. The years
// count only when the outcome is fetched.
struct Download {
    Fetch outcome = Fetch::failed;
    std::map<std::int32_t, std::vector<PublicDay>> years;
    std::string error;
};

Download download_years(const std::string& base, const std::string& code, int year) {
    Download d;
    auto client = calendar_http_client();
    if (!client.ok()) {
        d.error = client.error().text;
        return d;
    }
    // For 2025 this asks for 2024, 2025 and 2026, the same three years public_branch looks for in
    // the stored data. Change both loops together, or stored data will keep looking incomplete.
    for (int y = year - 1; y <= year + 1; ++y) {
        auto reply = client.value().get(fmt::format("{}/PublicHolidays/{}/{}", base, y, code),
                                        k_max_holiday_reply_bytes);
        if (!reply.ok()) {
            // A 404 is taken as "no data for this country", not as a failure. Years gathered
            // before it are dropped, and the answer is stored so that it is not asked for again
            // until it is too old.
            if (reply.error().status == 404) {
                d.outcome = Fetch::unsupported;
                d.years.clear();
                return d;
            }
            d.error = reply.error().kind == CalendarError::Kind::too_large
                          ? "the reply is larger than the limit"
                          : reply.error().text;
            return d;
        }
        auto holidays = records::api_holidays_from_json(reply.value().body);
        if (!holidays.ok()) {
            d.error = fmt::format("the reply can't be read: {}", holidays.error().message);
            return d;
        }
        // The key is set even when no public holiday is left in the list, so an empty year still
        // counts as downloaded.
        d.years[y] = keep_public_holidays(holidays.value());
    }
    d.outcome = Fetch::fetched;
    return d;
}

// Decides from the stored data whether a download is due, runs it, and saves either the new years
// or the time of the failure. On failure the holidays already stored stay as they are.
void public_branch(const std::filesystem::path& folder, const std::string& base,
                   const CalendarFile& file, const std::string& code,
                   const records::OffsetTime& now) {
    const Date today = local_day(now);
    const int year = static_cast<int>(today.year());
    auto stored = public_file_for(file, code);
    // Data stored for another country comes back as nothing here, so a change of country makes the
    // download due at once.
    bool due = !stored || days_between_exceed(stored->fetched_on, today, k_fresh_days);
    if (!due) {
        // An unsupported answer is stored without years, so without this return the loop below
        // would find it due on each call.
        if (stored->unsupported) return;
        // Covers the turn of the year: data fetched in December 2024 holds 2023 to 2025, so on 1
        // January 2025 the year 2026 is missing and a download is due although the data is recent.
        for (int y = year - 1; y <= year + 1; ++y) due = due || !stored->years.count(y);
        if (!due) return;
    }
    // A stored code is outside input: only a plain two-letter code reaches the address.
    Download d;
    if (is_country_code(code)) {
        d = download_years(base, code, year);
    } else {
        // The outcome stays failed, so a bad code is logged and starts the pause like a failed
        // download.
        d.error = "unknown country code";
    }
    if (d.outcome == Fetch::failed) {
        logger()->warn("downloading public holidays failed: {}", d.error);
        save_download_result(folder, now);
        return;
    }
    // The code is passed along with the file, so the store can drop the result if the user chose
    // another country during the download.
    PublicFile fresh;
    fresh.country = code;
    fresh.fetched_on = today;
    fresh.unsupported = d.outcome == Fetch::unsupported;
    fresh.years = std::move(d.years);
    (void)calendar_store::calendar_update_downloads(folder, std::move(fresh), code);
}

void link_branch(const std::filesystem::path& folder, const CalendarFile& file,
                 const records::OffsetTime& now) {
    if (file.holidays != "days") return;
    const Date today = local_day(now);
    // A link without a fetch date is due at once; otherwise it is due on the eighth day after the
    // last fetch.
    if (file.ics_fetched_on && !days_between_exceed(*file.ics_fetched_on, today, k_link_fresh_days))
        return;
    if (!file.ics_url) return;
    // The last argument lets the store save the days only if the file still uses this same link
    // when the download ends.
    auto st = subscribe_ics_link(folder, *file.ics_url, today, true);
    if (!st.ok()) {
        logger()->warn("downloading the calendar link failed: {}", st.error().text);
        save_download_result(folder, now);
    }
}

}  // namespace

std::string holiday_service_base() {
    std::lock_guard lock(g_base_mutex);
    return g_base.empty() ? std::string(QO_HOLIDAY_SERVICE_URL) : g_base;
}

// An empty string brings the built-in address back.
void set_holiday_service_base(std::string base) {
    std::lock_guard lock(g_base_mutex);
    g_base = std::move(base);
}

std::vector<PublicDay> keep_public_holidays(const std::vector<records::ApiHoliday>& rows) {
    std::vector<PublicDay> days;
    for (const auto& h : rows) {
        if (std::find(h.types.begin(), h.types.end(), "Public") == h.types.end()) continue;
        PublicDay day{h.date, std::nullopt};
        // A nationwide day keeps counties unset. A regional row gets a list even when it names no
        // county, so it can't be mistaken for a nationwide one.
        if (!h.global) day.counties = h.counties.value_or(std::vector<std::string>{});
        days.push_back(std::move(day));
    }
    return days;
}

// The count is signed, so a first date later than the second gives a negative number and does not
// exceed the limits used here.
bool days_between_exceed(Date first, Date second, std::int64_t n) {
    return (date::sys_days(second) - date::sys_days(first)).count() > n;
}

std::optional<PublicFile> public_file_for(const CalendarFile& file, std::string_view code) {
    if (file.public_holidays && file.public_holidays->country == code) return file.public_holidays;
    return std::nullopt;
}

void save_download_result(const std::filesystem::path& folder, const records::OffsetTime& now) {
    (void)calendar_store::calendar_update_download(folder, now);
}

// Refreshes at most one source per call: the chosen country if there is one, otherwise the
// calendar link. The pause is tested first and holds back both. Download failures are logged and
// stamped in the store, not returned.
void refresh_calendar_downloads(const std::filesystem::path& folder, const std::string& base,
                                const records::OffsetTime& now) {
    // This is a snapshot from before the download, which is why the store functions check the
    // choice again when they save.
    const CalendarFile file = read_or_empty(folder);
    if (paused(file, now)) return;
    if (easy8_days(file)) return;
    if (auto code = calendar_store::chosen_country_code(file)) {
        public_branch(folder, base, file, *code, now);
        return;
    }
    link_branch(folder, file, now);
}

qo_core::Status<std::string> set_holiday_country(const std::filesystem::path& folder,
                                                 std::string_view country,
                                                 const std::optional<std::string>& region) {
    std::string code(country);
    for (char& c : code)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (!is_country_code(code)) return Err{std::string("unknown country code")};
    if (region && !is_region_code(*region)) return Err{std::string("unknown region code")};
    // A well-formed region of another country is not an error here: for "DE" with "FR-IDF" the
    // store saves the country and clears the region.
    if (auto st = calendar_store::calendar_update_country(folder, std::move(code), region);
        !st.ok())
        return Err{st.error().text};
    return {};
}

std::optional<std::string> apply_holiday_choice(const std::filesystem::path& folder,
                                                std::string_view country,
                                                const std::optional<std::string>& region,
                                                const records::OffsetTime& now) {
    if (auto st = set_holiday_country(folder, country, region); !st.ok()) return st.error();
    // Saving the country has just cleared the failure stamp, so an earlier failure does not hold
    // this download back. The caller gets an error only for the choice itself.
    refresh_calendar_downloads(folder, holiday_service_base(), now);
    return std::nullopt;
}

std::vector<CountryEntry> public_countries(const std::filesystem::path& folder,
                                           const std::string& base, Date today) {
    const CalendarFile file = read_or_empty(folder);
    // An empty stored list is fetched again however recent its date is.
    if (file.countries_fetched_on &&
        !days_between_exceed(*file.countries_fetched_on, today, k_fresh_days) &&
        !file.countries.empty())
        return file.countries;
    // Falls back to the stored list, which may be old or empty. No failure time is saved, so the
    // next call tries again.
    auto fail = [&](std::string_view text) {
        logger()->warn("downloading the holiday countries failed: {}", text);
        return file.countries;
    };
    auto client = calendar_http_client();
    if (!client.ok()) return fail(client.error().text);
    auto reply = client.value().get(base + "/AvailableCountries", k_max_holiday_reply_bytes);
    if (!reply.ok())
        return fail(reply.error().kind == CalendarError::Kind::too_large
                        ? "the reply is larger than the limit"
                        : reply.error().text);
    auto countries = records::api_countries_from_json(reply.value().body);
    if (!countries.ok())
        return fail(fmt::format("the reply can't be read: {}", countries.error().message));
    std::vector<CountryEntry> list;
    for (auto& c : countries.value())
        list.push_back({std::move(c.country_code), std::move(c.name)});
    (void)calendar_store::calendar_update_countries(folder, list, today);
    // The downloaded list is returned even if saving it failed.
    return list;
}

}  // namespace qo_core::calendar
