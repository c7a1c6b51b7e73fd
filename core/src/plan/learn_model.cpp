// SPDX-License-Identifier: MIT
#include "qo_core/plan/learn_model.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <compare>

#include "detail/time_forms.h"

namespace qo_core::learn {

namespace {

using date::sys_days;
using records::HabitKind;
using records::PlanOutcome;

// Scores fill tickets with a small logistic model trained on past days, and weighs it against a
// fixed rule order. Candidates become rows sorted by rule, and their features are scored with a
// penalty for the rule position. Settling turns past examples into outcomes, drops old records and
// retrains; the mode choice then compares both sides on mixed days. Weights, display names and
// shown reasons share feature keys such as project:5, so a key format must change everywhere at
// once.
constexpr double outcome_weight_strong = 3;
constexpr double outcome_weight_weak = 1;
constexpr double row_discount = 0.25;
constexpr int example_days = 60;
// Keeps day records of age 0 to 14, just enough for compared_days; a smaller value would cut the
// comparison short.
constexpr int day_record_days = 15;
constexpr double half_life_days = 14;
constexpr double learning_rate = 0.1;
constexpr double weight_penalty = 0.01;
constexpr int passes = 20;
constexpr int compared_days = 14;
constexpr std::uint64_t counted_picks_needed = 10;
// Sits just above 0.05, so a lead of 0.05 with a little rounding noise does not count as a win for
// the rules.
constexpr double rules_margin = 0.050000001;
constexpr std::size_t explore_min_places = 3;
constexpr int hit_window_days = 27;

// Whole days from `from` to `to`.
std::int64_t days_between(date::year_month_day from, date::year_month_day to) {
    return (sys_days{to} - sys_days{from}).count();
}

// Gives 0 for the first row, about 0.35 for index 1 and 0.69 for index 3. Training and scoring
// both subtract it, so the weights need not absorb the effect of the position.
double position_penalty(std::uint64_t position) {
    return 0.5 * std::log(1.0 + static_cast<double>(position));
}

// bias + Σ w·v over the features in ascending key order; a feature without weight adds nothing.
double linear(const PlanModel& model, const FeatureMap& features) {
    double z = model.bias;
    for (const auto& [k, v] : features) {
        auto it = model.weights.find(k);
        if (it != model.weights.end()) z = z + it->second * v;
    }
    return z;
}

double logistic(double z) {
    return 1.0 / (1.0 + std::exp(-z));
}

// An example from today counts fully, one 14 days old half, one 28 days old a quarter.
double decay(date::year_month_day on, date::year_month_day today) {
    const double age = static_cast<double>(days_between(on, today));
    return std::pow(2.0, -age / half_life_days);
}

double example_offset(const Example& e) {
    return e.rank ? position_penalty(*e.rank) : 0.0;
}

unsigned iso_weekday(date::year_month_day d) {
    return date::weekday{sys_days{d}}.iso_encoding();
}

std::string age_bucket(std::uint32_t days) {
    if (days <= 2) return "0-2";
    if (days <= 7) return "3-7";
    if (days <= 30) return "8-30";
    return "31+";
}

bool contains(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// The offset is looked up for this instant, so times before and after a clock change each use
// their own. The zone is dereferenced and must not be null.
date::year_month_day local_day(time_text::SysNanos t, const date::time_zone* zone) {
    const auto offset = zone->get_info(std::chrono::floor<std::chrono::seconds>(t)).offset;
    return detail::day_at_offset(t, std::chrono::duration_cast<std::chrono::minutes>(offset));
}

// 1 January of year 1 is day 1. plan_learn_day picks the kind of day from the remainder of this
// count, so moving the start would change which days are mixed.
std::int64_t day_number(date::year_month_day d) {
    return days_between(date::year{1} / date::January / 1, d) + 1;
}

// True when two skips lie at most 14 days apart and the later one is less than 14 days old. Skips
// on day 1 and day 10 at noon hold the ticket back until noon on day 24.
bool skipped_twice_recently(const std::vector<HabitEntry>& habits, std::uint64_t issue_id,
                            time_text::SysNanos now) {
    auto times = records::collect_skip_times_for_issue(habits, issue_id);
    if (times.size() < 2) return false;
    // Once sorted, neighbours are enough: the closest earlier skip is the one just before.
    std::sort(times.begin(), times.end());
    constexpr auto window = std::chrono::seconds{1209600};
    for (std::size_t i = 1; i < times.size(); ++i) {
        if (times[i] - times[i - 1] <= window && now - times[i] < window) return true;
    }
    return false;
}

FillCandidate fill_candidate_row(const LearnTicket& t) {
    const TicketFacts& f = t.facts;
    FillCandidate row;
    row.issue_id = t.issue_id;
    row.status_since = f.status_since;
    row.priority_position = f.priority_position;
    FillReason reason;
    // Hours win over an opening on the same day. With hours on Tuesday and an opening on
    // Wednesday, the next branch applies and Wednesday becomes the touch date.
    if (f.last_hours_day &&
        (!f.touched_previous_working_day ||
         sys_days{*f.last_hours_day} >= sys_days{*f.touched_previous_working_day})) {
        row.rule_class = 0;
        row.touch_date = f.last_hours_day;
        reason = records::fill::Time{*f.last_hours_day, f.last_hours};
    } else if (f.touched_previous_working_day) {
        row.rule_class = 0;
        row.touch_date = f.touched_previous_working_day;
        reason = records::fill::Opened{*f.touched_previous_working_day};
    } else if (f.priority_relation == PriorityRelation::AboveDefault) {
        row.rule_class = 1;
        reason = records::fill::Priority{t.priority_name};
    } else {
        row.rule_class = 2;
        // With the position cleared, sorting inside this class goes straight to status_since and
        // then the id.
        row.priority_position.reset();
        reason = records::fill::Status{t.status_name, f.days_in_status};
    }
    row.entry.issue_id = t.issue_id;
    row.entry.kind = records::PlanReason::Fill;
    row.entry.tier = 5;
    row.entry.days = f.days_in_status;
    row.entry.above = f.priority_relation == PriorityRelation::AboveDefault;
    row.entry.fill = std::move(reason);
    return row;
}

// Keeps the order of the tickets it lets through, so the result must be sorted before an index in
// it can serve as a rule position.
std::vector<FillCandidate> next_fill_candidates(const Plan& plan,
                                                const std::vector<LearnTicket>& tickets,
                                                const std::set<std::uint64_t>& standing,
                                                const std::vector<HabitEntry>& habits,
                                                time_text::SysNanos now) {
    std::vector<FillCandidate> rows;
    for (const auto& t : tickets) {
        const auto id = t.issue_id;
        bool in_plan = std::any_of(plan.entries.begin(), plan.entries.end(),
                                   [&](const PlanEntry& e) { return e.issue_id == id; });
        bool skipped = std::any_of(plan.skipped.begin(), plan.skipped.end(),
                                   [&](const records::Skip& s) { return s.issue_id == id; });
        if (in_plan || skipped || standing.count(id) != 0 ||
            skipped_twice_recently(habits, id, now))
            continue;
        rows.push_back(fill_candidate_row(t));
    }
    return rows;
}

// Each test counts only when those before it tie: lowest class, latest touch date, highest
// priority position, oldest status, lowest id. The id makes the order of different tickets
// independent of the input order. A row without status_since comes before rows with one, while
// missing touch dates and positions come last.
void sort_fill_candidates(std::vector<FillCandidate>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const FillCandidate& a, const FillCandidate& b) {
        if (a.rule_class != b.rule_class) return a.rule_class < b.rule_class;
        if (a.touch_date.has_value() != b.touch_date.has_value()) return a.touch_date.has_value();
        if (a.touch_date && *a.touch_date != *b.touch_date)
            return sys_days{*a.touch_date} > sys_days{*b.touch_date};
        if (a.priority_position.has_value() != b.priority_position.has_value()) {
            return a.priority_position.has_value();
        }
        if (a.priority_position && *a.priority_position != *b.priority_position) {
            return *a.priority_position > *b.priority_position;
        }
        if (a.status_since.has_value() != b.status_since.has_value())
            return !a.status_since.has_value();
        if (a.status_since && *a.status_since != *b.status_since)
            return *a.status_since < *b.status_since;
        return a.issue_id < b.issue_id;
    });
}

// Each ticket gets five features of value 1: project, tracker, status, age, and weekday with
// project. The others are added only when they apply, and an absent feature adds nothing to the
// score.
FeatureMap ticket_features(const LearnTicket& t, unsigned weekday) {
    FeatureMap x;
    x[fmt::format("project:{}", t.project_id)] = 1;
    x[fmt::format("tracker:{}", t.tracker_id)] = 1;
    x[fmt::format("status:{}", t.status_id)] = 1;
    x["age:" + age_bucket(t.facts.days_in_status)] = 1;
    x[fmt::format("dow_project:{}:{}", weekday, t.project_id)] = 1;
    if (t.facts.priority_relation == PriorityRelation::AboveDefault) x["prio:above_default"] = 1;
    if (t.facts.priority_relation == PriorityRelation::DefaultOrBelow)
        x["prio:default_or_below"] = 1;
    // Capped at 1, the value of the other features: 2 hours give 0.5, and 4 hours or more give 1.
    if (t.facts.recent_hours > 0) x["recent_hours"] = std::min(0.25 * t.facts.recent_hours, 1.0);
    if (t.facts.touched_previous_working_day) x["opened_yesterday"] = 1;
    return x;
}

std::vector<std::pair<std::uint64_t, FeatureMap>> plan_features(
    const std::vector<FillCandidate>& rows,
    const std::map<std::uint64_t, const LearnTicket*>& tickets, date::year_month_day today) {
    std::vector<std::pair<std::uint64_t, FeatureMap>> out;
    const unsigned weekday = iso_weekday(today);
    for (const auto& row : rows) {
        out.emplace_back(row.issue_id, ticket_features(*tickets.at(row.issue_id), weekday));
    }
    return out;
}

double model_score(const PlanModel& model, const FeatureMap& features, std::uint64_t position) {
    return linear(model, features) - position_penalty(position);
}

// The index in rows is the rule position, so rows must already be sorted. Without weights the
// scores fall with the index and the rule order comes back unchanged.
std::vector<Scored> model_ranking(const PlanModel& model, const std::vector<FillCandidate>& rows,
                                  const std::map<std::uint64_t, FeatureMap>& features) {
    std::vector<Scored> scored;
    scored.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto id = rows[i].issue_id;
        scored.push_back(Scored{id, model_score(model, features.at(id), i)});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        // strong_order also ranks NaN, which a plain > would leave unordered and so break the
        // sort's contract. Equal scores stay in rule order.
        return std::strong_order(a.score, b.score) == std::strong_ordering::greater;
    });
    return scored;
}

