// SPDX-License-Identifier: MIT
#include "qo_core/calendar/calendar_file.h"

#include <fmt/format.h>

#include "qo_core/json/number_keys.h"
#include "qo_core/json/record.h"

namespace qo_core::json {

namespace {

using records::Date;

// Translates the calendar records to and from JSON: the stored calendar file, the replies with
// holidays and countries, and short days. Each reader pairs a key table with a function that gets
// the index of the key and fills the matching field; small readers are nested in larger ones up to
// read_calendar. The writers in the second half mirror them for what is stored and leave out
// absent values. The key names and the order within each table therefore tie the halves together,
// and a new field needs a change in both.
Status read_text_list(Reader& r, std::vector<std::string>& out) {
    return read_list(r, out, read_text);
}

// Keeps a missing list apart from an empty one. For counties this matters: no list means the day
// applies everywhere, while an empty list matches no region.
template <class T>
Status read_optional_list(Reader& r, std::optional<std::vector<T>>& out,
                          Status (*element)(Reader&, T&)) {
    return read_optional(r, out,
                         [&](Reader& rr, std::vector<T>& v) { return read_list(rr, v, element); });
}

// The position in this table is the index that read_zq switches on, so keys and cases must be
// changed together. The same holds for the other tables here.
constexpr std::string_view k_zq_keys[] = {"days", "name", "fetchedOn"};
const StructInfo k_zq_info{"ZqFile", k_zq_keys, 0, 0, false};

Status read_zq(Reader& r, records::ZqFile& out) {
    return read_struct(r, k_zq_info, [&](std::size_t i) -> Status {
        switch (i) {
            case 0:
                return read_date_list(r, out.days);
            case 1:
                return read_optional(r, out.name, read_text);
            // The last key is handled by default so that each path returns a Status; a key added
            // to the table without a case of its own would end up here and be read as a date.
            default:
                return read_optional(r, out.fetched_on, read_date);
        }
    });
}

constexpr std::string_view k_working_keys[] = {"hours", "from"};
const StructInfo k_working_info{"WorkingFile", k_working_keys, 0, 0, false};

Status read_working(Reader& r, records::WorkingFile& out) {
    return read_struct(r, k_working_info, [&](std::size_t i) -> Status {
        // Only the type is checked here. Zero or negative hours and an odd start text are sorted
        // out later by load_calendar.
        if (i == 0) return read_optional(r, out.hours, read_f64);
        return read_optional(r, out.from, read_text);
    });
}

// One stored day: its date and, when it holds only in some places, the codes of those places.
constexpr std::string_view k_public_day_keys[] = {"date", "counties"};
const StructInfo k_public_day_info{"PublicDay", k_public_day_keys, 0b01, 0, false};

Status read_public_day(Reader& r, records::PublicDay& out) {
    return read_struct(r, k_public_day_info, [&](std::size_t i) -> Status {
        if (i == 0) return read_date(r, out.date);
        return read_optional_list(r, out.counties, read_text);
    });
}

Status read_years(Reader& r, std::map<std::int32_t, std::vector<records::PublicDay>>& out) {
    // Years are object keys in JSON, so they arrive as text and become numbers: "2025" is stored
    // under 2025. The last lambda words the error for a key that is no such number. Because out is
    // a map, the years end up ascending whatever their order in the file.
    return read_number_map(
        r, out, NumberKey::LeadingZeros,
        [&](Reader& rr, std::vector<records::PublicDay>& days) {
            return read_list(rr, days, read_public_day);
        },
        [](std::string_view key) { return fmt::format("invalid year `{}`, expected i32", key); });
}

constexpr std::string_view k_public_keys[] = {"country", "fetchedOn", "unsupported", "years"};
const StructInfo k_public_info{"PublicFile", k_public_keys, 0b0011, 0, false};

Status read_public(Reader& r, records::PublicFile& out) {
    return read_struct(r, k_public_info, [&](std::size_t i) -> Status {
        switch (i) {
            case 0:
                return read_text(r, out.country);
            case 1:
                return read_date(r, out.fetched_on);
            case 2:
                // A plain bool and not an optional, so a file without this key leaves the member
                // at its initial value.
                return read_bool(r, out.unsupported);
            default:
                return read_years(r, out.years);
        }
    });
}

constexpr std::string_view k_country_keys[] = {"code", "name"};
const StructInfo k_country_info{"CountryEntry", k_country_keys, 0b11, 0, false};

Status read_country(Reader& r, records::CountryEntry& out) {
    return read_struct(r, k_country_info, [&](std::size_t i) -> Status {
        // With two keys, index 0 is the code and anything else the name.
        return i == 0 ? read_text(r, out.code) : read_text(r, out.name);
    });
}

// Fourteen keys, numbered row by row from left to right: "holidays" is 0, "days" is 1, and
// "holidaysFailedAt" is 13, which the default case takes. Inserting a key in the middle shifts all
// later cases in read_calendar.
constexpr std::string_view k_file_keys[] = {"holidays",         "days",
                                            "source",           "zq",
                                            "workingTime",      "country",
                                            "region",           "public",
                                            "icsUrl",           "icsFetchedOn",
                                            "countries",        "countriesFetchedOn",
                                            "holidaysFailedOn", "holidaysFailedAt"};
const StructInfo k_file_info{"CalendarFile", k_file_keys, 0, 0, true};

// Unlike the nested readers, this one also passes out.unknown along. write_calendar_file gives the
// same member back to the writer, so top-level keys without a field here can outlast a read and a
// rewrite.
Status read_calendar(Reader& r, records::CalendarFile& out) {
    return read_struct(
        r, k_file_info,
        [&](std::size_t i) -> Status {
            switch (i) {
                case 0:
                    return read_optional(r, out.holidays, read_text);
                case 1:
                    // Not optional: a file without days and one with an empty list both end as an
                    // empty vector, which is why the writer may leave the key out.
                    return read_date_list(r, out.days);
                case 2:
                    return read_optional(r, out.source, read_text);
                case 3:
                    return read_optional(r, out.zq, read_zq);
                case 4:
                    return read_optional(r, out.working_time, read_working);
                case 5:
                    return read_optional(r, out.country, read_text);
                case 6:
                    return read_optional(r, out.region, read_text);
                case 7:
                    // The JSON key is "public", a reserved word in C++, so the member has a longer
                    // name.
                    return read_optional(r, out.public_holidays, read_public);
                case 8:
                    return read_optional(r, out.ics_url, read_text);
                case 9:
                    return read_optional(r, out.ics_fetched_on, read_date);
                case 10:
                    return read_list(r, out.countries, read_country);
                case 11:
                    return read_optional(r, out.countries_fetched_on, read_date);
                case 12:
                    return read_optional(r, out.holidays_failed_on, read_date);
                default:
                    // The one value with a time of day; the "On" fields beside it are plain dates.
                    return read_optional(r, out.holidays_failed_at, read_instant);
            }
        },
        &out.unknown);
}

constexpr std::string_view k_api_holiday_keys[] = {"date", "global", "counties", "types"};
const StructInfo k_api_holiday_info{"ApiHoliday", k_api_holiday_keys, 0b0001, 0, false};

// Reads one holiday of a service reply. This record is only read here, never written, and differs
// from the stored PublicDay: it also has the global flag and the types.
Status read_api_holiday(Reader& r, records::ApiHoliday& out) {
    return read_struct(r, k_api_holiday_info, [&](std::size_t i) -> Status {
        switch (i) {
            case 0:
                return read_date(r, out.date);
            case 1:
                return read_bool(r, out.global);
            case 2:
                return read_optional_list(r, out.counties, read_text);
            default:
                return read_text_list(r, out.types);
        }
    });
}

constexpr std::string_view k_api_country_keys[] = {"countryCode", "name"};
const StructInfo k_api_country_info{"ApiCountry", k_api_country_keys, 0b11, 0, false};

Status read_api_country(Reader& r, records::ApiCountry& out) {
    return read_struct(r, k_api_country_info, [&](std::size_t i) -> Status {
        // The service calls the field "countryCode", while the stored CountryEntry uses "code", so
        // the two records need separate readers.
        return i == 0 ? read_text(r, out.country_code) : read_text(r, out.name);
    });
}

constexpr std::string_view k_short_day_keys[] = {"day", "logged", "missing"};
const StructInfo k_short_day_info{"ShortDay", k_short_day_keys, 0b111, 0, false};

}  // namespace

// Stands outside the unnamed namespace so that other sources can use it too; the readers above
// reach it through its declaration in the header.
Status read_date_list(Reader& r, std::vector<records::Date>& out) {
    return read_list(r, out, read_date);
}

// The counterpart of write_short_day, with the same three keys, so a written day can be read back.
Status read_short_day(Reader& r, records::ShortDay& out) {
    return read_struct(r, k_short_day_info, [&](std::size_t i) -> Status {
        switch (i) {
            case 0:
                return read_date(r, out.day);
            case 1:
                return read_f64(r, out.logged);
            default:
                return read_f64(r, out.missing);
        }
    });
}

}  // namespace qo_core::json

