// SPDX-License-Identifier: MIT
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "detail/time_forms.h"
#include "qo_core/plan/learn.h"

namespace qo_core::learn {

// Fills the free places of a day's plan from ranked tickets and records what was offered, so later
// days can train on it. The first run of a day with free places settles older examples, picks a
// mode and stores an order; later runs that day reuse the stored order. Each day and ticket keeps
// one example, which may turn from unshown to shown but not back.
void add_example(PlanModel& model, date::year_month_day today, const LearnTicket& ticket,
                 const FeatureMap& features, std::uint64_t rank, bool shown,
                 std::optional<std::uint64_t> row) {
    auto it = std::find_if(model.examples.begin(), model.examples.end(), [&](const Example& e) {
        return e.on == today && e.issue_id == ticket.issue_id;
    });
    if (it != model.examples.end()) {
        // Features and rank stay as first recorded; a ticket left out earlier today only gains its
        // row here.
        if (shown && it->unshown) {
            it->unshown = false;
            it->row = row;
        }
        return;
    }
    Example e;
    e.on = today;
    e.issue_id = ticket.issue_id;
    e.x = features;
    e.unshown = !shown;
    if (shown) e.row = row;
    e.rank = rank;
    model.examples.push_back(std::move(e));
    model.names[fmt::format("project:{}", ticket.project_id)] = ticket.project_name;
    model.names[fmt::format("tracker:{}", ticket.tracker_id)] = ticket.tracker_name;
    model.names[fmt::format("status:{}", ticket.status_id)] = ticket.status_display_name;
}

std::size_t plan_learn_day(Plan& plan, const LearnContext& ctx, std::size_t places,
                           PlanModel& model) {
    const auto today = detail::day_at_offset(ctx.now.utc, ctx.now.offset);
    auto rows = next_fill_candidates(plan, ctx.candidates, ctx.standing, ctx.habits, ctx.now.utc);
    sort_fill_candidates(rows);

    std::map<std::uint64_t, const LearnTicket*> tickets;
    for (const auto& t : ctx.candidates) tickets.try_emplace(t.issue_id, &t);
    std::map<std::uint64_t, FeatureMap> features;
    for (auto& [id, x] : plan_features(rows, tickets, today))
        features.try_emplace(id, std::move(x));
    std::map<std::uint64_t, std::uint64_t> rank;
    for (std::size_t i = 0; i < rows.size(); ++i) rank.try_emplace(rows[i].issue_id, i);

    const std::size_t before = plan.entries.size();
    // Guards the unsigned subtraction: 5 places with 7 entries give 0, not a huge number.
    const std::size_t free_places = places > before ? places - before : 0;
    std::size_t replaced = 0;

    std::optional<Day> day;
    auto recorded = std::find_if(model.days.begin(), model.days.end(),
                                 [&](const Day& d) { return d.on == today; });
    if (recorded != model.days.end()) {
        day = *recorded;
    } else if (before < places) {
        // Settling comes first because it adds outcomes and retrains the weights, which the mode
        // choice and the ranking below read.
        replaced = settle_examples(model, ctx.habits, ctx.hours, today, ctx.zone);
        const PlanMode mode = choose_plan_mode(model, ctx.habits, ctx.hours, today, ctx.zone);
        const auto ranking = model_ranking(model, rows, features);
        std::vector<std::uint64_t> ranking_ids, rules_ids;
        for (const auto& s : ranking) ranking_ids.push_back(s.issue_id);
        for (const auto& r : rows) rules_ids.push_back(r.issue_id);
        const std::int64_t n = day_number(today);
        Day d;
        d.on = today;
        d.mode = mode;
        // Odd days mix both orders even in Rules mode, so the model keeps being compared and can
        // win back its place. n = 5 gives coin 2 and n = 7 gives coin 3, so the side that picks
        // first alternates.
        if (mode != PlanMode::Cold && n % 2 == 1) {
            auto mixed =
                interleave_orders(ranking_ids, rules_ids, static_cast<std::uint64_t>(n / 2));
            d.order = std::move(mixed.order);
            d.model = std::move(mixed.model);
            d.rules = std::move(mixed.rules);
            d.checked = true;
        } else if (mode == PlanMode::Model) {
            d.order = ranking_ids;
            if (n % 4 == 0) {
                if (auto id =
                        explore_last_slot(model, ranking, rows, features, free_places, today)) {
                    std::erase(d.order, *id);
                    // explore_last_slot returns an id only when there are more tickets than free
                    // places, so this index stays inside the order. With 4 free places the id
                    // lands at index 3.
                    d.order.insert(d.order.begin() + static_cast<std::ptrdiff_t>(free_places - 1),
                                   *id);
                    d.explored = id;
                }
            }
        }
        model.days.push_back(d);
        day = std::move(d);
    }

    std::vector<PlanEntry> filled;
    // Cold days and unmixed Rules days store an empty order and so take the rule order below.
    if (day && !day->order.empty()) {
        std::map<std::uint64_t, PlanEntry> left;
        // A stored id may have left the candidates since; take skips it, and erasing prevents a
        // second pick.
        for (const auto& r : rows) left.try_emplace(r.issue_id, r.entry);
        const auto ranking = model_ranking(model, rows, features);
        auto take = [&](std::uint64_t id) {
            if (filled.size() >= free_places) return;
            auto it = left.find(id);
            if (it == left.end()) return;
            filled.push_back(
                fill_reasons(it->second, *day, model, *tickets.at(id), features.at(id), today));
            left.erase(it);
        };
        for (auto id : day->order) take(id);
        for (const auto& s : ranking) take(s.issue_id);
    } else {
        for (std::size_t i = 0; i < rows.size() && i < free_places; ++i)
            filled.push_back(rows[i].entry);
    }

    for (std::size_t k = 0; k < filled.size(); ++k) {
        const auto id = filled[k].issue_id;
        // The row counts from the top of the whole plan: after 2 earlier entries the first fill
        // gets row 2.
        add_example(model, today, *tickets.at(id), features.at(id), rank.at(id), true, before + k);
    }
    // Runs after the shown tickets, whose examples already exist and therefore stay shown; the
    // rest are added as unshown.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto id = rows[r].issue_id;
        add_example(model, today, *tickets.at(id), features.at(id), r, false, std::nullopt);
    }
    plan.entries.insert(plan.entries.end(), filled.begin(), filled.end());
    return replaced;
}

store::FsStatus learn_from_plan(const PlanStoreAccess& store, Plan& plan, const LearnContext& ctx) {
    std::size_t replaced = 0;
    auto update = plan_learn_update(
        store, [&](PlanModel& model) { replaced = plan_learn_day(plan, ctx, plan_places, model); });
    // The step did not run, so the plan is filled from an empty model that is not saved. Had it
    // run, a second call would fill the plan again.
    if (!update.ran) {
        PlanModel fresh;
        replaced = plan_learn_day(plan, ctx, plan_places, fresh);
    }
    if (replaced != 0) {
        spdlog::warn(
            "[qo_core::learn] training gave {} numbers that are not finite; they were set to 0",
            replaced);
    }
    return std::move(update.status);
}

}  // namespace qo_core::learn
