// SPDX-License-Identifier: MIT
#pragma once

#include <date/date.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/json/json.h"
#include "qo_core/json/record.h"

// The files whose entries stay raw JSON values (habits, signals): "version", "entries", then the
// members this program does not know. Each entry is read on its own; one that does not read
// stays in the list as it is.
namespace qo_core::detail {

inline constexpr std::string_view entry_list_keys[] = {"version", "entries"};

/// Reads a whole entry-list file into `File` (members `version`, `entries`, `unknown`).
template <class File>
json::Result<File> entry_list_file_from_json(std::string_view bytes, std::string_view type_name) {
    return json::parse_whole<File>(bytes, [&](json::Reader& r, File& f) {
        return json::read_struct(
            r, json::StructInfo{type_name, entry_list_keys, 0b01, 0, true},
            [&](std::size_t i) -> json::Status {
                if (i == 0) return json::read_u32(r, f.version);
                return json::read_raw_list(r, f.entries);
            },
            &f.unknown);
    });
}

void write_entry_list_file(json::Writer& w, std::uint32_t version,
                           const std::vector<json::Value>& entries,
                           const json::UnknownKeys& unknown);

/// Reads one raw entry with `read` (object or array form); none when it does not read.
template <class T, class Read>
std::optional<T> entry_from_value(const json::Value& v, Read&& read) {
    if (!v.is_object() && !v.is_array()) return std::nullopt;
    const std::string text = json::to_compact(v);
    T out{};
    json::Reader r(text);
    if (!read(r, out).ok() || !r.finish().ok()) return std::nullopt;
    return out;
}

/// Removes the objects whose "at" reads as strict RFC 3339 and whose day, taken at `offset`, is
/// before `cutoff`; every other value stays. No cut-off removes nothing.
void drop_dated_values_before(std::vector<json::Value>& values,
                              std::optional<date::year_month_day> cutoff,
                              std::chrono::minutes offset);

}  // namespace qo_core::detail
