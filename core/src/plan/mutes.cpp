// SPDX-License-Identifier: MIT
#include "qo_core/plan/mutes.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "qo_core/store/store_catalogue.h"

namespace qo_core::mutes {

namespace {

// Keeps the muted suggestion keys in the store folder and turns them into sets, display rows and
// JSON. Changes go through update, which edits the loaded file in place inside store_update;
// add_mute, remove_mute and clear_mutes wrap those updates and drop the resulting file. load_mutes
// filters out expired entries, and muted_keys builds on it. describe_mute splits a key into parts
// and resolves the ids against NameMaps, so names have to be collected before rows are built.
constexpr std::string_view k_store = store_catalogue::names::mutes;

/// Digits with an optional leading "+", fitting 64 bits.
std::optional<std::uint64_t> read_key_number(std::string_view text) {
    // std::from_chars takes no leading plus, so it is stripped here: "+12" gives 12, while "+"
    // alone and "+-5" are refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // A number above 18446744073709551615 passes the digit test but fails here with a range error
    // instead of wrapping.
    if (ec != std::errc{} || p != text.data() + text.size()) return std::nullopt;
    return v;
}

// An id without a known name still yields readable text: prefix "user #" and id 9 give "user #9".
std::string name_or(const std::map<std::uint64_t, std::string>& names, std::uint64_t id,
                    std::string_view missing_prefix) {
    auto it = names.find(id);
    return it != names.end() ? it->second : fmt::format("{}{}", missing_prefix, id);
}

// Runs change on the loaded file and gives store_update a copy of the result. change works by
// mutation; anything it returns is ignored.
template <class Change>
store::FsResult<MuteFile> update(const StoreAccess& store, Change&& change) {
    return store::store_update<MuteFile>(store.folder, k_store, store::LoadMode::Lenient,
                                         store::WriteMode::Always, [&](MuteFile& f) {
                                             change(f);
                                             return f;
                                         });
}

store::FsStatus status_of(store::FsResult<MuteFile> r) {
    if (!r.ok()) return Err{std::move(r).error()};
    return {};
}

}  // namespace

store::FsResult<MuteFile> mutes_read(const std::filesystem::path& folder) {
    return store::store_read_or_default<MuteFile>(folder, k_store);
}

store::FsResult<MuteFile> mutes_read_strict(const StoreAccess& store) {
    return store::store_read<MuteFile>(store.folder, k_store);
}

store::FsResult<std::vector<MutePair>> load_mutes(const StoreAccess& store,
                                                  time_text::SysNanos now) {
    QO_TRY_ASSIGN(auto file, mutes_read_strict(store));
    std::vector<MutePair> out;
    for (const auto& m : file.mutes) {
        // An entry is dropped only when its time parses and is older than mute_lifetime. One
        // exactly that old stays, as does one dated in the future or with text that does not
        // parse, so a damaged date keeps its suggestion muted.
        if (auto at = time_text::parse_rfc3339(m.at); at && now - at->utc > mute_lifetime) continue;
        out.push_back({m.key, m.at});
    }
    return out;
}

store::FsResult<std::set<std::string>> muted_keys(const StoreAccess& store,
                                                  time_text::SysNanos now) {
    QO_TRY_ASSIGN(auto pairs, load_mutes(store, now));
    std::set<std::string> keys;
    for (auto& p : pairs) keys.insert(std::move(p.key));
    return keys;
}

store::FsResult<MuteFile> mutes_update_add(const StoreAccess& store, std::string_view key,
                                           std::string_view at) {
    return update(store, [&](MuteFile& f) {
        json::UnknownKeys kept;
        auto first = std::find_if(f.mutes.begin(), f.mutes.end(),
                                  [&](const MuteEntry& m) { return m.key == key; });
        // Unknown members must be taken before the removal below destroys the entry. If the key
        // occurs several times, only the first entry's unknown members survive, and the list ends
        // with a single entry for the key, at the back with the new time.
        if (first != f.mutes.end()) kept = std::move(first->unknown);
        records::remove_mutes_with_key(f.mutes, key);
        f.mutes.push_back(MuteEntry{std::string(key), std::string(at), std::move(kept)});
    });
}

store::FsResult<MuteFile> mutes_update_remove(const StoreAccess& store, std::string_view key) {
    return update(store, [&](MuteFile& f) { records::remove_mutes_with_key(f.mutes, key); });
}

store::FsResult<MuteFile> mutes_update_clear(const StoreAccess& store) {
    return update(store, [](MuteFile& f) { f.mutes.clear(); });
}

store::FsStatus add_mute(const StoreAccess& store, std::string_view key, std::string_view at) {
    return status_of(mutes_update_add(store, key, at));
}
store::FsStatus remove_mute(const StoreAccess& store, std::string_view key) {
    return status_of(mutes_update_remove(store, key));
}
store::FsStatus clear_mutes(const StoreAccess& store) {
    return status_of(mutes_update_clear(store));
}

// There is no default label, so a compiler that checks enum switches can point out a kind added
// later.
std::string_view suggestion_kind_text(SuggestionKind kind) {
    switch (kind) {
        case SuggestionKind::Next:
            return "next";
        case SuggestionKind::Receiver:
            return "receiver";
        case SuggestionKind::Owner:
            return "owner";
        case SuggestionKind::Role:
            return "role";
        case SuggestionKind::Other:
            break;
    }
    return "other";
}

LearnedSuggestion describe_mute(std::string_view key, std::string_view at, const NameMaps& maps) {
    LearnedSuggestion row{std::string(key), std::string(at), SuggestionKind::Other, {}, {}};
    std::vector<std::string_view> parts;
    // Splits at each colon and keeps empty parts: "next:3:" gives "next", "3" and an empty part.
    // Even an empty key yields one part, so parts.front() below is valid.
    for (std::size_t start = 0;;) {
        auto colon = key.find(':', start);
        parts.push_back(key.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    std::vector<std::uint64_t> n;
    bool numbers = true;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        auto v = read_key_number(parts[i]);
        if (!v) {
            numbers = false;
            break;
        }
        n.push_back(*v);
    }
    const std::string_view word = parts.front();
    auto status = [&](std::uint64_t id) { return name_or(maps.statuses, id, "#"); };
    // "next:3:5" becomes project 3 and status 5. With "next:3:5:7" n.size() is 3, which no longer
    // matches, and the key ends up as Other.
    if (numbers && word == "next" && n.size() == 2) {
        row.kind = SuggestionKind::Next;
        row.project = name_or(maps.projects, n[0], "#");
        row.names = {status(n[1])};
    } else if (numbers && word == "receiver" && n.size() == 3) {
        row.kind = SuggestionKind::Receiver;
        row.project = name_or(maps.projects, n[0], "#");
        row.names = {status(n[1]), status(n[2])};
    } else if (numbers && word == "owner" && n.size() == 2) {
        row.kind = SuggestionKind::Owner;
        row.project = name_or(maps.projects, n[0], "#");
        row.names = {name_or(maps.trackers, n[1], "#")};
    } else if (numbers && word == "role" && n.size() == 3) {
        row.kind = SuggestionKind::Role;
        // In a role key the user comes first and the project second: "role:9:3:5" is user 9,
        // project 3, status 5.
        row.project = name_or(maps.projects, n[1], "#");
        row.names = {name_or(maps.users, n[0], "user #"), status(n[2])};
    } else {
        // A key of no recognised shape is shown as it stands, with project left at its default.
        row.names = {std::string(key)};
    }
    return row;
}

void add_ticket_names(NameMaps& names, const records::Issue& issue) {
    // try_emplace leaves an existing id alone, so the first name seen for a project or tracker
    // wins over those in later issues.
    names.projects.try_emplace(issue.project.id, issue.project.name);
    names.trackers.try_emplace(issue.tracker.id, issue.tracker.name);
}

std::vector<LearnedSuggestion> learned_rows(const std::vector<MutePair>& mutes,
                                            const NameMaps& names) {
    std::vector<LearnedSuggestion> rows;
    rows.reserve(mutes.size());
    for (const auto& m : mutes) rows.push_back(describe_mute(m.key, m.at, names));
    return rows;
}

std::string serialize_mute_pairs(const std::vector<MutePair>& mutes) {
    json::Writer w(json::Layout::Compact);
    w.begin_array();
    for (const auto& m : mutes) {
        w.begin_object();
        w.key("key");
        w.string(m.key);
        w.key("at");
        w.string(m.at);
        w.end_object();
    }
    w.end_array();
    return w.take();
}

std::string serialize_learned_suggestions(const std::vector<LearnedSuggestion>& rows) {
    json::Writer w(json::Layout::Compact);
    w.begin_array();
    for (const auto& r : rows) {
        w.begin_object();
        w.key("key");
        w.string(r.key);
        w.key("at");
        w.string(r.at);
        w.key("kind");
        w.string(suggestion_kind_text(r.kind));
        w.key("project");
        w.string(r.project);
        w.key("names");
        w.begin_array();
        for (const auto& n : r.names) w.string(n);
        w.end_array();
        w.end_object();
    }
    w.end_array();
    return w.take();
}

}  // namespace qo_core::mutes
