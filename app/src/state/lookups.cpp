// SPDX-License-Identifier: MIT
#include "qo_tray_lib/state/lookups.h"

#include "qo_core/json/record.h"

namespace qo_tray_lib::state {

namespace json = qo_core::json;

namespace {

// Reads and writes the lookup tables as one JSON object. The position of a key in this list is its
// case number in read_lookups, while write_lookups spells the keys out itself, so adding, moving
// or renaming a key means changing these places together. Reading fills a local Lookups and hands
// it over only once the whole object has been read. Maps keyed by id become objects whose keys are
// the ids in decimal, because JSON keys are strings.
constexpr std::string_view k_keys[] = {"statuses",
                                       "priorities",
                                       "priority_order",
                                       "users",
                                       "resolved_status_id",
                                       "initial_status_id",
                                       "closed_status_ids",
                                       "default_priority_id",
                                       "learned_resolved_status_id",
                                       "resolved_override",
                                       "tracker_initial",
                                       "time_activity_id",
                                       "members",
                                       "members_at",
                                       "members_failed_at",
                                       "issue_people",
                                       "sprints"};
const json::StructInfo k_info{"Lookups", k_keys, 0, 0, false};

json::Status read_id_set(json::Reader& r, Ids& out) {
    std::vector<std::uint64_t> list;
    // Goes through a list first, so out stays as it was when an element fails to parse.
    QO_TRY(json::read_list(r, list, json::read_u64));
    out = Ids(list.begin(), list.end());
    return {};
}

json::Status read_texts(json::Reader& r, std::map<std::uint64_t, std::string>& out) {
    return detail::read_id_map(r, out, json::read_text);
}

// The map is ordered by number, so id 2 comes before 10 and equal content gives the same text each
// time.
void write_text_map(json::Writer& w, std::string_view key,
                    const std::map<std::uint64_t, std::string>& m) {
    w.key(key);
    w.begin_object();
    for (const auto& [id, text] : m) {
        w.key(std::to_string(id));
        w.string(text);
    }
    w.end_object();
}

void write_ids(json::Writer& w, const Ids& ids) {
    w.begin_array();
    for (auto id : ids) w.u64(id);
    w.end_array();
}

}  // namespace

Lookups lookups_default() {
    return Lookups{};
}

// The index returned is the position in k_keys, the same number the switch in read_lookups uses;
// an unknown key gives none.
std::optional<std::size_t> lookups_field_index(std::string_view key) {
    for (std::size_t i = 0; i < std::size(k_keys); ++i) {
        if (k_keys[i] == key) return i;
    }
    return std::nullopt;
}

json::Status read_lookups(json::Reader& r, Lookups& out) {
    Lookups l;
    QO_TRY(json::read_struct(r, k_info, [&](std::size_t i) -> json::Status {
        switch (i) {
            case 0:
                return read_texts(r, l.statuses);
            case 1:
                return read_texts(r, l.priorities);
            case 2:
                return json::read_list(r, l.priority_order, json::read_u64);
            case 3:
                return read_texts(r, l.users);
            case 4:
                return json::read_optional(r, l.resolved_status_id, json::read_u64);
            case 5:
                return json::read_optional(r, l.initial_status_id, json::read_u64);
            case 6:
                // Optional, so that null, meaning the closed statuses are not known, stays
                // distinct from an empty list.
                return json::read_optional(r, l.closed_status_ids, read_id_set);
            case 7:
                return json::read_optional(r, l.default_priority_id, json::read_u64);
            case 8:
                return json::read_optional(r, l.learned_resolved_status_id, json::read_u64);
            case 9:
                return json::read_optional(r, l.resolved_override, json::read_u64);
            case 10:
                return json::read_optional(
                    r, l.tracker_initial,
                    [](json::Reader& rr, std::map<std::uint64_t, std::uint64_t>& m) {
                        return detail::read_id_map(rr, m, json::read_u64);
                    });
            case 11:
                return json::read_optional(r, l.time_activity_id, json::read_u64);
            case 12:
                // Sets inside a map: {"4":[7,9]} gives project 4 the members 7 and 9.
                return detail::read_id_map(r, l.members, read_id_set);
            case 13:
                return read_texts(r, l.members_at);
            case 14:
                return read_texts(r, l.members_failed_at);
            case 15:
                return read_id_set(r, l.issue_people);
            // Stands for index 16, "sprints". A key appended to k_keys without a case of its own
            // would land here too and be read into the sprints.
            default:
                return read_texts(r, l.sprints);
        }
    }));
    out = std::move(l);
    return {};
}

// Writes the keys in the order of k_keys. Optional values that are absent are written as null,
// which read_optional takes back as absent.
void write_lookups(json::Writer& w, const Lookups& l) {
    w.begin_object();
    write_text_map(w, "statuses", l.statuses);
    write_text_map(w, "priorities", l.priorities);
    w.key("priority_order");
    w.begin_array();
    // Written in list order, since here the order itself is the information.
    for (auto id : l.priority_order) w.u64(id);
    w.end_array();
    write_text_map(w, "users", l.users);
    w.or_null("resolved_status_id", l.resolved_status_id);
    w.or_null("initial_status_id", l.initial_status_id);
    w.key("closed_status_ids");
    // The key has been written just above, as this form of or_null takes only the value. A set
    // that is present but empty gives [], an absent one null.
    w.or_null(l.closed_status_ids, [&](const Ids& ids) { write_ids(w, ids); });
    w.or_null("default_priority_id", l.default_priority_id);
    w.or_null("learned_resolved_status_id", l.learned_resolved_status_id);
    w.or_null("resolved_override", l.resolved_override);
    w.key("tracker_initial");
    w.or_null(l.tracker_initial, [&](const auto& initial) {
        w.begin_object();
        // Each entry maps a tracker to a status: tracker 3 with status 1 is written as "3":1.
        for (const auto& [tracker, status] : initial) {
            w.key(std::to_string(tracker));
            w.u64(status);
        }
        w.end_object();
    });
    w.or_null("time_activity_id", l.time_activity_id);
    w.key("members");
    w.begin_object();
    for (const auto& [project, ids] : l.members) {
        w.key(std::to_string(project));
        write_ids(w, ids);
    }
    w.end_object();
    write_text_map(w, "members_at", l.members_at);
    write_text_map(w, "members_failed_at", l.members_failed_at);
    w.key("issue_people");
    write_ids(w, l.issue_people);
    write_text_map(w, "sprints", l.sprints);
    w.end_object();
}

// Writes a key and its value without braces of its own, so the caller must have an object open.
// Use write_lookups where the bare object is wanted.
void serialize_lookups(json::Writer& w, const Lookups& l) {
    w.key("lookups");
    write_lookups(w, l);
}

}  // namespace qo_tray_lib::state