// Measures the evidence behind each feature, starting from 1. An outcome of weight 3 from today
// with p = 0.5 adds 3 * 0.25 = 0.75 to its features of value 1, giving 1.75.
FeatureMap feature_precision(const PlanModel& model, date::year_month_day today) {
    FeatureMap precision;
    for (const auto& e : model.examples) {
        if (!e.outcome) continue;
        const double z = linear(model, e.x) - example_offset(e);
        const double p = logistic(z);
        const double d = decay(e.on, today);
        const double c = e.outcome->weight * d * p * (1.0 - p);
        for (const auto& [k, v] : e.x) {
            auto [it, fresh] = precision.try_emplace(k, 1.0);
            it->second = it->second + c * (v * v);
        }
    }
    return precision;
}

// The bonus is large for features with little evidence and shrinks as it grows. Five features of
// value 1 at precision 1 give sqrt(5), about 2.24; at precision 5 they give 1.
Exploration exploration_score(const PlanModel& model, const FeatureMap& features,
                              std::uint64_t position, const FeatureMap& precision) {
    double sum = 0;
    for (const auto& [k, v] : features) {
        auto it = precision.find(k);
        const double prec = it == precision.end() ? 1.0 : it->second;
        sum = sum + (v * v) / prec;
    }
    const double bonus = std::sqrt(sum);
    return Exploration{model_score(model, features, position) + bonus, bonus};
}

