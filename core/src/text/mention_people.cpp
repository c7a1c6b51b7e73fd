// SPDX-License-Identifier: MIT
// The people of a ticket, with the names and logins the note editor offers for mentions.
#include <algorithm>
#include <charconv>

#include "detail/unicode_text.h"
#include "qo_core/text/mention.h"

namespace qo_core::mention {
namespace {

// Works out which people belong to a ticket and turns their ids into records with a name and,
// where known, a login. people_ids_of_ticket fixes the order, and the later steps only filter or
// extend it. ticket_people_options picks a few ids that have no login entry yet, while
// ticket_people_named builds the full list. For the latter, collect_people_by_ids calls
// named_people_next repeatedly, with a cursor carrying the position from one call to the next.
std::optional<std::uint64_t> unsigned_id(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::string_view s = *value;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Returns pointers into `issue.journals`, so the issue must outlive the result and its journals
// must not change meanwhile. Journals with equal ids keep their stored order.
std::vector<const records::Journal*> newest_first(const records::Issue& issue) {
    std::vector<const records::Journal*> js;
    for (const auto& j : issue.journals) js.push_back(&j);
    std::stable_sort(
        js.begin(), js.end(),
        [](const records::Journal* a, const records::Journal* b) { return a->id > b->id; });
    return js;
}

}  // namespace

// The first insertion decides a person's place; a later, weaker reason to list them does not move
// them.
void push_unique_id(std::vector<std::uint64_t>& ids, std::uint64_t id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

// The old value of an assignee change names who held the ticket before. A change from nobody has
// no readable id and adds nothing.
void note_previous_assignees(std::vector<std::uint64_t>& ids, const records::Detail& detail) {
    if (detail.property != "attr" || detail.name != "assigned_to_id") return;
    if (auto id = unsigned_id(detail.old_value)) push_unique_id(ids, *id);
}

// Order is the point of this list: author, current assignee, earlier assignees, people who wrote
// notes, then others who changed something, with the newest journals first inside each group.
std::vector<std::uint64_t> people_ids_of_ticket(const records::Issue& issue) {
    std::vector<std::uint64_t> ids;
    push_unique_id(ids, issue.author.id);
    if (issue.assigned_to) push_unique_id(ids, issue.assigned_to->id);
    const auto journals = newest_first(issue);
    for (const auto* j : journals)
        for (const auto& d : j->details) note_previous_assignees(ids, d);
    // A separate pass, so that each author of a real note comes before those who merely changed
    // fields; the last loop adds the latter.
    for (const auto* j : journals)
        if (j->notes && !detail::trim_white_space(*j->notes).empty())
            push_unique_id(ids, j->user.id);
    for (const auto* j : journals) push_unique_id(ids, j->user.id);
    return ids;
}

std::vector<std::uint64_t> ticket_people_options(const records::Issue& issue, std::uint64_t me_id,
                                                 const std::vector<records::Me>& people,
                                                 const PersonMap& logins,
                                                 const std::set<std::uint64_t>& without_login) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t id : people_ids_of_ticket(issue)) {
        // Counts accepted ids only, so skipped people do not use up the five places.
        if (out.size() == 5) break;
        if (id == me_id || logins.count(id) || without_login.count(id)) continue;
        if (std::any_of(people.begin(), people.end(),
                        [&](const records::Me& p) { return p.id == id; }))
            continue;
        out.push_back(id);
    }
    return out;
}

// Returns the next id that can be given a name and an acceptable login, passing over the rest.
// nullopt means the ids are used up, not that one of them failed.
std::optional<records::Me> named_people_next(const std::vector<std::uint64_t>& ids,
                                             std::size_t& next, const PeopleSources& s) {
    while (next < ids.size()) {
        // The cursor moves before any `continue` below, so a rejected id is not tried again and
        // the loop is bound to end.
        std::uint64_t id = ids[next++];
        const records::Me* person = nullptr;
        for (const auto& p : s.people)
            if (p.id == id) {
                person = &p;
                break;
            }
        std::optional<std::string> name;
        // Names are taken from the first source that knows the id: people, members, the ticket's
        // author, its assignee, then journal authors. Even an empty name from `people` stops the
        // search.
        if (person) name = person->name;
        if (!name)
            for (const auto& m : s.members)
                if (m.id == id) {
                    name = m.name;
                    break;
                }
        if (!name && s.issue.author.id == id) name = s.issue.author.name;
        if (!name && s.issue.assigned_to && s.issue.assigned_to->id == id)
            name = s.issue.assigned_to->name;
        if (!name)
            for (const auto& j : s.issue.journals)
                if (j.user.id == id) {
                    name = j.user.name;
                    break;
                }
        if (!name) continue;

        std::string login;
        if (person && !person->login.empty()) {
            login = person->login;
        } else if (auto it = s.logins.find(id); it != s.logins.end()) {
            bool taken = std::any_of(s.people.begin(), s.people.end(), [&](const records::Me& p) {
                return p.id != id && p.login == it->second;
            });
            // If another person already holds this login, the id is dropped entirely, so a mention
            // could not point to two people.
            if (taken) continue;
            login = it->second;
        }
        // A person without a login is still returned, with the field empty; a login that
        // is_login_text refuses drops the person, as mark_mentions could never match it.
        if (!login.empty() && !is_login_text(login)) continue;
        return records::Me{id, std::move(login), std::move(*name)};
    }
    return std::nullopt;
}

std::vector<records::Me> collect_people_by_ids(const std::vector<std::uint64_t>& ids,
                                               const PeopleSources& sources) {
    std::vector<records::Me> out;
    std::size_t next = 0;
    while (auto person = named_people_next(ids, next, sources)) out.push_back(std::move(*person));
    return out;
}

// People tied to the ticket come first, then `people`, then `members`. The lambda leaves out
// `me_id` and repeats, so someone in all three lists appears once, at the earliest place.
std::vector<records::Me> ticket_people_named(const records::Issue& issue, std::uint64_t me_id,
                                             const std::vector<records::Me>& people,
                                             const std::vector<records::Named>& members,
                                             const PersonMap& logins) {
    std::vector<std::uint64_t> ids;
    auto add = [&](std::uint64_t id) {
        if (id != me_id) push_unique_id(ids, id);
    };
    for (std::uint64_t id : people_ids_of_ticket(issue)) add(id);
    for (const auto& p : people) add(p.id);
    for (const auto& m : members) add(m.id);
    return collect_people_by_ids(ids, PeopleSources{issue, people, members, logins});
}

}  // namespace qo_core::mention
