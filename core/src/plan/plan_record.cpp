// SPDX-License-Identifier: MIT
#include "qo_core/plan/plan_record.h"

#include "qo_core/base/time_text.h"
#include "qo_core/json/record.h"

namespace qo_core::records {

namespace {

// Writes plans, plan rows, fill reasons and learning statistics as JSON; nothing here reads them
// back. The functions that return std::string create their own Writer, fill it and take its text,
// while those given a Writer add to a document the caller has open. Nesting runs from
// serialize_plan_view through serialize_plan_row to write_fill_reason and write_promise_hit.
// Absence takes two forms: some keys stay present with null, others are left out.
constexpr json::Choice<PlanReason> plan_reasons[] = {
    {"wait", PlanReason::Wait},         {"reminder", PlanReason::Reminder},
    {"promised", PlanReason::Promised}, {"due", PlanReason::Due},
    {"picked", PlanReason::Picked},     {"carried", PlanReason::Carried},
    {"fill", PlanReason::Fill},
};

// Writes only the value, so the caller must have written the key just before.
void date_or_null(json::Writer& w, const std::optional<date::year_month_day>& d) {
    w.or_null(d, [&](const auto& day) { w.string(time_text::format_date(day)); });
}

// A std::visit visitor with one overload per fill reason. It writes members but no braces, so an
// object must already be open on w, which is held by reference and has to outlive the visitor. A
// type added to the variant needs an overload here, or the visit will not compile. A fill::Status
// with name "New" and days 3 gives kind "status", name "New" and days 3, in that order.
struct FillWriter {
    json::Writer& w;

    // Called first by each overload, so kind leads the object and tells a consumer which members
    // follow.
    void kind(std::string_view k) {
        w.key("kind");
        w.string(k);
    }
    void name(const std::string& n) {
        w.key("name");
        w.string(n);
    }
    void operator()(const fill::Time& r) {
        kind("time");
        w.key("on");
        w.string(time_text::format_date(r.on));
        w.key("hours");
        w.f64(r.hours);
    }
    void operator()(const fill::Opened& r) {
        kind("opened");
        w.key("on");
        w.string(time_text::format_date(r.on));
    }
    void operator()(const fill::Priority& r) {
        kind("priority");
        name(r.name);
    }
    void operator()(const fill::Status& r) {
        kind("status");
        name(r.name);
        w.key("days");
        w.u64(r.days);
    }
    void operator()(const fill::Project& r) {
        kind("project");
        name(r.name);
    }
    void operator()(const fill::Weekday& r) {
        kind("weekday");
        w.key("day");
        w.u64(r.day);
        name(r.name);
    }
    void operator()(const fill::InStatus& r) {
        kind("inStatus");
        name(r.name);
    }
    void operator()(const fill::Tracker& r) {
        kind("tracker");
        name(r.name);
    }
};

}  // namespace

std::string_view serialize_plan_reason(PlanReason kind) {
    return json::choice_text(kind, plan_reasons);
}

void write_fill_reason(json::Writer& w, const FillReason& reason) {
    w.begin_object();
    // Supplies the braces the visitor leaves out.
    std::visit(FillWriter{w}, reason);
    w.end_object();
}

void write_promise_hit(json::Writer& w, const PromiseHit& hit) {
    w.begin_object();
    w.key("on");
    w.string(time_text::format_date(hit.on));
    w.key("word");
    w.string(hit.word);
    w.key("at");
    w.string(hit.at);
    w.end_object();
}

void serialize_plan_row(json::Writer& w, const PlanEntry& e) {
    w.begin_object();
    w.key("issueId");
    w.u64(e.issue_id);
    w.key("kind");
    w.string(serialize_plan_reason(e.kind));
    w.key("tier");
    w.u64(e.tier);
    w.key("days");
    w.u64(e.days);
    w.key("stalled");
    w.boolean(e.stalled);
    // Written only when true, unlike stalled just above, which is written either way.
    if (e.above) {
        w.key("above");
        w.boolean(true);
    }
    w.key("due");
    // A missing due date becomes null, so the key is present in each row; fill and promise further
    // down are left out when empty.
    date_or_null(w, e.due);
    w.key("carried");
    w.u64(e.carried);
    w.key("carriedFrom");
    date_or_null(w, e.carried_from);
    if (e.fill) {
        w.key("fill");
        write_fill_reason(w, *e.fill);
    }
    if (e.promise) {
        w.key("promise");
        write_promise_hit(w, *e.promise);
    }
    w.end_object();
}

void serialize_issue_days(json::Writer& w, const IssueDays& d) {
    w.begin_object();
    w.key("issueId");
    w.u64(d.issue_id);
    w.key("days");
    w.u64(d.days);
    w.end_object();
}

void serialize_hit_stats(json::Writer& w, const HitStats& h) {
    w.begin_object();
    w.key("hit");
    w.u64(h.hit);
    w.key("shown");
    w.u64(h.shown);
    w.end_object();
}

std::string serialize_plan_view(const Plan& plan) {
    json::Writer w;
    w.begin_object();
    w.key("entries");
    w.begin_array();
    for (const auto& e : plan.entries) serialize_plan_row(w, e);
    w.end_array();
    w.key("rest");
    w.u64(plan.rest);
    w.key("waiting");
    w.u64(plan.waiting);
    w.key("longest");
    w.or_null(plan.longest, [&](const auto& longest) { serialize_issue_days(w, longest); });
    w.key("reminders");
    w.u64(plan.reminders);
    // The whole key disappears when nothing was skipped, whereas entries stays as an empty array.
    if (!plan.skipped.empty()) {
        w.key("skipped");
        w.begin_array();
        for (const auto& s : plan.skipped) {
            w.begin_object();
            // Called with the object already open and closed again right after, so write_skip has
            // to add members only.
            write_skip(w, s);
            w.end_object();
        }
        w.end_array();
    }
    w.end_object();
    return w.take();
}

std::string serialize_learn_stats(const PlanLearning& stats) {
    json::Writer w;
    w.begin_object();
    w.key("observations");
    w.u64(stats.observations);
    w.key("needed");
    w.u64(stats.needed);
    w.key("mode");
    w.string(serialize_plan_mode(stats.mode));
    w.key("top");
    w.begin_array();
    for (const auto& r : stats.top) write_fill_reason(w, r);
    w.end_array();
    w.key("hits");
    w.or_null(stats.hits, [&](const auto& hits) { serialize_hit_stats(w, hits); });
    w.end_object();
    return w.take();
}

std::string serialize_fill_reason(const FillReason& reason) {
    json::Writer w;
    write_fill_reason(w, reason);
    return w.take();
}

}  // namespace qo_core::records
