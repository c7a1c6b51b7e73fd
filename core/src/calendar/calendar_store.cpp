// SPDX-License-Identifier: MIT
#include "qo_core/calendar/calendar_store.h"

#include <cmath>
#include <system_error>

#include "qo_core/store/store_catalogue.h"

namespace qo_core::calendar_store {

namespace {

// The calendar_update functions run their change through here, so they share one load mode and one
// write mode. A change that returns early leaves the file as it was loaded. The updated file is
// dropped and only the status goes back.
template <class Change>
FsStatus update(const std::filesystem::path& folder, Change&& change) {
    auto r = store::store_update<CalendarFile>(folder, k_store, store::LoadMode::Lenient,
                                               store::WriteMode::WhenChanged,
                                               std::forward<Change>(change));
    if (!r.ok()) return Err{std::move(r).error()};
    return {};
}

// The two stamps are set and cleared together. The instant is the one that holds downloads back
// for an hour.
void clear_failure(CalendarFile& f) {
    f.holidays_failed_on.reset();
    f.holidays_failed_at.reset();
}

}  // namespace

store::FsResult<CalendarFile> calendar_read(const std::filesystem::path& folder) {
    return store::store_read_or_default<CalendarFile>(folder, k_store);
}

// Poland without a region has its own value: "country" becomes "pl" when the stored country is PL.
// With a region it stays "country", because "pl" can't express one.
std::string choice_to_source(std::string_view choice, const CalendarFile& file) {
    if (choice == "country" && file.country == "PL" && !file.region) return "pl";
    return std::string(choice);
}

// "pl" gives PL even if no country is stored. Other choices, such as "days" or "none", give
// nothing, which sends the refresh on to the calendar link.
std::optional<std::string> chosen_country_code(const CalendarFile& file) {
    if (file.holidays == "pl") return "PL";
    if (file.holidays == "country" && file.country) return file.country;
    return std::nullopt;
}

FsStatus calendar_update_import_ics(const std::filesystem::path& folder, std::vector<Date> days,
                                    std::string name) {
    return update(folder, [&](CalendarFile& f) {
        f.holidays = "days";
        f.days = std::move(days);
        f.source = std::move(name);
        // Clearing the link and its date ends an earlier subscription; otherwise the next refresh
        // would replace the imported days.
        f.ics_url.reset();
        f.ics_fetched_on.reset();
    });
}

FsStatus calendar_update_ics_link(const std::filesystem::path& folder, std::vector<Date> days,
                                  std::string link, std::optional<std::string> source,
                                  std::string_view requested_link, bool redownload, Date today) {
    return update(folder, [&](CalendarFile& f) {
        // Tested inside the update, on the file as it is now, because the user may have changed
        // the choice or the link during the download.
        const bool still_used = f.holidays == "days" && f.ics_url && *f.ics_url == requested_link;
        // A new subscription passes false and replaces whatever was chosen before.
        if (redownload && !still_used) return;
        f.holidays = "days";
        f.days = std::move(days);
        f.source = std::move(source);
        f.ics_url = std::move(link);
        f.ics_fetched_on = today;
        clear_failure(f);
    });
}

FsStatus calendar_update_countries(const std::filesystem::path& folder,
                                   std::vector<CountryEntry> countries, Date today) {
    return update(folder, [&](CalendarFile& f) {
        f.countries = std::move(countries);
        f.countries_fetched_on = today;
    });
}

FsStatus calendar_update_downloads(const std::filesystem::path& folder, PublicFile file,
                                   std::string_view code) {
    return update(folder, [&](CalendarFile& f) {
        auto chosen = chosen_country_code(f);
        // If the user moved from DE to FR while DE was downloading, the DE result is dropped and
        // the failure stamps stay.
        if (!chosen || *chosen != code) return;
        f.public_holidays = std::move(file);
        clear_failure(f);
    });
}

FsStatus calendar_update_download(const std::filesystem::path& folder,
                                  const records::OffsetTime& now) {
    return update(folder, [&](CalendarFile& f) {
        // The day is stored in local time and the instant in UTC: 23:30 UTC on 1 May with an
        // offset of two hours is saved as 2 May.
        auto local = now.utc + now.offset;
        f.holidays_failed_on = Date(date::floor<date::days>(local));
        f.holidays_failed_at = now.utc;
    });
}

FsStatus calendar_update_on_refresh(const std::filesystem::path& folder,
                                    std::optional<std::vector<Date>> days,
                                    std::optional<std::string> name, Date today) {
    return update(folder, [&](CalendarFile& f) {
        // Starts from the stored entry, so days or a name that were not passed keep their old
        // values. The fetch date moves on either way.
        records::ZqFile zq = f.zq.value_or(records::ZqFile{});
        if (days) zq.days = std::move(*days);
        if (name) zq.name = std::move(name);
        zq.fetched_on = today;
        f.zq = std::move(zq);
    });
}

FsStatus calendar_update_on_refresh_2(const std::filesystem::path& folder,
                                      std::optional<double> hours,
                                      std::optional<std::string> from) {
    // A number that is not finite would be written as null; keep it out of the file.
    if (hours && !std::isfinite(*hours)) hours.reset();
    return update(folder, [&](CalendarFile& f) {
        // With neither value the whole entry goes. Otherwise it is replaced as a whole, so a value
        // that was not passed is cleared, not kept.
        if (!hours && !from) {
            f.working_time.reset();
            return;
        }
        f.working_time = records::WorkingFile{hours, std::move(from)};
    });
}

FsStatus calendar_update_country(const std::filesystem::path& folder, std::string country,
                                 std::optional<std::string> region) {
    return update(folder, [&](CalendarFile& f) {
        // The prefix and the choice below both read country, so it may be moved into the file only
        // after them.
        const std::string prefix = country + "-";
        if (region && region->starts_with(prefix)) {
            f.region = std::move(region);
        } else {
            f.region.reset();
        }
        // PL alone is saved as "pl"; PL with a region of its own is saved as "country".
        f.holidays = country == "PL" && !f.region ? "pl" : "country";
        f.country = std::move(country);
        clear_failure(f);
    });
}

FsStatus calendar_update_choice(const std::filesystem::path& folder, std::string_view choice) {
    return update(folder, [&](CalendarFile& f) {
        // "pl" may have been saved without a country. Writing PL has to come before the choice is
        // replaced, since choice_to_source reads the stored country and a later "country" choice
        // needs one.
        if (f.holidays == "pl") f.country = "PL";
        if (choice != "none") clear_failure(f);
        f.holidays = choice_to_source(choice, f);
    });
}

FsStatus calendar_update_default_country(const std::filesystem::path& folder,
                                         std::string_view holidays) {
    return update(folder, [&](CalendarFile& f) {
        // Fills in a choice only where none exists, so it can run again without undoing the user's
        // own.
        if (!f.holidays) f.holidays = std::string(holidays);
    });
}

FsStatus calendar_update_locale_country(const std::filesystem::path& folder,
                                        std::optional<std::string> code) {
    return update(folder, [&](CalendarFile& f) {
        if (f.holidays) return;
        if (code) {
            f.holidays = "country";
            f.country = std::move(code);
        } else {
            // Saving "none" also settles the choice, so later calls return at the test above.
            f.holidays = "none";
        }
    });
}

// Removes only these two entries; the holiday choice and its downloads stay.
FsStatus calendar_update_server_change(const std::filesystem::path& folder) {
    return update(folder, [](CalendarFile& f) {
        f.zq.reset();
        f.working_time.reset();
    });
}

FsStatus forget_server_stores(const std::filesystem::path& folder) {
    std::error_code ec;
    // A missing folder counts as success, as there is nothing to forget.
    if (!std::filesystem::exists(folder, ec)) return {};
    // The stores go first; if removing them fails, the calendar file is not changed.
    QO_TRY(store_catalogue::remove_server_stores(folder));
    return calendar_update_server_change(folder);
}

}  // namespace qo_core::calendar_store
