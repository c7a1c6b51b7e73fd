// SPDX-License-Identifier: MIT
#include "qo_tray_lib/view/needs_you.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "qo_core/base/time_text.h"
#include "qo_core/base/unicode.h"
#include "qo_core/text/sanitize.h"

namespace qo_tray_lib::needs_you {

namespace records = qo_core::records;

namespace {

// The name of the journal detail whose new value "1" raises the need for a reaction and whose
// later "0" ends it.
constexpr std::string_view helpdesk_reaction = "easy_helpdesk_need_reaction";
// Stands in when the lookups have no name for the status.
constexpr std::string_view watched_status = "a watched status";

std::string plain_text(const records::Journal& j) {
    return j.notes ? qo_core::sanitize::html_to_text(*j.notes) : std::string();
}

// An unassigned ticket belongs to nobody, so this is false for every user.
bool assigned_to(const records::Issue& t, std::uint64_t user) {
    return t.assigned_to && t.assigned_to->id == user;
}

// Mostly stored in id order already, and then left as they are.
std::vector<const records::Journal*> journals_by_id(const records::Issue& t) {
    // The pointers lead into the ticket's own journals, so the ticket must outlive the list and
    // not change meanwhile.
    std::vector<const records::Journal*> journals;
    journals.reserve(t.journals.size());
    for (const auto& j : t.journals) journals.push_back(&j);
    const auto by_id = [](const records::Journal* a, const records::Journal* b) {
        return a->id < b->id;
    };
    if (!std::is_sorted(journals.begin(), journals.end(), by_id))
        std::stable_sort(journals.begin(), journals.end(), by_id);
    return journals;
}

// Works back from the history: the first change of assignee holds, as its old value, whoever had
// the ticket at creation. If the changes were 5 to 9 and then 9 to 2, the answer is 5. Without
// such a change the present assignee was there from the start. The journals must be in id order.
std::optional<std::uint64_t> initial_assignee_of(
    const records::Issue& issue, const std::vector<const records::Journal*>& journals) {
    for (const auto* j : journals) {
        if (const auto* d = find_attr_detail(*j, "assigned_to_id")) {
            if (!d->old_value) return std::nullopt;
            return parse_id_text(*d->old_value);
        }
    }
    if (issue.assigned_to) return issue.assigned_to->id;
    return std::nullopt;
}

}  // namespace

// Uses the store's JournalTexts when there is one, else a temporary one. The shared pointer keeps
// the readings alive after the temporary is gone. An unknown user is passed as an empty login.
std::shared_ptr<const state::TicketTexts> ticket_texts(const state::StoreData& data,
                                                       const records::Issue& issue) {
    const std::string_view login = data.me ? std::string_view(data.me->login) : std::string_view();
    if (data.journal_texts) return data.journal_texts->readings(issue, login);
    return state::JournalTexts().readings(issue, login);
}

// Goes through the tickets for the effect on data.journal_texts; the returned readings are
// dropped.
void make_ticket_texts(const state::StoreData& data) {
    if (!data.me || !data.journal_texts) return;
    for (const auto& [id, record] : data.issues)
        data.journal_texts->readings(record.issue, data.me->login);
}

// The status is used for EnteredStatus alone, and NeedsReaction uses neither name. A kind outside
// the enum gives an empty text.
std::string needs_you_text(Kind kind, std::string_view actor, std::string_view status,
                           bool polish) {
    switch (kind) {
        case Kind::Assigned:
            return polish ? fmt::format("Przypisanie do Ciebie: {}", actor)
                          : fmt::format("{} assigned it to you", actor);
        case Kind::Mentioned:
            return polish ? fmt::format("Wzmianka o Tobie: {}", actor)
                          : fmt::format("{} mentioned you", actor);
        case Kind::Commented:
            return polish ? fmt::format("Komentarz: {}", actor)
                          : fmt::format("{} commented", actor);
        case Kind::Resolved:
            return polish ? fmt::format("Rozwiązanie: {}, potwierdź lub otwórz ponownie", actor)
                          : fmt::format("{} resolved it, confirm or reopen", actor);
        case Kind::NeedsReaction:
            return polish ? "Czeka na Twoją reakcję" : "Needs your reaction";
        case Kind::EnteredStatus:
            return polish ? fmt::format("Nowy status: {}", status)
                          : fmt::format("Entered {}", status);
    }
    return {};
}

// Returns the first matching detail, or null. The pointer leads into the journal and is valid only
// while that is.
const records::Detail* find_attr_detail(const records::Journal& j, std::string_view name) {
    for (const auto& d : j.details) {
        if (d.property == "attr" && d.name == name) return &d;
    }
    return nullptr;
}

// Accepts digits with at most one leading plus: "+12" gives 12, while an empty text, "-1", "+" and
// " 12" give nullopt.
std::optional<std::uint64_t> parse_id_text(std::optional<std::string_view> text) {
    if (!text || text->empty()) return std::nullopt;
    std::string_view s = *text;
    if (s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // Catches numbers too large for 64 bits, which pass the digit test above.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// Gives nullopt both when the journal doesn't touch the attribute and when it clears it, so
// removing the assignee never looks like assigning someone.
std::optional<std::uint64_t> attr_new_id(const records::Journal& j, std::string_view name) {
    const auto* d = find_attr_detail(j, name);
    if (d == nullptr || !d->new_value) return std::nullopt;
    return parse_id_text(*d->new_value);
}

// Sorts the journals itself for outside callers; needs_you_reasons passes its sorted list to the
// inner function and saves a second pass.
std::optional<std::uint64_t> initial_assignee(const records::Issue& issue) {
    return initial_assignee_of(issue, journals_by_id(issue));
}

// Answers false when in doubt: if the members of this ticket's project are unknown, nobody is a
// stranger. Otherwise membership in any known project, or being listed in issue_people, is enough
// to be known.
bool is_stranger(const state::Lookups& lookups, std::uint64_t user_id, std::uint64_t project_id) {
    if (!lookups.members.contains(project_id)) return false;
    for (const auto& [project, ids] : lookups.members) {
        if (ids.contains(user_id)) return false;
    }
    return !lookups.issue_people.contains(user_id);
}

// The override comes first, then resolved_status_id, then the learned one; nullopt if none is set,
// and then no journal can give the Resolved reason.
std::optional<std::uint64_t> resolved_status(const state::Lookups& lookups) {
    if (lookups.resolved_override) return lookups.resolved_override;
    if (lookups.resolved_status_id) return lookups.resolved_status_id;
    return lookups.learned_resolved_status_id;
}

// Finds the one reason why the ticket needs the user, or nullopt. First the creation and then the
// journals propose a candidate, the latest one winning. After that the candidate is dropped if the
// user or someone else has dealt with it, or if the ticket's present state no longer fits. The
// texts may be null and are then fetched here.
std::optional<NeedsYou> needs_you_reasons(const state::IssueRecord& record, const Context& ctx,
                                          const state::TicketTexts* texts) {
    const records::Issue& t = record.issue;
    const std::uint64_t me = ctx.me.id;
    const state::Lookups& lookups = ctx.data.lookups;
    const bool mine = assigned_to(t, me);
    const bool authored = t.author.id == me;
    const auto resolved = resolved_status(lookups);

    const auto journals = journals_by_id(t);

    std::optional<NeedsYou> candidate;
    // An empty optional never equals an id, so a ticket created without an assignee gives no
    // candidate. This reason has no journal id, which the tests below use to tell it from the
    // others.
    if (!authored && initial_assignee_of(t, journals) == me) {
        candidate = NeedsYou{Kind::Assigned, t.author.name, t.author.id, t.created_on.str(), {},
                             std::nullopt,   std::nullopt};
    }
    std::shared_ptr<const state::TicketTexts> own;
    // The shared pointer above keeps the fetched readings alive for as long as the plain pointer
    // is used.
    if (!texts) texts = (own = ticket_texts(ctx.data, t)).get();
    // Lower-cased once per ticket, and only when a comment is searched for mentions.
    std::optional<std::string> login;
    const auto mentions_me = [&](const records::Journal& j) {
        // A user without a login can't be matched in a text.
        if (ctx.me.login.empty()) return false;
        if (!login) login = qo_core::unicode::to_lower(ctx.me.login);
        return texts->mentions(t, j, *login);
    };
    // The latest journal that gives a reason; the reason is written out once, after the walk.
    const records::Journal* cause = nullptr;
    Kind cause_kind = Kind::Assigned;
    std::optional<std::uint64_t> cause_status;
    // A reason older than the user's own latest journal is answered by it: only the journals
    // from that one on can give the reason that stands.
    std::uint64_t own_latest = 0;
    for (const auto* j : journals) {
        if (j->user.id == me) own_latest = std::max(own_latest, j->id);
    }
    for (const auto* j : journals) {
        // With own journals 4 and 7, journal 5 is passed over and 8 is looked at. The user's own
        // journals never give a reason.
        if (j->user.id == me || j->id < own_latest) continue;
        std::optional<Kind> kind;
        std::optional<std::uint64_t> status;
        const bool text = texts->has_text(t, *j);
        const auto new_status = attr_new_id(*j, "status_id");
        // A journal gives at most one reason, and the order of the branches decides which: a
        // journal that both assigns the ticket to the user and mentions them counts as Assigned.
        if (attr_new_id(*j, "assigned_to_id") == me) {
            kind = Kind::Assigned;
        } else if (text && mentions_me(*j)) {
            kind = Kind::Mentioned;
        } else if (authored && new_status && resolved && *new_status == *resolved) {
            // Only the author is told of this, since they are the one to confirm or reopen.
            kind = Kind::Resolved;
            status = new_status;
        } else if (const auto* d = mine ? find_attr_detail(*j, helpdesk_reaction) : nullptr;
                   d != nullptr && d->new_value && *d->new_value == "1") {
            kind = Kind::NeedsReaction;
        } else if (new_status &&
                   std::any_of(ctx.roles.begin(), ctx.roles.end(), [&](const state::RoleRule& r) {
                       return r.project_id == t.project.id && r.status_id == *new_status;
                   })) {
            kind = Kind::EnteredStatus;
            status = new_status;
        } else if (text && !is_stranger(lookups, j->user.id, t.project.id)) {
            // For the assignee a comment by a known person is enough. The author is told only if
            // the comment doesn't address other people by name.
            if (mine) {
                kind = Kind::Commented;
            } else if (authored) {
                // The search for "@" is cheap and spares the name matching for comments that can't
                // contain a mention.
                const std::string plain = plain_text(*j);
                const bool names_others =
                    plain.find('@') != std::string::npos &&
                    !qo_core::mention::collect_mentioned_names(plain, ctx.logins, me).empty();
                if (!names_others) kind = Kind::Commented;
            }
        }
        // A later journal replaces an earlier one whatever its kind: a mention in journal 8
        // followed by a plain comment in 9 ends as Commented.
        if (kind) {
            cause = j;
            cause_kind = *kind;
            cause_status = status;
        }
    }
    if (cause) {
        // Replaces the candidate from the creation, which is older than any journal.
        candidate = NeedsYou{cause_kind, cause->user.name, cause->user.id, cause->created_on.str(),
                             {},         cause->id,        cause_status};
    }
    if (!candidate) return std::nullopt;

    // The user has answered since.
    for (const auto* j : journals) {
        // Without a journal id the reason is the creation itself, so any journal by the user
        // answers it.
        if (j->user.id == me && (!candidate->journal_id || j->id > *candidate->journal_id))
            return std::nullopt;
    }
    if (candidate->kind == Kind::Mentioned) {
        const records::Journal* source = nullptr;
        for (const auto* j : journals) {
            // Mentioned can come only from a journal, so the id is set and the search finds its
            // journal; source isn't null after the loop.
            if (j->id == *candidate->journal_id) source = j;
        }
        // If the comment mentioned other people as well, a later comment by one of them settles it
        // for the user too.
        const auto others = qo_core::mention::collect_mentioned_person_ids(
            plain_text(*source), ctx.logins, me, source->user.id);
        for (const auto* j : journals) {
            if (j->id > source->id && texts->has_text(t, *j) &&
                std::find(others.begin(), others.end(), j->user.id) != others.end()) {
                return std::nullopt;
            }
        }
    }
    if (candidate->kind == Kind::Mentioned || candidate->kind == Kind::Commented) {
        // The user's reaction on the comment in question, or on a later journal, counts as an
        // answer.
        for (const auto* j : journals) {
            if (j->id >= *candidate->journal_id && j->reacted_by &&
                std::find(j->reacted_by->begin(), j->reacted_by->end(), me) !=
                    j->reacted_by->end()) {
                return std::nullopt;
            }
        }
    }
    // The journals tell what happened, while these tests look at how the ticket stands now. A
    // ticket handed on to someone else, for example, no longer gives the Assigned reason.
    switch (candidate->kind) {
        case Kind::Assigned:
            if (!mine) return std::nullopt;
            break;
        case Kind::Mentioned:
            break;
        case Kind::Commented:
            if (!mine && !authored) return std::nullopt;
            break;
        case Kind::Resolved:
        case Kind::EnteredStatus:
            // Both kinds are stored with their status id. Once the ticket has moved to another
            // status there is nothing left to confirm or notice.
            if (t.status.id != *candidate->status_id) return std::nullopt;
            break;
        case Kind::NeedsReaction:
            if (!mine) return std::nullopt;
            // A later journal that sets the detail to "0" means the reaction is no longer awaited.
            // Journals up to the cause itself are passed over.
            for (const auto* j : journals) {
                if (j->id <= *candidate->journal_id) continue;
                const auto* d = find_attr_detail(*j, helpdesk_reaction);
                if (d != nullptr && d->new_value && *d->new_value == "0") return std::nullopt;
            }
            break;
    }
    std::string status_name(watched_status);
    if (candidate->kind == Kind::Resolved || candidate->kind == Kind::EnteredStatus) {
        if (auto it = lookups.statuses.find(*candidate->status_id); it != lookups.statuses.end()) {
            status_name = it->second;
        }
    }
    // The stored text is the English one; needs_you_text can give the Polish wording from the same
    // kind and names.
    candidate->text = needs_you_text(candidate->kind, candidate->actor, status_name, false);
    return candidate;
}

// Gives an empty set while the user is unknown, since the reasons are all judged from the user's
// side.
std::set<std::uint64_t> needs_you_ids(const state::StoreData& data,
                                      const qo_core::mention::PersonMap& logins) {
    std::set<std::uint64_t> out;
    if (!data.me) return out;
    const Context ctx{*data.me, data.settings.roles, data, logins};
    for (const auto& [id, record] : data.issues) {
        // The user accepted the ticket as it was at that journal, and 0 means that nothing was
        // accepted. With 12 accepted and 12 the last, the ticket is skipped; journal 13 brings it
        // back.
        if (record.accepted_journal_id != 0 &&
            record.accepted_journal_id >= last_journal_id(record.issue)) {
            continue;
        }
        if (needs_you_reasons(record, ctx)) out.insert(id);
    }
    return out;
}

// Fills two results in one walk: needs_you holds every ticket that needs the user now, while items
// holds those worth a notice, in order. The sets and the time from before the sync decide what
// counts as new.
NewNeeds collect_new_needs(const state::StoreData& data, const qo_core::mention::PersonMap& logins,
                           const std::set<std::uint64_t>& known_before, bool first_sync,
                           const std::set<std::uint64_t>& needs_before,
                           const std::optional<std::string>& last_sync_before) {
    using qo_core::time_text::parse_rfc3339;
    // Keeps the sort keys beside the item; they are dropped once the order is settled.
    struct Keyed {
        DigestItem item;
        std::optional<qo_core::time_text::SysNanos> at;
        std::optional<std::size_t> priority;
    };
    NewNeeds out;
    if (!data.me) return out;
    const Context ctx{*data.me, data.settings.roles, data, logins};
    // A missing and an unreadable time both end up as nullopt; the test below treats both as news.
    const auto last_sync = last_sync_before ? parse_rfc3339(*last_sync_before) : std::nullopt;
    std::vector<Keyed> keyed;
    for (const auto& [id, record] : data.issues) {
        if (record.accepted_journal_id != 0 &&
            record.accepted_journal_id >= last_journal_id(record.issue))
            continue;
        auto reason = needs_you_reasons(record, ctx);
        if (!reason) continue;
        out.needs_you.insert(id);
        const auto at = parse_rfc3339(reason->at);
        // A ticket seen for the first time may carry an old reason, so it counts only if that is
        // later than the last sync. For a ticket known before, the time isn't compared.
        const bool news = known_before.contains(id) || !last_sync_before || !at || !last_sync ||
                          at->utc > last_sync->utc;
        // Comes after the id was added to needs_you, so a first sync records the needs without
        // announcing them, and a need that stood before isn't announced twice.
        if (!news || first_sync || needs_before.contains(id)) continue;
        Keyed k{{record.issue.subject, reason->actor, record.issue.status.name, id, reason->kind},
                std::nullopt,
                std::nullopt};
        if (at) k.at = at->utc;
        const auto& order = data.lookups.priority_order;
        // The key is the position in priority_order; a priority that isn't listed there leaves it
        // empty.
        if (auto it = std::find(order.begin(), order.end(), record.issue.priority.id);
            it != order.end()) {
            k.priority = static_cast<std::size_t>(it - order.begin());
        }
        keyed.push_back(std::move(k));
    }
    // Reasons with a readable time come first, the oldest leading. Equal times are split by
    // priority, with unknown priorities last, and then by ticket id, so the order doesn't depend
    // on the store's.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.at.has_value() != b.at.has_value()) return a.at.has_value();
        if (a.at && *a.at != *b.at) return *a.at < *b.at;
        if (a.priority.has_value() != b.priority.has_value()) return a.priority.has_value();
        // The higher position goes first: at the same time, position 4 stands before position 1.
        if (a.priority && *a.priority != *b.priority) return *a.priority > *b.priority;
        return a.item.issue_id < b.item.issue_id;
    });
    for (auto& k : keyed) out.items.push_back(std::move(k.item));
    return out;
}

}  // namespace qo_tray_lib::needs_you