namespace qo_core::records {

namespace {

void write_dates(json::Writer& w, const std::vector<Date>& days) {
    w.begin_array();
    // Dates are written as text and not as numbers, in the form that date_text gives.
    for (const auto& d : days) w.string(date_text(d));
    w.end_array();
}

void write_texts(json::Writer& w, const std::vector<std::string>& list) {
    w.begin_array();
    for (const auto& t : list) w.string(t);
    w.end_array();
}

void write_country(json::Writer& w, const CountryEntry& c) {
    w.begin_object();
    w.key("code");
    w.string(c.code);
    w.key("name");
    w.string(c.name);
    w.end_object();
}

// An absent value leaves out the whole key and doesn't write null. A present but empty text is
// still written, so the two stay apart after reading back.
void opt_text(json::Writer& w, std::string_view key, const std::optional<std::string>& v) {
    if (!v) return;
    w.key(key);
    w.string(*v);
}

// Follows the same rule as opt_text, with the date turned into text first.
void opt_date(json::Writer& w, std::string_view key, const std::optional<Date>& v) {
    if (!v) return;
    w.key(key);
    w.string(date_text(*v));
}

void write_zq(json::Writer& w, const ZqFile& z) {
    w.begin_object();
    // Written even when the list is empty, unlike the days at the top level. The record itself
    // says that a fetch took place, and easy8_days deals with the empty list.
    w.key("days");
    write_dates(w, z.days);
    opt_text(w, "name", z.name);
    opt_date(w, "fetchedOn", z.fetched_on);
    w.end_object();
}

void write_working(json::Writer& w, const WorkingFile& f) {
    w.begin_object();
    // Hours left unset give no key; with from missing too, the result is an empty object.
    if (f.hours) {
        w.key("hours");
        w.f64(*f.hours);
    }
    opt_text(w, "from", f.from);
    w.end_object();
}

void write_public(json::Writer& w, const PublicFile& p) {
    w.begin_object();
    w.key("country");
    w.string(p.country);
    w.key("fetchedOn");
    w.string(date_text(p.fetched_on));
    w.key("unsupported");
    w.boolean(p.unsupported);
    w.key("years");
    w.begin_object();
    for (const auto& [year, days] : p.years) {
        // JSON keys must be text, so 2025 becomes "2025", which read_years turns back into a
        // number. The map is ordered, so the years come out ascending and equal data gives the
        // same order each time.
        w.key(std::to_string(year));
        w.begin_array();
        for (const auto& d : days) {
            w.begin_object();
            w.key("date");
            w.string(date_text(d.date));
            // The key is left out only when there is no list at all; an empty list is written as
            // an empty array, so a day that applies everywhere doesn't turn into one that applies
            // nowhere, or the reverse.
            if (d.counties) {
                w.key("counties");
                write_texts(w, *d.counties);
            }
            w.end_object();
        }
        w.end_array();
    }
    w.end_object();
    w.end_object();
}

}  // namespace

json::Result<CalendarFile> calendar_file_from_json(std::string_view bytes) {
    // The root of the reading side: read_calendar fills the record, and a failure comes back in
    // the Result.
    return json::parse_whole<CalendarFile>(bytes, json::read_calendar);
}

// Writes the keys in the order of k_file_keys and leaves out what is absent or empty, so a default
// CalendarFile gives just the braces unless unknown fields are kept.
void write_calendar_file(json::Writer& w, const CalendarFile& f) {
    w.begin_object();
    opt_text(w, "holidays", f.holidays);
    if (!f.days.empty()) {
        w.key("days");
        write_dates(w, f.days);
    }
    opt_text(w, "source", f.source);
    if (f.zq) {
        w.key("zq");
        write_zq(w, *f.zq);
    }
    if (f.working_time) {
        w.key("workingTime");
        write_working(w, *f.working_time);
    }
    opt_text(w, "country", f.country);
    opt_text(w, "region", f.region);
    if (f.public_holidays) {
        w.key("public");
        write_public(w, *f.public_holidays);
    }
    opt_text(w, "icsUrl", f.ics_url);
    opt_date(w, "icsFetchedOn", f.ics_fetched_on);
    // An empty list is left out, and reading the file back gives an empty vector again.
    if (!f.countries.empty()) {
        w.key("countries");
        w.begin_array();
        for (const auto& c : f.countries) write_country(w, c);
        w.end_array();
    }
    opt_date(w, "countriesFetchedOn", f.countries_fetched_on);
    opt_date(w, "holidaysFailedOn", f.holidays_failed_on);
    if (f.holidays_failed_at) {
        w.key("holidaysFailedAt");
        // This is an instant, so it is written in UTC and not as a bare date.
        w.string(utc_text(*f.holidays_failed_at));
    }
    // Comes last and inside the object, so the kept fields follow the known ones and lie at the
    // same level as before.
    w.unknown(f.unknown);
    w.end_object();
}

std::string serialize_calendar_file(const CalendarFile& f) {
    // The stored file goes through the store's pretty writer, while the country list below is
    // compact.
    return store::write_pretty(f);
}

std::string serialize_country_entry_list(const std::vector<CountryEntry>& list) {
    json::Writer w(json::Layout::Compact);
    w.begin_array();
    for (const auto& c : list) write_country(w, c);
    w.end_array();
    return w.take();
}

json::Result<std::vector<ApiHoliday>> api_holidays_from_json(std::string_view bytes) {
    return json::parse_whole<std::vector<ApiHoliday>>(
        bytes, [](json::Reader& r, std::vector<ApiHoliday>& out) {
            // The reply is an array at the top level, so the list reader is the root and each
            // element goes through read_api_holiday.
            return json::read_list(r, out, json::read_api_holiday);
        });
}

json::Result<std::vector<ApiCountry>> api_countries_from_json(std::string_view bytes) {
    // The same shape as the holiday reply: a bare array, here of code and name pairs.
    return json::parse_whole<std::vector<ApiCountry>>(
        bytes, [](json::Reader& r, std::vector<ApiCountry>& out) {
            return json::read_list(r, out, json::read_api_country);
        });
}

// Writes all three keys each time, with no value left out. It adds to a writer owned by the
// caller, so a day can be placed inside a larger list or object.
void write_short_day(json::Writer& w, const ShortDay& d) {
    w.begin_object();
    w.key("day");
    w.string(date_text(d.day));
    w.key("logged");
    w.f64(d.logged);
    w.key("missing");
    w.f64(d.missing);
    w.end_object();
}

}  // namespace qo_core::records