bool user_active_on_day(const std::vector<HabitEntry>& habits, const HoursTable& hours,
                        date::year_month_day day, const date::time_zone* zone) {
    for (const auto& h : habits) {
        if (local_day(h.at.utc, zone) == day) return true;
    }
    for (const auto& [issue, days] : hours) {
        auto it = days.find(sys_days{day});
        if (it != days.end() && it->second > 0) return true;
    }
    return false;
}

// Evidence is checked in a fixed order: hours, picked or acted, skipped, opened. A ticket both
// opened and skipped on the day is thus a strong no, while hours on it outweigh the skip.
OutcomeGuess example_outcome(const std::vector<HabitEntry>& habits, const HoursTable& hours,
                             std::uint64_t issue_id, date::year_month_day day,
                             const date::time_zone* zone) {
    if (auto t = hours.find(issue_id); t != hours.end()) {
        auto it = t->second.find(sys_days{day});
        if (it != t->second.end() && it->second > 0) return {Acted::Yes, outcome_weight_strong};
    }
    bool picked = false, acted = false, skipped = false, opened = false;
    for (const auto& h : habits) {
        if (h.issue_id != issue_id || local_day(h.at.utc, zone) != day) continue;
        picked |= h.kind == HabitKind::Picked;
        acted |= h.kind == HabitKind::Acted;
        skipped |= h.kind == HabitKind::Skipped;
        opened |= h.kind == HabitKind::Opened;
    }
    if (picked || acted) return {Acted::Yes, outcome_weight_strong};
    if (skipped) return {Acted::No, outcome_weight_strong};
    if (opened) return {Acted::Yes, outcome_weight_weak};
    return {Acted::Open, 1};
}

