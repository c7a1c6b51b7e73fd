// SPDX-License-Identifier: MIT
#include "qo_core/companion/proposals.h"

#include "qo_core/json/record.h"
#include "qo_core/plan/signal_log.h"
#include "qo_core/store/store.h"
#include "qo_core/store/store_catalogue.h"

namespace qo_core::proposals {

namespace {

// The companion's proposals for the user: a few dozen short entries.
constexpr std::uint64_t proposals_max_bytes = 4'000'000;

// The position of a key here is the index the reader callback gets: 0 for "next", 1 for "list".
// Reordering the names means changing the callback in wire_from_json too.
constexpr std::string_view k_wire_keys[] = {"next", "list"};
constexpr json::StructInfo k_wire_info{"Wire", k_wire_keys, 0};

// The kind of failure is told from the start of the message text alone. If the JSON reader worded
// this error differently, parse_proposals would reject the whole list instead of setting the entry
// aside.
bool starts_with_unknown_variant(const json::Error& e) {
    return std::string_view(e.message).starts_with("unknown variant");
}

}  // namespace

// The list is cut into views of `bytes` without reading the entries, so that parse_proposals can
// judge each one separately. The caller must keep the buffer alive for as long as it uses the
// list.
json::Result<Wire> wire_from_json(std::string_view bytes) {
    return json::parse_whole<Wire>(bytes, [&](json::Reader& r, Wire& w) {
        return json::read_struct(r, k_wire_info, [&](std::size_t i) -> json::Status {
            if (i == 0) return json::read_u64(r, w.next);
            if (r.peek() != json::Token::Array) return Err{r.invalid_type("a sequence")};
            w.list.clear();
            QO_TRY(r.begin_array());
            for (;;) {
                QO_TRY_ASSIGN(bool more, r.next_element());
                if (!more) break;
                // The result is not needed; peeking brings the reader to the next token, so the
                // offset taken below is where the value starts.
                r.peek();
                const auto start = r.offset();
                QO_TRY(r.skip_value());
                // A value that starts at offset 20 and ends at offset 35 becomes a 15-byte view of
                // the input.
                w.list.push_back(bytes.substr(start, r.offset() - start));
            }
            return {};
        });
    });
}

json::Result<Parsed> parse_proposals(const std::vector<std::string_view>& list) {
    Parsed out;
    for (std::string_view entry : list) {
        auto p = records::read_proposal_value(entry);
        if (p.ok()) {
            out.proposals.push_back(std::move(p).value());
        } else if (starts_with_unknown_variant(p.error())) {
            // An action variant this program does not know costs only its own entry; the loop goes
            // on with the rest.
            out.set_aside.emplace_back(entry);
        } else {
            // Any other error fails the whole list, and the proposals already read are dropped
            // with it.
            return Err{std::move(p).error()};
        }
    }
    return out;
}

qo_core::Result<std::vector<records::Proposal>, std::string> load_proposals(
    const std::filesystem::path& shared_dir) {
    auto bytes = store::read_file_bytes(
        store::record_path(shared_dir, store_catalogue::names::proposals), proposals_max_bytes);
    if (!bytes.ok()) return Err{std::string("the proposals could not be read")};
    // A read that succeeds without content is an empty list, while a failed read is an error.
    if (!bytes.value()) return std::vector<records::Proposal>{};
    // The wire list points into the buffer held by `bytes`, which therefore has to live until
    // parse_proposals is done.
    auto wire = wire_from_json(**bytes);
    if (!wire.ok()) return Err{wire.error().text()};
    auto parsed = parse_proposals(wire->list);
    if (!parsed.ok()) return Err{parsed.error().text()};
    // Entries that were set aside are not passed on to the caller.
    return std::move(parsed->proposals);
}

std::vector<records::Proposal> current_proposals(const std::filesystem::path& shared_dir) {
    auto loaded = load_proposals(shared_dir);
    // Callers cannot tell a failed load from an empty list here; load_proposals keeps the two
    // apart.
    if (!loaded.ok()) return {};
    std::vector<records::Proposal> out;
    for (auto& p : loaded.value()) {
        if (std::holds_alternative<records::action::Quiet>(p.action) ||
            std::holds_alternative<records::action::Roadmap>(p.action))
            continue;
        out.push_back(std::move(p));
    }
    return out;
}

bool proposals_need_attention(const std::filesystem::path& shared_dir, records::Date today) {
    const auto listed = current_proposals(shared_dir);
    if (listed.empty()) return false;
    // When the signals cannot be loaded, the tally is built from an empty list, so no proposal is
    // damped.
    auto signals = signals::load_signals(store_catalogue::StoreAccess{shared_dir});
    // Going through sys_days makes this plain day arithmetic across month ends: 56 days before 1
    // March 2024 is 5 January 2024.
    const auto since = records::Date(date::sys_days(today) - date::days(56));
    const auto damped =
        signals::signal_tally_map(signals.ok() ? signals.value() : std::vector<records::Signal>{},
                                  records::Feature::Proposal, since);
    for (const auto& p : listed) {
        // Time to be logged on a later day does not ask for attention yet; an entry for today
        // does.
        if (const auto* log = std::get_if<records::action::LogTime>(&p.action);
            log && log->spent_on > today)
            continue;
        // The tally is looked up by the text that action_kind returns, so one damped kind silences
        // all proposals of that kind.
        if (damped.contains(action_kind(p.action))) continue;
        return true;
    }
    return false;
}

std::string action_kind(const records::Action& action) {
    const json::Value v = records::action_to_value(action);
    const auto it = v.find("kind");
    // An action without a text "kind" gives an empty string, not an error.
    if (it == v.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

std::string serialize_proposal_list(const std::vector<records::Proposal>& list) {
    json::Writer w;
    w.begin_array();
    for (const auto& p : list) records::serialize_proposal(w, p);
    w.end_array();
    return w.take();
}

}  // namespace qo_core::proposals
