// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/json/json.h"
#include "qo_core/json/time_values.h"
#include "qo_core/store/store.h"

namespace qo_core::records {

/// The Easy8 holiday calendar of the signed-in user.
struct ZqFile {
    std::vector<Date> days;
    std::optional<std::string> name;
    std::optional<Date> fetched_on;  // "fetchedOn"

    bool operator==(const ZqFile&) const = default;
};

/// The working time taken from the server.
struct WorkingFile {
    std::optional<double> hours;
    std::optional<std::string> from;

    bool operator==(const WorkingFile&) const = default;
};

/// One public holiday; `counties` limits it to regions, none means the whole country.
struct PublicDay {
    Date date;
    std::optional<std::vector<std::string>> counties;

    bool operator==(const PublicDay&) const = default;
};

/// The public holidays downloaded for one country.
struct PublicFile {
    std::string country;
    Date fetched_on;  // "fetchedOn"
    bool unsupported = false;
    std::map<std::int32_t, std::vector<PublicDay>> years;

    bool operator==(const PublicFile&) const = default;
};

/// One country of the public-holiday service.
struct CountryEntry {
    std::string code;
    std::string name;

    bool operator==(const CountryEntry&) const = default;
};

/// The whole of calendar.json; keys it does not know are kept.
struct CalendarFile {
    std::optional<std::string> holidays;  ///< "none", "days", "country" or "pl"
    std::vector<Date> days;
    std::optional<std::string> source;
    std::optional<ZqFile> zq;
    std::optional<WorkingFile> working_time;  // "workingTime"
    std::optional<std::string> country;
    std::optional<std::string> region;
    std::optional<PublicFile> public_holidays;  // "public"
    std::optional<std::string> ics_url;         // "icsUrl"
    std::optional<Date> ics_fetched_on;         // "icsFetchedOn"
    std::vector<CountryEntry> countries;
    std::optional<Date> countries_fetched_on;   // "countriesFetchedOn"
    std::optional<Date> holidays_failed_on;     // "holidaysFailedOn"
    std::optional<Instant> holidays_failed_at;  // "holidaysFailedAt"
    json::UnknownKeys unknown;

    bool operator==(const CalendarFile&) const = default;
};

/// One element of the public-holiday service's holiday list.
struct ApiHoliday {
    Date date;
    bool global = false;
    std::optional<std::vector<std::string>> counties;
    std::vector<std::string> types;
};

/// One element of the public-holiday service's country list.
struct ApiCountry {
    std::string country_code;  // "countryCode"
    std::string name;
};

/// One day whose logged time falls short.
struct ShortDay {
    Date day;
    double logged = 0;
    double missing = 0;

    bool operator==(const ShortDay&) const = default;
};

json::Result<CalendarFile> calendar_file_from_json(std::string_view bytes);
void write_calendar_file(json::Writer& w, const CalendarFile& f);
/// The file's bytes: pretty, no final line break.
std::string serialize_calendar_file(const CalendarFile& f);
/// A compact array of {"code","name"} objects.
std::string serialize_country_entry_list(const std::vector<CountryEntry>& list);

json::Result<std::vector<ApiHoliday>> api_holidays_from_json(std::string_view bytes);
json::Result<std::vector<ApiCountry>> api_countries_from_json(std::string_view bytes);

void write_short_day(json::Writer& w, const ShortDay& d);

}  // namespace qo_core::records

namespace qo_core::json {

Status read_short_day(Reader& r, records::ShortDay& out);
/// A JSON array of dates.
Status read_date_list(Reader& r, std::vector<records::Date>& out);

}  // namespace qo_core::json

namespace qo_core::store {

template <>
struct RecordCodec<records::CalendarFile> {
    /// Days off and the public holidays of a few countries and years.
    static constexpr std::uint64_t max_bytes = 16'000'000;
    static records::CalendarFile make_default() { return {}; }
    static json::Result<records::CalendarFile> parse(std::string_view b) {
        return records::calendar_file_from_json(b);
    }
    static void write(json::Writer& w, const records::CalendarFile& v) {
        records::write_calendar_file(w, v);
    }
};

}  // namespace qo_core::store