// Takes one gradient step per settled example, each starting from the weights the last one left.
// From all zeros, an acted example of today with weight 3 and rank 0 has p = 0.5 and g = -1.5, so
// the bias and each weight of a feature of value 1 become 0.15.
void train_pass(PlanModel& model, date::year_month_day today) {
    for (const auto& e : model.examples) {
        if (!e.outcome) continue;
        const double a = e.outcome->acted ? 1.0 : 0.0;
        const double z = linear(model, e.x) - example_offset(e);
        const double p = logistic(z);
        const double d = decay(e.on, today);
        const double g = e.outcome->weight * d * (p - a);
        model.bias = model.bias - learning_rate * g;
        for (const auto& [k, v] : e.x) {
            double& w = model.weights[k];
            w = w - learning_rate * (weight_penalty * w + v * g);
        }
    }
}

// Starts from zero each time, so the result depends on the stored examples and the date, not on
// earlier training. Returns how many numbers had to be set to 0.
std::size_t train_plan_model(PlanModel& model, date::year_month_day today) {
    model.bias = 0;
    model.weights.clear();
    if (model.examples.empty()) return 0;
    for (int i = 0; i < passes; ++i) train_pass(model, today);
    // A number that is not finite could not be read back from the file.
    std::size_t replaced = 0;
    if (!std::isfinite(model.bias)) {
        model.bias = 0;
        ++replaced;
    }
    for (auto& [k, w] : model.weights) {
        if (!std::isfinite(w)) {
            w = 0;
            ++replaced;
        }
    }
    return replaced;
}

// Outcomes are assigned before pruning, because a past example still without one is erased, and
// training then sees what remains. The result is the count from train_plan_model.
std::size_t settle_examples(PlanModel& model, const std::vector<HabitEntry>& habits,
                            const HoursTable& hours, date::year_month_day today,
                            const date::time_zone* zone) {
    for (auto& e : model.examples) {
        if (e.outcome || sys_days{e.on} >= sys_days{today}) continue;
        // A day without any activity tells nothing about the ticket, so the example stays
        // unsettled and is erased below.
        if (!user_active_on_day(habits, hours, e.on, zone)) continue;
        const OutcomeGuess r = example_outcome(habits, hours, e.issue_id, e.on, zone);
        if (r.acted != Acted::Open) {
            e.outcome = PlanOutcome{r.acted == Acted::Yes, r.weight};
        } else if (!e.unshown) {
            // A shown ticket without evidence counts as a no, weaker further down: row 0 gives
            // weight 1, row 4 gives 0.5. An unshown one gets no outcome and is erased.
            const double weight =
                e.row ? 1.0 / (1.0 + row_discount * static_cast<double>(*e.row)) : 1.0;
            e.outcome = PlanOutcome{false, weight};
        }
    }
    std::erase_if(model.examples, [&](const Example& e) {
        return (!e.outcome && sys_days{e.on} < sys_days{today}) ||
               days_between(e.on, today) >= example_days;
    });
    std::erase_if(model.days,
                  [&](const Day& d) { return days_between(d.on, today) >= day_record_days; });
    // Runs after the examples are pruned, so a name goes together with the last example that has
    // its key.
    std::erase_if(model.names, [&](const auto& name) {
        return std::none_of(model.examples.begin(), model.examples.end(),
                            [&](const Example& e) { return e.x.count(name.first) != 0; });
    });
    return train_plan_model(model, today);
}

