// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/calendar/calendar_file.h"
#include "qo_core/store/store.h"

namespace qo_core::calendar_store {

inline constexpr std::string_view k_store = "calendar";

using records::CalendarFile;
using records::CountryEntry;
using records::Date;
using records::PublicFile;
using store::FsStatus;

/// The tolerant read: a missing or unparsable file gives the empty record.
store::FsResult<CalendarFile> calendar_read(const std::filesystem::path& folder);

/// The text to store in "holidays" for a choice: "country" becomes "pl" for PL without region.
std::string choice_to_source(std::string_view choice, const CalendarFile& file);
/// The country whose public holidays apply: "PL" for "pl", the stored country for "country".
std::optional<std::string> chosen_country_code(const CalendarFile& file);

// Each update runs under the store's lock with the lenient load and writes only when the
// record changed.

/// An imported ICS file: holidays "days", its days and name; the subscribed link is dropped.
FsStatus calendar_update_import_ics(const std::filesystem::path& folder, std::vector<Date> days,
                                    std::string name);
/// A subscribed or re-downloaded link. A re-download applies only while the record still uses
/// `requested_link`.
FsStatus calendar_update_ics_link(const std::filesystem::path& folder, std::vector<Date> days,
                                  std::string link, std::optional<std::string> source,
                                  std::string_view requested_link, bool redownload, Date today);
FsStatus calendar_update_countries(const std::filesystem::path& folder,
                                   std::vector<CountryEntry> countries, Date today);
/// A public-holiday download for `code`, stored only while that country is still chosen.
FsStatus calendar_update_downloads(const std::filesystem::path& folder, PublicFile file,
                                   std::string_view code);
/// Marks a failed download at `now` (local day and UTC moment).
FsStatus calendar_update_download(const std::filesystem::path& folder,
                                  const records::OffsetTime& now);
/// The Easy8 holiday feed of a refresh; no days keeps the stored days.
FsStatus calendar_update_on_refresh(const std::filesystem::path& folder,
                                    std::optional<std::vector<Date>> days,
                                    std::optional<std::string> name, Date today);
/// The working time of a refresh; neither member removes it.
FsStatus calendar_update_on_refresh_2(const std::filesystem::path& folder,
                                      std::optional<double> hours, std::optional<std::string> from);
FsStatus calendar_update_country(const std::filesystem::path& folder, std::string country,
                                 std::optional<std::string> region);
FsStatus calendar_update_choice(const std::filesystem::path& folder, std::string_view choice);
/// Sets "holidays" only while it is absent.
FsStatus calendar_update_default_country(const std::filesystem::path& folder,
                                         std::string_view holidays);
/// While "holidays" is absent: "country" with the code, or "none" without one.
FsStatus calendar_update_locale_country(const std::filesystem::path& folder,
                                        std::optional<std::string> code);
/// Drops the server's holiday calendar and working time.
FsStatus calendar_update_server_change(const std::filesystem::path& folder);

/// Drops the data of the previous server when the user connects to another one: the
/// per-server stores as `store_catalogue::remove_server_stores` does, then the calendar's
/// server part. A missing folder is success and touches nothing. Stops at the first failure.
FsStatus forget_server_stores(const std::filesystem::path& folder);

}  // namespace qo_core::calendar_store
