// SPDX-License-Identifier: MIT
#include "qo_tray_lib/editing/update_options.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <future>
#include <mutex>

#include "qo_core/base/unicode.h"
#include "qo_core/json/json.h"
#include "qo_core/plan/mutes.h"
#include "qo_core/redmine/logins.h"
#include "qo_core/store/store_catalogue.h"
#include "qo_core/text/mention.h"
#include "qo_tray_lib/editing/form_reads.h"
#include "qo_tray_lib/editing/ticket_update.h"
#include "qo_tray_lib/shell/error_texts.h"
#include "qo_tray_lib/view/calendar_view.h"

namespace qo_tray_lib::options {

namespace qc = qo_core::qo_client;
using qc::ClientError;
using qo_core::Err;
using qo_core::signals::SignalTally;

namespace {

// Accepts digits with at most one leading plus, which is cut off first because from_chars doesn't
// take one. "+12" gives 12 and "007" gives 7, while a missing or empty value, "+", "-3" and a
// number too large for 64 bits all give nothing.
std::optional<std::uint64_t> decimal_id(const std::optional<std::string>& value) {
    if (!value || value->empty()) return std::nullopt;
    std::string_view s = *value;
    if (s.front() == '+') s.remove_prefix(1);
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// A linear scan by id alone, whatever the reason text. It keeps a person from being suggested
// twice, so the first reason found for someone is the one that stays.
bool listed(const std::vector<Suggestion>& list, std::uint64_t id) {
    return std::any_of(list.begin(), list.end(),
                       [&](const Suggestion& s) { return s.first == id; });
}

/// The winner of a sorted (id, count) list among `n` observations: at least 8 of them, the
/// first at least half and ahead of the second.
std::optional<PickCount> clear_winner(const state::Counts& counts, std::uint64_t n) {
    // The list must come in sorted by falling count, since only its first two entries are read.
    // With n = 10, counts 5 and 4 pass (2 * 5 is not below 10 and 5 beats 4), 5 and 5 fail as a
    // tie, and 4 and 1 fail because 8 is below 10.
    if (counts.empty() || n < 8) return std::nullopt;
    const std::uint64_t c1 = counts[0].second;
    const std::uint64_t c2 = counts.size() > 1 ? counts[1].second : 0;
    if (2 * c1 < n || c1 <= c2) return std::nullopt;
    return PickCount{counts[0].first, c1, n};
}

// Gives the number of observations behind a count list, which learned_lookup hands to clear_winner
// as n. An empty list gives 0, which the minimum of 8 then rejects.
std::uint64_t total(const state::Counts& counts) {
    std::uint64_t n = 0;
    for (const auto& c : counts) n += c.second;
    return n;
}

/// Whether the key survives the mutes and the user's reactions.
bool kept(const std::string& key, std::uint64_t count, std::uint64_t of,
          const std::set<std::string>& muted, const std::vector<SignalTally>& tallies) {
    // A mute wins over everything else, however strong the habit or the past reactions are.
    if (muted.contains(key)) return false;
    for (const auto& t : tallies) {
        if (t.kind != key) continue;
        // The guard keeps a pick without observations from dividing by zero; its share then counts
        // as 0.
        const double share = of == 0 ? 0.0 : static_cast<double>(count) / static_cast<double>(of);
        // The observed share weighs as much as four reactions, so a strong habit outlives a few
        // refusals. For 6 of 10 and one reaction that wasn't accepted, the score is (4 * 0.6 + 0)
        // / 5 = 0.48 and the pick is dropped. For 10 of 10, four such reactions give 4 / 8 = 0.5,
        // which still passes, and a fifth drops it.
        const double score =
            (4.0 * share + static_cast<double>(t.accepted)) / (4.0 + static_cast<double>(t.total));
        return score >= 0.5;
    }
    // Without a tally for this key there is nothing to hold against the pick, so it stays on its
    // counts alone.
    return true;
}

// Writes into an object the caller has already opened and will close, so that plain picks and
// picks with a mute key share the same three fields.
void pick_fields(qo_core::json::Writer& w, std::uint64_t id, std::uint64_t count,
                 std::uint64_t of) {
    w.key("id");
    w.u64(id);
    w.key("count");
    w.u64(count);
    w.key("of");
    w.u64(of);
}

void write_pick_count(qo_core::json::Writer& w, const PickCount& p) {
    w.begin_object();
    pick_fields(w, p.id, p.count, p.of);
    w.end_object();
}

void write_usual(qo_core::json::Writer& w, const UsualPick& p) {
    w.begin_object();
    pick_fields(w, p.id, p.count, p.of);
    w.key("mute");
    w.string(p.mute);
    w.end_object();
}

}  // namespace

// Adds the person a journal entry took the ticket away from. Only a change of the assignee
// attribute counts, and an old value that is empty, because nobody was assigned before, is skipped
// by decimal_id. The current user and people already in the list are left out too.
void suggest_previous_assignee(std::uint64_t me, std::vector<Suggestion>& list,
                               const records::Detail& detail) {
    if (detail.property != "attr" || detail.name != "assigned_to_id") return;
    const auto id = decimal_id(detail.old_value);
    if (!id || *id == me || listed(list, *id)) return;
    list.emplace_back(*id, "was assignee");
}

// Collects candidates in order of weight: the author, then former assignees, then commenters, the
// latter two from the newest journal back. Someone who fits several groups appears once, with the
// earliest reason, so an author who also commented stays "author".
std::vector<Suggestion> suggested_assignee_reasons(const records::Issue& issue, std::uint64_t me) {
    std::vector<Suggestion> list;
    if (issue.author.id != me) list.emplace_back(issue.author.id, "author");
    // Pointers are sorted instead of the journals, so the issue stays untouched and no notes are
    // copied. They are valid only as long as the issue is.
    std::vector<const records::Journal*> journals;
    for (const auto& j : issue.journals) journals.push_back(&j);
    std::stable_sort(journals.begin(), journals.end(),
                     [](const auto* a, const auto* b) { return a->id > b->id; });
    for (const auto* j : journals) {
        for (const auto& d : j->details) suggest_previous_assignee(me, list, d);
    }
    // A second pass, not part of the first loop, so that each former assignee ranks before each
    // commenter even when the comment is newer. Notes made only of white space don't count as a
    // comment.
    for (const auto* j : journals) {
        if (!j->notes || qo_core::unicode::trim_white_space(*j->notes).empty()) continue;
        if (j->user.id != me && !listed(list, j->user.id))
            list.emplace_back(j->user.id, "commented");
    }
    // The cut comes before the current user is added, so "you" is there however many others were
    // found. The list therefore holds at most six entries.
    if (list.size() > 5) list.resize(5);
    list.emplace_back(me, "you");
    return list;
}

// Turns a candidate into a pick only if its key passes the mutes and tallies. The key travels
// along as the pick's mute field, so the pick carries the same text that is compared with the
// muted keys here.
std::optional<UsualPick> keep_pick(const std::string& key, const PickCount& candidate,
                                   const std::set<std::string>& muted,
                                   const std::vector<SignalTally>& tallies) {
    if (!kept(key, candidate.count, candidate.of, muted, tallies)) return std::nullopt;
    return UsualPick{candidate.id, candidate.count, candidate.of, key};
}

// For each possible next status, finds who usually gets the ticket when it moves there from the
// current status of this project. Statuses without a convincing receiver get no entry, and a
// project and status pair missing from the index gives an empty map.
std::map<std::uint64_t, UsualReceiver> build_receivers(const std::vector<std::uint64_t>& next_ids,
                                                       std::uint64_t project, std::uint64_t status,
                                                       const state::IssueIndex& index,
                                                       const std::set<std::string>& muted,
                                                       const std::vector<SignalTally>& tallies) {
    std::map<std::uint64_t, UsualReceiver> out;
    auto stay = index.stays.find({project, status});
    if (stay == index.stays.end()) return out;
    for (std::uint64_t next : next_ids) {
        auto handed = stay->second.handoffs.find(next);
        if (handed == stay->second.handoffs.end() || handed->second.empty()) continue;
        // The base is how often tickets went to this status at all, not the sum of the handoffs,
        // so the winner must cover half of all such moves. A status missing from next_statuses
        // leaves n at 0 and is skipped below.
        std::uint64_t n = 0;
        for (const auto& [id, count] : stay->second.next_statuses)
            if (id == next) n = count;
        const state::Counts& list = handed->second;
        const std::uint64_t c1 = list[0].second;
        const std::uint64_t c2 = list.size() > 1 ? list[1].second : 0;
        // The same thresholds as clear_winner, but against the separate base n. With n = 10, a
        // first count of 6 and a second of 2 pass; a first count of 4 fails because 8 is below 10.
        if (c1 == 0 || c1 <= c2 || n < 8 || 2 * c1 < n) continue;
        std::string key = fmt::format("receiver:{}:{}:{}", project, status, next);
        if (!kept(key, c1, n, muted, tallies)) continue;
        UsualReceiver r{{list[0].first, c1, n}, std::move(key), std::nullopt};
        // The runner-up is named only from two handoffs up, so a single odd case doesn't show as
        // an alternative. In the example of 6 and 2 out of 10 it is given as 2 of 10.
        if (c2 >= 2) r.also = PickCount{list[1].first, c2, n};
        out.emplace(next, std::move(r));
    }
    return out;
}

// Looks up the usual next status, owner and receivers for one ticket. It reads the index by
// reference and returns copies, so update_options_run calls it while holding the tray mutex and
// uses the result after letting go.
LearnedPicks learned_lookup(const state::IssueIndex& index, const records::Issue& issue,
                            const std::set<std::string>& muted,
                            const std::vector<SignalTally>& tallies) {
    LearnedPicks picks;
    const std::uint64_t p = issue.project.id;
    const std::uint64_t s = issue.status.id;
    std::vector<std::uint64_t> next_ids;
    if (auto stay = index.stays.find({p, s}); stay != index.stays.end()) {
        const auto& next = stay->second.next_statuses;
        if (auto w = clear_winner(next, total(next))) {
            // The key is built from project and status only, so a mute applies to every ticket in
            // that state and not just to this one. A changed key format would no longer match the
            // mutes and tallies already stored.
            picks.next = keep_pick(fmt::format("next:{}:{}", p, s), *w, muted, tallies);
        }
        for (const auto& [id, count] : next) next_ids.push_back(id);
    }
    // A usual owner is only looked for while nobody is assigned. The habit is kept per project and
    // tracker, unlike the next status, which goes by project and status.
    if (!issue.assigned_to) {
        auto owners = index.first_assignees.find({p, issue.tracker.id});
        if (owners != index.first_assignees.end()) {
            if (auto w = clear_winner(owners->second, total(owners->second))) {
                picks.owner =
                    keep_pick(fmt::format("owner:{}:{}", p, issue.tracker.id), *w, muted, tallies);
            }
        }
    }
    picks.receivers = build_receivers(next_ids, p, s, index, muted, tallies);
    return picks;
}

void remove_suggested_person(std::vector<SuggestedPerson>& list, std::uint64_t id) {
    std::erase_if(list, [&](const SuggestedPerson& s) { return s.id == id; });
}

// Needs members and suggested to be filled already. An owner who is not a member of the project is
// not suggested, while the next status and the receivers are passed on in either case.
void add_usual_owner(UpdateOptions& options, const LearnedPicks& picks) {
    if (picks.owner) {
        auto member =
            std::find_if(options.members.begin(), options.members.end(),
                         [&](const records::Named& m) { return m.id == picks.owner->id; });
        if (member != options.members.end()) {
            // Any earlier entry for this person goes first, so that moving them to the front
            // leaves no duplicate. Their old reason, even "you", gives way to "usual owner".
            remove_suggested_person(options.suggested, member->id);
            options.suggested.insert(options.suggested.begin(),
                                     {member->id, member->name, "usual owner", picks.owner});
        }
    }
    options.usual_next = picks.next;
    options.receivers = picks.receivers;
}

// Works out the sprint and story point choices from the issues at hand. Whether the fields exist
// is judged over all projects, but the values come only from the ticket's own one. So sprints can
// be present yet empty, which differs from being absent.
void sprint_point_choices(UpdateOptions& options,
                          const std::map<std::uint64_t, state::IssueRecord>& issues,
                          std::uint64_t project_id, records::Date today) {
    bool any_sprint = false;
    bool any_points = false;
    std::vector<records::Sprint> sprints;
    // These values are the base of the choices; the points in use within the project are added to
    // them, and duplicates are removed at the end.
    std::vector<double> points{1, 2, 3, 5, 8, 13, 21};
    for (const auto& [id, record] : issues) {
        const auto& issue = record.issue;
        // Both flags must be updated before the project check below, or a project that hasn't used
        // the fields yet would never get them offered.
        any_sprint = any_sprint || issue.easy_sprint.has_value();
        any_points = any_points || issue.easy_story_points.has_value();
        if (issue.project.id != project_id) continue;
        if (issue.easy_sprint &&
            std::none_of(sprints.begin(), sprints.end(),
                         [&](const records::Sprint& s) { return s.id == issue.easy_sprint->id; })) {
            sprints.push_back(*issue.easy_sprint);
        }
        if (issue.easy_story_points) points.push_back(*issue.easy_story_points);
    }
    if (any_sprint) {
        struct Ranked {
            int group;  // 0 upcoming with a date, 1 upcoming without, 2 ended
            std::optional<records::Date> due;
            records::Named sprint;
        };
        std::vector<Ranked> ranked;
        for (auto& s : sprints) {
            auto due = s.due_date ? records::parse_date(*s.due_date) : std::nullopt;
            // A missing or unreadable due date falls in the middle group. With today as 10 May, a
            // sprint due on 10 or 12 May is upcoming and one due on 9 May has ended.
            const int group = !due ? 1 : (*due < today ? 2 : 0);
            ranked.push_back({group, due, {s.id, std::move(s.name)}});
        }
        // Upcoming sprints run from the nearest date on, ended ones from the latest back, and
        // equal or missing dates go by id. The dates may be dereferenced because groups 0 and 2
        // are only given to sprints that have one.
        std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
            if (a.group != b.group) return a.group < b.group;
            if (a.group == 0 && *a.due != *b.due) return *a.due < *b.due;
            if (a.group == 2 && *a.due != *b.due) return *a.due > *b.due;
            return a.sprint.id < b.sprint.id;
        });
        options.sprints.emplace();
        for (auto& r : ranked) options.sprints->push_back(std::move(r.sprint));
    }
    if (any_sprint || any_points) {
        // A plain less-than is no valid sort order once a NaN is among the values; strong_order
        // ranks every double. Sorting must also come before unique, which only removes neighbours.
        std::sort(points.begin(), points.end(),
                  [](double a, double b) { return std::strong_order(a, b) < 0; });
        points.erase(std::unique(points.begin(), points.end()), points.end());
        options.story_points = std::move(points);
    }
}