std::uint64_t example_count(const PlanModel& model) {
    return static_cast<std::uint64_t>(
        std::count_if(model.examples.begin(), model.examples.end(),
                      [](const Example& e) { return e.outcome.has_value(); }));
}

// Counts the picks of one side that were shown that day; ids that got no place have no shown
// example and are passed over. Hits are read afresh from habits and hours, not from the stored
// outcome. Without counted picks the rate is 0.
HitRate mode_hit_rate(const std::vector<const Day*>& days, Side side,
                      const std::vector<Example>& examples, const std::vector<HabitEntry>& habits,
                      const HoursTable& hours, const date::time_zone* zone) {
    std::uint64_t count = 0, hits = 0;
    for (const Day* day : days) {
        for (auto id : side == Side::Model ? day->model : day->rules) {
            auto it = std::find_if(examples.begin(), examples.end(), [&](const Example& e) {
                return e.on == day->on && e.issue_id == id && !e.unshown;
            });
            if (it == examples.end()) continue;
            ++count;
            if (example_outcome(habits, hours, id, day->on, zone).acted == Acted::Yes) ++hits;
        }
    }
    return HitRate{count,
                   count == 0 ? 0.0 : static_cast<double>(hits) / static_cast<double>(count)};
}

// Stays Cold until enough examples are settled. Rules then needs 10 counted picks on each side and
// a clear lead: 0.60 against 0.50 switches to Rules, 0.60 against 0.55 stays with Model.
PlanMode choose_plan_mode(const PlanModel& model, const std::vector<HabitEntry>& habits,
                          const HoursTable& hours, date::year_month_day today,
                          const date::time_zone* zone) {
    if (example_count(model) < observations_needed) return PlanMode::Cold;
    std::vector<const Day*> days;
    for (const auto& d : model.days) {
        const auto back = days_between(d.on, today);
        // Today is still running and is left out; a day without activity would count all its picks
        // as misses.
        if (d.checked && back >= 1 && back <= compared_days &&
            user_active_on_day(habits, hours, d.on, zone)) {
            days.push_back(&d);
        }
    }
    const HitRate m = mode_hit_rate(days, Side::Model, model.examples, habits, hours, zone);
    const HitRate r = mode_hit_rate(days, Side::Rules, model.examples, habits, hours, zone);
    if (r.count >= counted_picks_needed && m.count >= counted_picks_needed &&
        r.rate - m.rate > rules_margin) {
        return PlanMode::Rules;
    }
    return PlanMode::Model;
}

// The sides take turns adding their best id not yet in the order, and each pick is credited to the
// side that made it. Model 1, 2, 3 and rules 2, 3, 1 with coin 0 give the order 1, 2, 3, with 1
// credited to the model and 2 and 3 to the rules.
Interleaved interleave_orders(const std::vector<std::uint64_t>& model_ids,
                              const std::vector<std::uint64_t>& rules_ids, std::uint64_t coin) {
    Interleaved out;
    auto first_free = [&](const std::vector<std::uint64_t>& ids) -> std::optional<std::uint64_t> {
        for (auto id : ids) {
            if (!contains(out.order, id)) return id;
        }
        return std::nullopt;
    };
    for (;;) {
        const std::size_t pm = out.model.size(), pr = out.rules.size();
        // The side that is behind picks next. On a tie the coin decides, and adding pm flips the
        // result from one tie to the next.
        bool rules_turn = pm > pr || (pm == pr && (coin + pm) % 2 == 1);
        auto id = first_free(rules_turn ? rules_ids : model_ids);
        // A side with nothing new hands its turn over; the loop ends when both have run out.
        if (!id) {
            rules_turn = !rules_turn;
            id = first_free(rules_turn ? rules_ids : model_ids);
        }
        if (!id) break;
        out.order.push_back(*id);
        (rules_turn ? out.rules : out.model).push_back(*id);
    }
    return out;
}

