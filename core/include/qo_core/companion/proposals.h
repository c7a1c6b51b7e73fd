// SPDX-License-Identifier: MIT
// The companion: may use base, json, records, store, text, plan.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/companion/proposal_record.h"
#include "qo_core/json/json.h"

namespace qo_core::proposals {

/// The proposals file as written: `next` and the entries of `list` as their JSON texts.
struct Wire {
    std::uint64_t next = 0;
    std::vector<std::string_view> list;  ///< views into the parsed bytes
};

/// The readable proposals and, apart, the entries of a kind this program does not know.
struct Parsed {
    std::vector<records::Proposal> proposals;
    std::vector<std::string> set_aside;  ///< the entries' JSON texts, unchanged
};

/// Reads the file's frame: object form, or [next, list] with either left off from the end.
json::Result<Wire> wire_from_json(std::string_view bytes);
/// Reads every entry; one naming an unknown kind or field is set aside, any other fault fails
/// the whole list.
json::Result<Parsed> parse_proposals(const std::vector<std::string_view>& list);
/// The readable proposals of the shared store "proposals" in file order, read without the lock;
/// a missing file gives none.
qo_core::Result<std::vector<records::Proposal>, std::string> load_proposals(
    const std::filesystem::path& shared_dir);
/// The proposals the page lists: the store's, less "quiet" and "roadmap"; none when the store
/// cannot be read.
std::vector<records::Proposal> current_proposals(const std::filesystem::path& shared_dir);
/// The tray's proposals check: a listed proposal counts unless it logs time on a day after
/// `today` or its kind is one the user kept turning down in the last 56 days.
bool proposals_need_attention(const std::filesystem::path& shared_dir, records::Date today);
/// The action's "kind" text.
std::string action_kind(const records::Action& action);
/// A compact JSON array of the proposals.
std::string serialize_proposal_list(const std::vector<records::Proposal>& list);

}  // namespace qo_core::proposals
