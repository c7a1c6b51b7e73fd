// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/json/json.h"
#include "qo_core/json/number_keys.h"

namespace qo_tray_lib::state {

using Ids = std::set<std::uint64_t>;

/// What the tray knows about the one server its state belongs to. An absent optional set or map
/// (not known) differs from an empty one.
struct Lookups {
    std::map<std::uint64_t, std::string> statuses;
    std::map<std::uint64_t, std::string> priorities;
    std::vector<std::uint64_t> priority_order;
    std::map<std::uint64_t, std::string> users;
    std::optional<std::uint64_t> resolved_status_id;
    std::optional<std::uint64_t> initial_status_id;
    std::optional<Ids> closed_status_ids;
    std::optional<std::uint64_t> default_priority_id;
    std::optional<std::uint64_t> learned_resolved_status_id;
    std::optional<std::uint64_t> resolved_override;
    std::optional<std::map<std::uint64_t, std::uint64_t>> tracker_initial;
    std::optional<std::uint64_t> time_activity_id;
    std::map<std::uint64_t, Ids> members;
    std::map<std::uint64_t, std::string> members_at;
    std::map<std::uint64_t, std::string> members_failed_at;
    Ids issue_people;
    std::map<std::uint64_t, std::string> sprints;
    /// Never stored: empty after every load and reset.
    std::map<std::uint64_t, std::string> unsaved_names;

    bool operator==(const Lookups&) const = default;
};

Lookups lookups_default();
/// Writes the member "lookups" of the object being written.
void serialize_lookups(qo_core::json::Writer& w, const Lookups& l);
/// The lookups object alone.
void write_lookups(qo_core::json::Writer& w, const Lookups& l);
qo_core::json::Status read_lookups(qo_core::json::Reader& r, Lookups& out);
/// The field number 0 to 16 of a key; none for a key that is skipped.
std::optional<std::size_t> lookups_field_index(std::string_view key);

namespace detail {
/// An object whose keys are decimal ids; a repeated id keeps its later value.
template <class V, class ReadValue>
qo_core::json::Status read_id_map(qo_core::json::Reader& r, std::map<std::uint64_t, V>& out,
                                  ReadValue&& read_value);
}  // namespace detail

template <class V, class ReadValue>
qo_core::json::Status detail::read_id_map(qo_core::json::Reader& r, std::map<std::uint64_t, V>& out,
                                          ReadValue&& read_value) {
    // Leading zeros are taken: "007" is id 7.
    return qo_core::json::read_number_map(
        r, out, qo_core::json::NumberKey::LeadingZeros, read_value, [](std::string_view key) {
            return "invalid value: string \"" + std::string(key) + "\", expected u64";
        });
}

}  // namespace qo_tray_lib::state