// Looks below the cut for a ticket whose score plus bonus beats the plain score of the last ticket
// that would be shown. With 3 free places and 6 tickets, index 2 sets the cut and indexes 3 to 5
// compete; on equal scores the higher-ranked one stays.
std::optional<std::uint64_t> explore_last_slot(const PlanModel& model,
                                               const std::vector<Scored>& ranking,
                                               const std::vector<FillCandidate>& rules_rows,
                                               const std::map<std::uint64_t, FeatureMap>& features,
                                               std::size_t free_places,
                                               date::year_month_day today) {
    if (free_places < explore_min_places || ranking.size() <= free_places) return std::nullopt;
    const double cut = ranking[free_places - 1].score;
    const FeatureMap precision = feature_precision(model, today);
    std::optional<std::uint64_t> best;
    double best_score = 0;
    for (std::size_t i = free_places; i < ranking.size(); ++i) {
        const auto id = ranking[i].issue_id;
        std::uint64_t position = 0;
        while (position < rules_rows.size() && rules_rows[position].issue_id != id) ++position;
        const double s = exploration_score(model, features.at(id), position, precision).score;
        if (s > cut && (!best || s > best_score)) {
            best = id;
            best_score = s;
        }
    }
    return best;
}

// Replaces the rule reason with the strongest positive feature, for tickets the model itself
// placed. An explored ticket, a rule pick on a mixed day, or a ticket without a positive
// contribution keeps the reason from fill_candidate_row.
PlanEntry fill_reasons(PlanEntry entry, const Day& day, const PlanModel& model,
                       const LearnTicket& ticket, const FeatureMap& features,
                       date::year_month_day today) {
    if (day.explored && *day.explored == entry.issue_id) return entry;
    if (day.checked && !contains(day.model, entry.issue_id)) return entry;
    const std::string* strongest = nullptr;
    double best = 0;
    for (const auto& [k, v] : features) {
        // Its prio head would lead to a Priority reason, which fill_candidate_row gives only above
        // the default.
        if (k == "prio:default_or_below") continue;
        auto it = model.weights.find(k);
        const double contribution = it == model.weights.end() ? 0.0 : v * it->second;
        // On a tie >= lets the later key win, so status:3 beats project:7 at equal contribution.
        if (contribution > 0 && (strongest == nullptr || contribution >= best)) {
            strongest = &k;
            best = contribution;
        }
    }
    if (strongest == nullptr) return entry;
    const std::string_view key = *strongest;
    // In a key without a colon, such as recent_hours, find returns npos and substr keeps the whole
    // key.
    const std::string_view head = key.substr(0, key.find(':'));
    const TicketFacts& f = ticket.facts;
    namespace fill = records::fill;
    if (head == "age") {
        entry.fill = fill::Status{ticket.status_name, f.days_in_status};
    } else if (head == "prio") {
        entry.fill = fill::Priority{ticket.priority_name};
    } else if (head == "status") {
        entry.fill = fill::InStatus{ticket.status_display_name};
    } else if (head == "project") {
        entry.fill = fill::Project{ticket.project_name};
    } else if (head == "tracker") {
        entry.fill = fill::Tracker{ticket.tracker_name};
    } else if (head == "dow_project") {
        entry.fill = fill::Weekday{iso_weekday(today), ticket.project_name};
    } else if (head == "recent_hours") {
        if (f.last_hours_day) entry.fill = fill::Time{*f.last_hours_day, f.last_hours};
    } else if (head == "opened_yesterday") {
        if (f.touched_previous_working_day)
            entry.fill = fill::Opened{*f.touched_previous_working_day};
    }
    return entry;
}

namespace {

// Yields at least one part, and a trailing colon yields an empty last one. The views point into
// the key's text, which must outlive them.
std::vector<std::string_view> split_colons(std::string_view key) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto at = key.find(':');
        parts.push_back(key.substr(0, at));
        if (at == std::string_view::npos) break;
        key.remove_prefix(at + 1);
    }
    return parts;
}

std::optional<std::uint32_t> read_day_part(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the next multiplication by 10 cannot overflow 64 bits.
        if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

std::optional<std::string> learned_display_name(const PlanModel& model, const std::string& key) {
    auto it = model.names.find(key);
    if (it == model.names.end()) return std::nullopt;
    return it->second;
}

}  // namespace

