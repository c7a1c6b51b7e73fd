// SPDX-License-Identifier: MIT
// Reading a tray state (store.json with 1,000 mirrored tickets and their journals) into
// records, against nlohmann::json::parse of the same bytes alone, side by side in one run.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_target.h"
#include "qo_core/records/issue.h"
#include "qo_tray_lib/state/store_data.h"

namespace {

using namespace qo_core;
using clock_type = std::chrono::steady_clock;

// Every varying field follows from the id alone, so each run builds the same tickets and the same
// bytes to read. Ticket 8, for example, gets project id 2 named "Project 1", since 8 % 7 is 1.
records::Issue make_issue(std::uint64_t id) {
    records::Issue t;
    t.id = id;
    t.project = {1 + id % 7, fmt::format("Project {}", id % 7)};
    t.tracker = {1, "Bug"};
    t.status = {2, "In progress"};
    t.priority = {3, "Normal"};
    t.author = {10 + id % 13, "Anna Kowalska"};
    t.assigned_to = records::Named{5, "Carol Nowak"};
    t.subject = fmt::format("Ticket {}: the export stops at the third page", id);
    t.description =
        "<p>When the report has more than two pages the export stops. Steps: open the report, "
        "choose <strong>PDF</strong>, wait.</p>";
    t.due_date = "2026-12-20";
    t.created_on = "2026-11-02T08:15:00Z";
    t.updated_on = "2026-12-14T16:40:12Z";
    t.estimated_hours = 4.5;
    // Journal ids rise within a ticket, so the last one appended has the highest id; main relies
    // on that when it takes the id of the back element.
    for (std::uint64_t j = 0; j < 14; ++j) {
        records::Journal jr;
        jr.id = id * 10 + j;
        jr.user = {10 + j, "Bartek Zieliński"};
        // Odd journals carry text, even ones an empty string rather than no value, so the reader
        // meets both lengths of a present note.
        jr.notes = j % 2 ? std::optional<std::string>(
                               "<p>I checked it again on the test server, same result. @carol can "
                               "you look?</p>")
                         : std::optional<std::string>("");
        // For j up to 13 the day stays within 01 to 14 and the hour within 08 to 17, so each stamp
        // is valid: j = 13 gives 2026-12-14T11:00:00Z.
        jr.created_on = fmt::format("2026-12-{:02}T{:02}:00:00Z", 1 + j, 8 + j % 10);
        jr.details.push_back({"attr", "status_id", "1", "2"});
        // The one detail without an old value, so the absent case is written and read too.
        if (j == 2) jr.details.push_back({"attr", "assigned_to_id", std::nullopt, "5"});
        t.journals.push_back(std::move(jr));
    }
    return t;
}

// Sorts its own copy, leaving the caller's samples in order. The input must not be empty; with 15
// samples the result is the eighth smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    constexpr std::uint64_t tickets = 1000;
    auto state = qo_tray_lib::state::store_data_default();
    for (std::uint64_t id = 1; id <= tickets; ++id) {
        records::Issue t = make_issue(id);
        // Taken before the ticket is moved into its record on the next line, after which its
        // journals can no longer be relied on.
        const std::uint64_t last = t.journals.back().id;
        state.issues[id] = qo_tray_lib::state::IssueRecord{std::move(t), last, id % 3 ? 0 : last};
    }
    const std::string bytes = qo_tray_lib::state::serialize_store_data(state);

    std::vector<double> ours, theirs;
    // Both readers run in each round, so a slow moment of the machine tends to touch both. An odd
    // number of rounds makes the median a real sample.
    for (int i = 0; i < 15; ++i) {
        auto t0 = clock_type::now();
        // Both results live until the round ends, so freeing them falls outside the two timed
        // spans.
        auto read = qo_tray_lib::state::store_data_from_json(bytes);
        auto t1 = clock_type::now();
        auto generic = nlohmann::json::parse(bytes);
        auto t2 = clock_type::now();
        // A read that failed or lost tickets ends the program before any figure is printed. The
        // order matters: the records are looked at only once the read is known to be ok.
        if (!read.ok() || read->issues.size() != tickets || generic.at("issues").size() != tickets)
            return 1;
        ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        theirs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    const double a = median(ours), b = median(theirs);
    std::printf(
        "reading a tray state of %zu bytes (%llu tickets) into records: %.2f ms; "
        "nlohmann::json::parse "
        "alone: %.2f ms; ratio %.2f\n",
        bytes.size(), static_cast<unsigned long long>(tickets), a, b, a / b);
    qo_bench::Targets targets("bench_records");
    // The target is a ratio, so it depends less on the machine's speed than milliseconds would: 2
    // ms against 8 ms gives 0.25, just at the limit.
    targets.at_most("reading the tray state / nlohmann's parse", a / b, 0.25, "x");
    return targets.exit_code();
}