// Sorts the priorities by their place in the given order. An id not in it ranks as the order's
// length and so goes last, by rising id as the map delivers them. With ids 1, 2, 4 and the order
// 4, 2 the result is 4, 2, 1.
std::vector<records::Named> ordered_priorities(const std::map<std::uint64_t, std::string>& names,
                                               const std::vector<std::uint64_t>& order) {
    std::vector<records::Named> out;
    for (const auto& [id, name] : names) out.push_back({id, name});
    if (order.empty()) return out;
    auto rank = [&](std::uint64_t id) {
        auto it = std::find(order.begin(), order.end(), id);
        return static_cast<std::size_t>(it - order.begin());
    };
    std::stable_sort(out.begin(), out.end(), [&](const records::Named& a, const records::Named& b) {
        return rank(a.id) < rank(b.id);
    });
    return out;
}

// Starts the status and member reads as a pair and waits for both results. If one fails, its error
// is returned and nothing of the other is passed on.
ClientResult<std::pair<std::vector<records::Named>, std::vector<records::Named>>>
fetch_update_options(const qc::Client& client, std::uint64_t issue_id, std::uint64_t project_id,
                     form_caches::Moment now, form_caches::MemberCache& cache) {
    // Both lists are written by the reads through references, so they are declared before the
    // group that runs them and may be looked at only after wait() has returned.
    std::vector<records::Named> statuses;
    std::vector<records::Named> members;
    form_reads::Together<ClientError> reads;
    reads.start([&](const std::atomic<bool>&) -> std::optional<ClientError> {
        auto allowed = qc::get_allowed_statuses(client, issue_id);
        if (!allowed.ok()) return allowed.error();
        statuses = std::move(allowed).value().allowed_statuses;
        return std::nullopt;
    });
    reads.start([&](const std::atomic<bool>& dropped) -> std::optional<ClientError> {
        auto got = ticket_update::project_members_cached(client, project_id, now, cache, &dropped);
        if (!got.ok()) return got.error();
        members = std::move(got).value();
        return std::nullopt;
    });
    if (auto failure = reads.wait()) return Err{std::move(*failure)};
    return std::pair{std::move(statuses), std::move(members)};
}