// Needs a display name in model.names. Keys such as age:0-2 or recent_hours take their reason from
// ticket facts, which are not at hand here, so they give nullopt and stay out of the summary.
std::optional<FillReason> fill_reason_from_key(const PlanModel& model, std::string_view key) {
    namespace fill = records::fill;
    const auto parts = split_colons(key);
    const std::string whole(key);
    if (parts.size() == 2 && parts[0] == "status") {
        if (auto n = learned_display_name(model, whole)) return fill::InStatus{*n};
    } else if (parts.size() == 2 && parts[0] == "tracker") {
        if (auto n = learned_display_name(model, whole)) return fill::Tracker{*n};
    } else if (parts.size() == 2 && parts[0] == "project") {
        if (auto n = learned_display_name(model, whole)) return fill::Project{*n};
    } else if (parts.size() == 3 && parts[0] == "dow_project") {
        auto day = read_day_part(parts[1]);
        if (!day) return std::nullopt;
        // A weekday key has no name of its own; dow_project:1:7 borrows the one under project:7.
        if (auto n = learned_display_name(model, "project:" + std::string(parts[2]))) {
            return fill::Weekday{*day, *n};
        }
    }
    return std::nullopt;
}

// True means the key may be listed. project:7 and dow_project:1:7 share project 7, so the first
// one is accepted and the other returns false. Keys without a project are accepted and not
// recorded.
bool project_key_seen(std::set<std::string>& seen, std::string_view key) {
    std::string project;
    if (key.starts_with("project:")) {
        project = key.substr(8);
    } else if (key.starts_with("dow_project:")) {
        const auto parts = split_colons(key);
        if (parts.size() < 3) return true;
        project = parts[2];
    } else {
        return true;
    }
    return seen.insert(project).second;
}

// next is a cursor kept by the caller: rejected keys are passed for good, and the next call
// continues behind the returned key.
std::optional<std::pair<std::string, FillReason>> first_learned_match(
    const std::vector<std::string>& keys, std::size_t& next, const PlanModel& model,
    std::set<std::string>& seen) {
    while (next < keys.size()) {
        const std::string& key = keys[next++];
        auto reason = fill_reason_from_key(model, key);
        // Comes before project_key_seen, which records the project; a key without a name would
        // otherwise block a usable key of the same project.
        if (!reason) continue;
        if (project_key_seen(seen, key)) return std::make_pair(key, std::move(*reason));
    }
    return std::nullopt;
}

PlanLearning plan_learning_summary(const PlanModel& model, const std::vector<HabitEntry>& habits,
                                   const time_text::OffsetTime& now, const date::time_zone* zone) {
    const auto today = detail::day_at_offset(now.utc, now.offset);
    // Settling erases examples and retrains, so it works on a copy and the caller's model stays
    // unchanged.
    PlanModel copy = model;
    PlanLearning out;
    auto recorded = std::find_if(copy.days.begin(), copy.days.end(),
                                 [&](const Day& d) { return d.on == today; });
    if (recorded != copy.days.end()) {
        out.mode = recorded->mode;
    } else {
        (void)settle_examples(copy, habits, HoursTable{}, today, zone);
        // With an empty hours table, habits alone decide about outcomes and activity here.
        out.mode = choose_plan_mode(copy, habits, HoursTable{}, today, zone);
    }
    out.observations = example_count(copy);

    std::vector<std::pair<std::string, double>> positive;
    for (const auto& [k, w] : copy.weights) {
        if (w > 0) positive.emplace_back(k, w);
    }
    std::stable_sort(positive.begin(), positive.end(), [](const auto& a, const auto& b) {
        return std::strong_order(a.second, b.second) == std::strong_ordering::greater;
    });
    std::vector<std::string> keys;
    for (auto& [k, w] : positive) keys.push_back(std::move(k));
    std::set<std::string> projects;
    std::size_t next = 0;
    while (out.top.size() < 3) {
        auto match = first_learned_match(keys, next, copy, projects);
        if (!match) break;
        out.top.push_back(std::move(match->second));
    }

    records::HitStats hits;
    for (const auto& e : copy.examples) {
        const auto back = days_between(e.on, today);
        // Only shown examples carry a row. Ages 0 to 27 count, a window of 28 days.
        if (!e.row || !e.outcome || back < 0 || back > hit_window_days) continue;
        ++hits.shown;
        if (e.outcome->acted) ++hits.hit;
    }
    // With fewer than 5 counted examples out.hits is not assigned, so a rate on very little data
    // is not reported.
    if (hits.shown >= 5) out.hits = hits;
    out.needed = observations_needed;
    return out;
}

}  // namespace qo_core::learn
