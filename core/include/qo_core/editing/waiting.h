// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/json/json.h"
#include "qo_core/json/time_values.h"
#include "qo_core/records/issue_change.h"
#include "qo_core/store/store.h"

namespace qo_core::records {

/// Why a queued write waits for the user.
struct Held {
    enum class Kind {
        Changed,  // "changed"
        Unsure,   // "unsure"
        Refused,  // "refused"
    };
    Kind kind = Kind::Changed;
    std::string message;  ///< only for `Refused`: the server's message

    static Held changed() { return Held{Kind::Changed, {}}; }
    static Held unsure() { return Held{Kind::Unsure, {}}; }
    static Held refused(std::string message) { return Held{Kind::Refused, std::move(message)}; }
    bool operator==(const Held& o) const {
        return kind == o.kind && (kind != Kind::Refused || message == o.message);
    }
};

/// One queued write of a ticket change, time to log, or both.
struct Waiting {
    std::uint64_t id = 0;
    std::uint64_t issue_id = 0;  // "issueId"
    std::string subject;
    std::optional<IssueChange> change;
    std::string text;
    std::optional<double> hours;
    std::optional<std::uint64_t> activity;
    std::optional<std::string> seen;
    Instant queued_at{};  // "queuedAt"
    bool checked = false;
    std::optional<Held> held;

    bool operator==(const Waiting&) const = default;
};

/// The whole of outbox.json.
struct OutboxFile {
    std::uint64_t next = 0;  ///< the last id handed out
    std::vector<Waiting> items;

    bool operator==(const OutboxFile&) const = default;
};

json::Result<OutboxFile> outbox_file_from_json(std::string_view bytes);
void write_outbox_file(json::Writer& w, const OutboxFile& f);
void write_waiting(json::Writer& w, const Waiting& entry);
void write_held(json::Writer& w, const Held& held);

/// Same length and every entry equal in all eleven members.
bool waiting_lists_equal(const std::vector<Waiting>& a, const std::vector<Waiting>& b);

}  // namespace qo_core::records

namespace qo_core::json {

/// null, or a `Held` object (tagged by "kind", other members ignored) or array.
Status read_optional_held(Reader& r, std::optional<records::Held>& out);
Status read_waiting(Reader& r, records::Waiting& out);

}  // namespace qo_core::json

namespace qo_core::store {

template <>
struct RecordCodec<records::OutboxFile> {
    /// Queued changes with their notes, kept while offline.
    static constexpr std::uint64_t max_bytes = 32'000'000;
    static records::OutboxFile make_default() { return {}; }
    static json::Result<records::OutboxFile> parse(std::string_view b) {
        return records::outbox_file_from_json(b);
    }
    static void write(json::Writer& w, const records::OutboxFile& v) {
        records::write_outbox_file(w, v);
    }
};

}  // namespace qo_core::store