// Writes the form data as one JSON object. An absent assignee or usual next status is written as
// null, whereas absent sprints, story points, "usual" and "also" leave out their key altogether.
std::string update_options_json(const UpdateOptions& o) {
    qo_core::json::Writer w;
    w.begin_object();
    w.key("statuses");
    records::write_named_list(w, o.statuses);
    w.key("statusId");
    w.u64(o.status_id);
    w.key("assigneeId");
    w.or_null(o.assignee_id);
    w.key("members");
    records::write_named_list(w, o.members);
    w.key("suggested");
    w.begin_array();
    for (const auto& s : o.suggested) {
        w.begin_object();
        w.key("id");
        w.u64(s.id);
        w.key("name");
        w.string(s.name);
        w.key("why");
        w.string(s.why);
        if (s.usual) {
            w.key("usual");
            write_usual(w, *s.usual);
        }
        w.end_object();
    }
    w.end_array();
    w.key("priorities");
    records::write_named_list(w, o.priorities);
    w.key("priorityId");
    w.u64(o.priority_id);
    w.key("authorId");
    w.u64(o.author_id);
    w.key("mentions");
    w.begin_array();
    for (const auto& m : o.mentions) records::write_me(w, m);
    w.end_array();
    w.key("tracker");
    w.string(o.tracker);
    w.key("usualNext");
    w.or_null(o.usual_next, [&](const auto& usual_next) { write_usual(w, usual_next); });
    w.key("receivers");
    w.begin_object();
    for (const auto& [next, r] : o.receivers) {
        // Object keys in JSON are text, so the status id is written as decimal digits here.
        w.key(std::to_string(next));
        w.begin_object();
        w.key("person");
        write_pick_count(w, r.person);
        w.key("mute");
        w.string(r.mute);
        if (r.also) {
            w.key("also");
            write_pick_count(w, *r.also);
        }
        w.end_object();
    }
    w.end_object();
    if (o.sprints) {
        w.key("sprints");
        records::write_named_list(w, *o.sprints);
    }
    if (o.story_points) {
        w.key("storyPoints");
        w.begin_array();
        for (double v : *o.story_points) {
            // JSON has no form for NaN or infinity, so such a value becomes null and the list
            // keeps its length.
            if (std::isfinite(v)) {
                w.f64(v);
            } else {
                w.null();
            }
        }
        w.end_array();
    }
    w.end_object();
    return w.take();
}

