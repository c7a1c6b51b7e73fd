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
/// A map key holding a non-negative decimal integer and nothing else.
std::optional<std::uint64_t> parse_id_key(std::string_view key);
}  // namespace detail

template <class V, class ReadValue>
qo_core::json::Status detail::read_id_map(qo_core::json::Reader& r,
                                          std::map<std::uint64_t, V>& out,
                                          ReadValue&& read_value) {
    out.clear();
    QO_TRY(r.begin_object());
    std::string_view key;
    for (;;) {
        QO_TRY_ASSIGN(bool more, r.next_key_view(key));
        if (!more) break;
        auto id = parse_id_key(key);
        if (!id) {
            return qo_core::Err{
                r.data_error("invalid value: string \"" + std::string(key) + "\", expected u64")};
        }
        // Read in place; ids come in ascending order, so the end is the usual place.
        const std::size_t before = out.size();
        auto it = out.try_emplace(out.end(), *id);
        if (out.size() == before) it->second = V{};
        QO_TRY(read_value(r, it->second));
    }
    return {};
}

}  // namespace qo_tray_lib::state
