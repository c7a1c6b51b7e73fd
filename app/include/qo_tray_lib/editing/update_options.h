// SPDX-License-Identifier: MIT
// What the update form offers for one ticket: allowed statuses, members, suggested people with
// their reasons, mention logins, the learned usual picks, sprints and story points.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qo_core/json/time_values.h"
#include "qo_core/plan/signal_log.h"
#include "qo_core/records/issue.h"
#include "qo_core/records/reference.h"
#include "qo_core/redmine/qo_client.h"
#include "qo_tray_lib/base/command_args.h"
#include "qo_tray_lib/state/app.h"
#include "qo_tray_lib/state/form_caches.h"
#include "qo_tray_lib/state/issue_index.h"
#include "qo_tray_lib/state/issue_record.h"

namespace qo_tray_lib::options {

namespace records = qo_core::records;
using qo_core::qo_client::ClientResult;

/// A learned usual choice; `mute` is the suggestion's key.
struct UsualPick {
    std::uint64_t id = 0;
    std::uint64_t count = 0;
    std::uint64_t of = 0;
    std::string mute;
    bool operator==(const UsualPick&) const = default;
};

struct PickCount {
    std::uint64_t id = 0;
    std::uint64_t count = 0;
    std::uint64_t of = 0;
    bool operator==(const PickCount&) const = default;
};

/// Who a ticket moving to one next status is usually handed to, and the runner-up.
struct UsualReceiver {
    PickCount person;
    std::string mute;
    std::optional<PickCount> also;
    bool operator==(const UsualReceiver&) const = default;
};

/// What the user's own history suggests for a ticket.
struct LearnedPicks {
    std::optional<UsualPick> next;
    std::optional<UsualPick> owner;
    std::map<std::uint64_t, UsualReceiver> receivers;  ///< by next status
    bool operator==(const LearnedPicks&) const = default;
};

struct SuggestedPerson {
    std::uint64_t id = 0;
    std::string name;
    std::string why;  ///< "author", "was assignee", "commented", "you", "usual owner"
    std::optional<UsualPick> usual;
    bool operator==(const SuggestedPerson&) const = default;
};

struct UpdateOptions {
    std::vector<records::Named> statuses;
    std::uint64_t status_id = 0;
    std::optional<std::uint64_t> assignee_id;
    std::vector<records::Named> members;
    std::vector<SuggestedPerson> suggested;
    std::vector<records::Named> priorities;
    std::uint64_t priority_id = 0;
    std::uint64_t author_id = 0;
    std::vector<records::Me> mentions;
    std::string tracker;
    std::optional<UsualPick> usual_next;
    std::map<std::uint64_t, UsualReceiver> receivers;
    std::optional<std::vector<records::Named>> sprints;  ///< none: left out
    std::optional<std::vector<double>> story_points;     ///< none: left out
};
/// {statuses, statusId, assigneeId, members, suggested, priorities, priorityId, authorId,
/// mentions, tracker, usualNext, receivers[, sprints][, storyPoints]}
std::string update_options_json(const UpdateOptions& options);

/// A person id with the reason key it is suggested for.
using Suggestion = std::pair<std::uint64_t, std::string>;

/// Appends the former assignee an "assigned_to_id" detail names ("was assignee"), unless it is
/// the user or already listed.
void suggest_previous_assignee(std::uint64_t me, std::vector<Suggestion>& list,
                               const records::Detail& detail);
/// The author, former assignees and commenters (newest journal first), at most five, then the
/// user ("you").
std::vector<Suggestion> suggested_assignee_reasons(const records::Issue& issue, std::uint64_t me);

/// The learned pick under `key`, unless the key is muted or the user's own reactions pull its
/// smoothed share below one half.
std::optional<UsualPick> keep_pick(const std::string& key, const PickCount& candidate,
                                   const std::set<std::string>& muted,
                                   const std::vector<qo_core::signals::SignalTally>& tallies);
/// The usual receivers of the moves from (project, status) to each of `next_ids`.
std::map<std::uint64_t, UsualReceiver> build_receivers(
    const std::vector<std::uint64_t>& next_ids, std::uint64_t project, std::uint64_t status,
    const state::IssueIndex& index, const std::set<std::string>& muted,
    const std::vector<qo_core::signals::SignalTally>& tallies);
/// The usual next status, owner (for a ticket without assignee) and receivers of a ticket.
LearnedPicks learned_lookup(const state::IssueIndex& index, const records::Issue& issue,
                            const std::set<std::string>& muted,
                            const std::vector<qo_core::signals::SignalTally>& tallies);
/// Removes every entry of the person, keeping the others in order.
void remove_suggested_person(std::vector<SuggestedPerson>& list, std::uint64_t id);
/// Puts a usual owner who is a member first among the suggestions and takes over the learned
/// usual next status and receivers.
void add_usual_owner(UpdateOptions& options, const LearnedPicks& picks);
/// The sprints of the project's mirrored tickets (upcoming first) and the story-point values;
/// each left out when no mirrored ticket at all carries the field.
void sprint_point_choices(UpdateOptions& options,
                          const std::map<std::uint64_t, state::IssueRecord>& issues,
                          std::uint64_t project_id, records::Date today);
/// The priorities by the server's order, unknown ids after the known ones by id.
std::vector<records::Named> ordered_priorities(const std::map<std::uint64_t, std::string>& names,
                                               const std::vector<std::uint64_t>& order);

/// The allowed statuses of a ticket and its project's members, read together.
ClientResult<std::pair<std::vector<records::Named>, std::vector<records::Named>>>
fetch_update_options(const qo_core::qo_client::Client& client, std::uint64_t issue_id,
                     std::uint64_t project_id, form_caches::Moment now,
                     form_caches::MemberCache& cache);

/// What `update_options` uses of the rest of the application.
struct OptionsEnv {
    std::function<qo_core::Result<qo_core::qo_client::ClientPtr, std::string>()> client;
    std::function<records::Date()> today;
};
OptionsEnv options_env(app::App& app);

/// The body of `update_options`.
command_args::CommandResult<UpdateOptions> update_options_run(app::App& app, std::uint64_t id,
                                                              const OptionsEnv& env);

}  // namespace qo_tray_lib::options