// The today function holds a reference to the app, so the environment must not outlive it.
OptionsEnv options_env(app::App& app) {
    OptionsEnv env;
    env.client = ticket_update::update_env(app).client;
    env.today = [&app] { return calendar_view::local_today(app); };
    return env;
}

namespace {

/// The mention people of the ticket: logins from the stores, and looked up for at most five
/// people nobody knows a login of yet.
std::vector<records::Me> mention_people(app::App& app, const qc::ClientPtr& client,
                                        const records::Issue& issue, std::uint64_t me_id,
                                        const std::vector<records::Named>& members) {
    auto& state = *app.state();
    const qo_core::store_catalogue::StoreAccess access{state.shared_dir};
    const auto people = qo_core::logins::load_people(access);
    auto logins = qo_core::logins::load_logins(access);
    const auto without = qo_core::logins::logins_cache_copy(state.logins);
    const auto unknown =
        qo_core::mention::ticket_people_options(issue, me_id, people, logins, without);
    if (!unknown.empty()) {
        // A failed look-up or one without a login adds nothing and isn't reported; that person
        // simply has no entry from it. Only this thread runs the function, so the logins map needs
        // no lock.
        auto take = [&](const std::pair<std::uint64_t,
                                        qc::ClientResult<std::optional<std::string>>>& answer) {
            if (answer.second.ok() && answer.second.value())
                logins[answer.first] = *answer.second.value();
        };
        // The first look-up settles, where it needs to, whether logins are mail local parts;
        // the rest run together.
        take(qo_core::logins::resolve_login(*client, access, unknown.front(), state.logins));
        std::vector<
            std::future<std::pair<std::uint64_t, qc::ClientResult<std::optional<std::string>>>>>
            rest;
        for (std::size_t i = 1; i < unknown.size(); ++i) {
            // The id is copied into the task because the loop moves on while the task runs. The
            // other captures are references to things that live until the futures are collected
            // below.
            rest.push_back(std::async(std::launch::async, [&, id = unknown[i]] {
                return qo_core::logins::resolve_login(*client, access, id, state.logins);
            }));
        }
        for (auto& f : rest) take(f.get());
    }
    return qo_core::mention::ticket_people_named(issue, me_id, people, members, logins);
}

}  // namespace

