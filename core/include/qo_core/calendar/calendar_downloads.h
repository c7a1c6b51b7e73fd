// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/base/result.h"
#include "qo_core/calendar/calendar_file.h"
#include "qo_core/redmine/http_transport.h"

namespace qo_core::calendar {

inline constexpr const char* downloads_log_target = "qo_core::calendar";

using records::Date;

/// Why a calendar download or import failed; `text` is what the user and the log are shown.
struct CalendarError {
    enum class Kind {
        invalid_input,  ///< a link the program does not download
        no_days,        ///< no all-day date within 400 days of today
        too_large,      ///< a body over 2 MiB
        client,         ///< the HTTP client: no connection, time-out, an error status
        store,          ///< the calendar store
    };
    Kind kind = Kind::client;
    std::string text;
    std::uint16_t status = 0;  ///< the HTTP status of a refused reply; 0 for others
};

using CalendarStatus = qo_core::Status<CalendarError>;

/// The most body bytes of a downloaded calendar link.
inline constexpr std::uint64_t k_max_ics_bytes = 2 * 1024 * 1024;
/// The most body bytes of a reply of the public-holiday service.
inline constexpr std::uint64_t k_max_holiday_reply_bytes = 1024 * 1024;
/// Redirects a calendar download follows at most.
inline constexpr int k_max_redirects = 10;

/// The HTTP client of every calendar download: 10 s per request, its own user agent, Accept
/// "*/*", no credentials, no Referer; redirects followed to http and https only.
class CalendarHttp {
public:
    explicit CalendarHttp(std::shared_ptr<http_transport::HttpTransport> transport)
        : m_transport(std::move(transport)) {}

    /// A GET of `url`: the final reply of status 200 to 399, or the failure. `max_body` bounds
    /// the body of every reply.
    qo_core::Result<http_transport::Response, CalendarError> get(const std::string& url,
                                                                 std::uint64_t max_body) const;

private:
    std::shared_ptr<http_transport::HttpTransport> m_transport;
};

/// A calendar client on the process-wide curl transport of the calendar downloads.
qo_core::Result<CalendarHttp, CalendarError> calendar_http_client();
/// Where the calendar downloads go; tests point it at a fake transport. None restores curl.
void set_calendar_transport(std::shared_ptr<http_transport::HttpTransport> transport);

/// The public-holiday service's base address, a setting of the build.
std::string holiday_service_base();
/// Tests point the downloads at a local service. An empty text restores the build's address.
void set_holiday_service_base(std::string base);

// ICS calendars.

/// The link in the form that is downloaded and stored, or none when it is not an http or
/// https link ("webcal://" reads as "https://").
std::optional<std::string> normalize_ics_link(std::string_view link);
/// The all-day dates of the events of an ICS text.
std::set<Date> parse_ics_days(std::string_view text);
/// Whether an unfolded, right-trimmed line is the property `name` (followed by ":" or ";").
bool ics_property_is(std::string_view line, std::string_view name);
/// The all-day date value (exactly 8 digits) of a property line.
std::optional<Date> ics_all_day_date(std::string_view line);
/// The days from today − 400 days to today + 400 days, ascending.
std::vector<Date> keep_days_near(const std::set<Date>& days, Date today);

/// Stores the days of an imported ICS file under the file's name.
CalendarStatus import_ics_days(const std::filesystem::path& folder, std::string name,
                               std::string_view text, Date today);
/// Downloads a calendar link and stores its days. With `only_if_current` the days are stored
/// only while the store still takes its days from that same link.
CalendarStatus subscribe_ics_link(const std::filesystem::path& folder, const std::string& link,
                                  Date today, bool only_if_current);
/// The text the page gets for a failure: "no-days", "too-large", or the failure's text.
std::string calendar_error_code(const CalendarError& error);

// Public holidays.

/// The rows whose types name "Public" (case counts), in order: counties none for a holiday of
/// the whole country, else the row's counties or an empty list.
std::vector<records::PublicDay> keep_public_holidays(const std::vector<records::ApiHoliday>& rows);
/// Whether strictly more than `n` whole days lie from `first` to `second`.
bool days_between_exceed(Date first, Date second, std::int64_t n);
/// The stored download when it is for `code`.
std::optional<records::PublicFile> public_file_for(const records::CalendarFile& file,
                                                   std::string_view code);
/// Records a failed download at `now`; a failure of the store is dropped.
void save_download_result(const std::filesystem::path& folder, const records::OffsetTime& now);

/// The background step: public holidays of the chosen country, else the subscribed link,
/// each when due. Never fails: failures are logged and recorded in the store.
void refresh_calendar_downloads(const std::filesystem::path& folder, const std::string& base,
                                const records::OffsetTime& now);

/// Validates and stores a holiday country and region.
qo_core::Status<std::string> set_holiday_country(const std::filesystem::path& folder,
                                                 std::string_view country,
                                                 const std::optional<std::string>& region);
/// Stores a country choice and downloads its holidays; the text of the error otherwise.
std::optional<std::string> apply_holiday_choice(const std::filesystem::path& folder,
                                                std::string_view country,
                                                const std::optional<std::string>& region,
                                                const records::OffsetTime& now);
/// The countries the service offers: stored for 30 days, downloaded otherwise; never fails.
std::vector<records::CountryEntry> public_countries(const std::filesystem::path& folder,
                                                    const std::string& base, Date today);

}  // namespace qo_core::calendar