// Builds the whole form: stored mutes and tallies first, then a snapshot of the ticket under the
// lock, then the network reads, then the parts that need members or the full issue list. Failing
// to get a client, the ticket, the statuses or the members ends it with an error text.
command_args::CommandResult<UpdateOptions> update_options_run(app::App& app, std::uint64_t id,
                                                              const OptionsEnv& env) {
    using command_args::Failure;
    auto& state = *app.state();
    auto got = env.client();
    if (!got.ok()) return Err{Failure::text(got.error())};
    const qc::ClientPtr client = std::move(got).value();
    const qo_core::store_catalogue::StoreAccess access{state.shared_dir};
    auto muted_read = qo_core::mutes::muted_keys(
        access, std::chrono::time_point_cast<std::chrono::nanoseconds>(app.now()));
    // Mutes that can't be read count as none, so the form still opens.
    const std::set<std::string> muted =
        muted_read.ok() ? std::move(muted_read).value() : std::set<std::string>{};
    const records::Date today = env.today();
    const auto tallies = qo_core::signals::suggestion_tallies(access, today);

    records::Issue issue;
    records::Me me;
    std::map<std::uint64_t, std::string> priorities;
    std::vector<std::uint64_t> priority_order;
    LearnedPicks picks;
    {
        // The lock covers only the copying and the index look-up. Holding it across the requests
        // below would keep other users of the tray state waiting for the network.
        std::lock_guard lock(state.tray_mutex);
        auto it = state.tray.issues.find(id);
        if (it == state.tray.issues.end() || !state.tray.me) {
            return Err{Failure::text(error_texts::not_in_lists_text())};
        }
        issue = it->second.issue;
        me = *state.tray.me;
        priorities = state.tray.lookups.priorities;
        priority_order = state.tray.lookups.priority_order;
        picks = learned_lookup(state.tray.index, issue, muted, tallies);
    }
    const auto moment = std::chrono::steady_clock::now();

    UpdateOptions options;
    options.status_id = issue.status.id;
    options.priority_id = issue.priority.id;
    options.author_id = issue.author.id;
    if (issue.assigned_to) options.assignee_id = issue.assigned_to->id;
    options.tracker = issue.tracker.name;

    auto lists = fetch_update_options(*client, id, issue.project.id, moment, state.member_cache);
    if (!lists.ok()) return Err{Failure::text(error_texts::user_error_text(lists.error()))};
    options.statuses = std::move(lists.value().first);
    options.members = std::move(lists.value().second);

    // People who are no longer project members are dropped here, after the cut to five, so fewer
    // may remain. The current user is kept even without being in the member list, with the name
    // taken from their own record.
    for (auto& [person, why] : suggested_assignee_reasons(issue, me.id)) {
        if (person == me.id) {
            options.suggested.push_back({person, me.name, std::move(why), std::nullopt});
            continue;
        }
        auto m = std::find_if(options.members.begin(), options.members.end(),
                              [&](const records::Named& n) { return n.id == person; });
        if (m != options.members.end())
            options.suggested.push_back({person, m->name, std::move(why), std::nullopt});
    }
    options.priorities = ordered_priorities(priorities, priority_order);
    options.mentions = mention_people(app, client, issue, me.id, options.members);

    {
        // The issue map is read in place rather than copied, so the lock is taken again. The
        // issues may have changed since the snapshot, while the picks still come from it.
        std::lock_guard lock(state.tray_mutex);
        add_usual_owner(options, picks);
        sprint_point_choices(options, state.tray.issues, issue.project.id, today);
    }
    return options;
}

}  // namespace qo_tray_lib::options
