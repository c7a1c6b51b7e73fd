// SPDX-License-Identifier: MIT
#include "qo_tray_lib/view/ticket_views.h"

#include <date/date.h>
#include <fmt/format.h>

#include <algorithm>

#include "qo_core/base/time_text.h"
#include "qo_core/base/unicode.h"
#include "qo_core/json/json.h"
#include "qo_core/redmine/attachments.h"
#include "qo_core/text/sanitize.h"

namespace qo_tray_lib::ticket_views {

namespace {

using qo_core::records::Issue;
using qo_core::records::Journal;

// Turns ticket records into the rows, links and JSON that the page shows. ticket_view looks a
// record up and hands it to record_view, whose result issue_detail_json writes out. Descriptions
// and notes pass through safe_html, which turns attachment references into images before
// sanitizing, so that the added markup is sanitized as well. The other functions build list rows
// for tickets outside the store, the user's running sprints by project, the link to the time page
// and the sorted subtasks. None of them changes the store data.
std::string safe_html(std::string_view html, const std::vector<qo_core::records::Attachment>& list,
                      std::string_view base_url) {
    return qo_core::sanitize::sanitize_html(
        qo_core::attachments::attachment_refs_to_images(html, list), base_url);
}

// Subtracting weekdays wraps around the week and gives 0 to 6 days, so a Monday stays as it is and
// Sunday the 12th goes back six days to Monday the 6th.
date::sys_days monday_of(qo_core::records::Date day) {
    const date::sys_days d{day};
    const date::weekday wd{d};
    return d - (wd - date::Monday);
}

}  // namespace

std::optional<IssueDetail> ticket_view(const state::StoreData& data, std::uint64_t id,
                                       std::string_view base_url, bool polish,
                                       const LocalNow& now) {
    if (!data.me) return std::nullopt;
    auto it = data.issues.find(id);
    if (it == data.issues.end()) return std::nullopt;
    return record_view(data, it->second, base_url, polish, now);
}

// The record need not come from the store. The user may be unknown here, unlike in ticket_view;
// then no comment is marked as theirs.
IssueDetail record_view(const state::StoreData& data, const state::IssueRecord& record,
                        std::string_view base_url, bool polish, const LocalNow& now) {
    const Issue& issue = record.issue;
    // Stands in for a missing attachment list. It has to be a named local, because `attachments`
    // is a reference to it until the function ends.
    const std::vector<qo_core::records::Attachment> none;
    const auto& attachments = issue.attachments ? *issue.attachments : none;

    IssueDetail d;
    std::vector<const Journal*> journals;
    for (const auto& j : issue.journals) journals.push_back(&j);
    // Only pointers are sorted, so the journals are neither copied nor moved in the record.
    // Comments come out by rising id whatever order the server sent.
    std::stable_sort(journals.begin(), journals.end(),
                     [](const Journal* a, const Journal* b) { return a->id < b->id; });
    for (const Journal* j : journals) {
        // A journal whose note is missing or only white space, such as a plain field change, gives
        // no comment.
        if (!j->notes || qo_core::unicode::trim_white_space(*j->notes).empty()) continue;
        d.comments.push_back({j->id, j->user.name, j->created_on.str(),
                              safe_html(*j->notes, attachments, base_url),
                              data.me && j->user.id == data.me->id});
    }
    for (const auto& a : attachments) {
        // The page learns only whether there is a thumbnail, not its URL.
        d.attachments.push_back({a.id, a.filename, a.filesize, a.content_type,
                                 a.author ? a.author->name : std::string(), a.created_on,
                                 a.thumbnail_url.has_value()});
    }
    d.item = snapshot::issue_card(record, data, polish, now);
    d.description_html = safe_html(issue.description.value_or(""), attachments, base_url);
    // Slashes at the end of the base are cut, so that the link has exactly one before "issues".
    std::string_view base = base_url;
    while (base.ends_with('/')) base.remove_suffix(1);
    d.url = fmt::format("{}/issues/{}", base, issue.id);
    if (issue.children) d.children = *issue.children;
    return d;
}

// The writer emits text in call order, so each key must be followed at once by its value and each
// begin needs its matching end. The key names are what the reader of this JSON depends on.
std::string issue_detail_json(const IssueDetail& d) {
    qo_core::json::Writer w;
    w.begin_object();
    w.key("item");
    snapshot::write_ticket_item(w, d.item);
    w.key("descriptionHtml");
    w.string(d.description_html);
    w.key("comments");
    w.begin_array();
    for (const auto& c : d.comments) {
        w.begin_object();
        w.key("id");
        w.u64(c.id);
        w.key("author");
        w.string(c.author);
        w.key("at");
        w.string(c.at);
        w.key("html");
        w.string(c.html);
        w.key("mine");
        w.boolean(c.mine);
        w.end_object();
    }
    w.end_array();
    w.key("url");
    w.string(d.url);
    w.key("attachments");
    w.begin_array();
    for (const auto& a : d.attachments) {
        w.begin_object();
        w.key("id");
        w.u64(a.id);
        w.key("filename");
        w.string(a.filename);
        w.key("size");
        w.u64(a.size);
        w.key("contentType");
        w.or_null(a.content_type);
        w.key("author");
        w.string(a.author);
        w.key("createdOn");
        w.string(a.created_on);
        w.key("image");
        w.boolean(a.image);
        w.end_object();
    }
    w.end_array();
    w.key("children");
    qo_core::records::write_child_list(w, d.children);
    w.end_object();
    return w.take();
}

// Gives rows only for tickets the store does not hold, so a caller showing both gets no ticket
// twice. Without a known user the list is empty.
std::vector<TicketItem> issue_list_rows(const state::StoreData& data,
                                        const std::vector<Issue>& issues, bool polish,
                                        const LocalNow& now) {
    std::vector<TicketItem> rows;
    if (!data.me) return rows;
    for (const auto& issue : issues) {
        if (data.issues.contains(issue.id)) continue;
        // issue_card takes a record, so a temporary one is made around a copy of the issue; it is
        // not added to the store.
        state::IssueRecord record{issue, qo_core::ticket_lists::last_journal_id(issue), 0};
        rows.push_back(snapshot::issue_card(record, data, polish, now));
    }
    return rows;
}

std::string ticket_items_json(const std::vector<TicketItem>& rows) {
    qo_core::json::Writer w;
    w.begin_array();
    for (const auto& r : rows) snapshot::write_ticket_item(w, r);
    w.end_array();
    return w.take();
}

// Collects sprints from the user's own tickets that are not done; a sprint holding only finished
// tickets or those of others does not appear.
qo_core::ticket_lists::CurrentSprints own_sprint_map(const state::StoreData& data,
                                                     qo_core::records::Date today) {
    qo_core::ticket_lists::CurrentSprints map;
    if (!data.me) return map;
    for (const auto& [id, record] : data.issues) {
        const Issue& issue = record.issue;
        if (!issue.assigned_to || issue.assigned_to->id != data.me->id) continue;
        if (snapshot::is_done_status(data.lookups, issue.status.id)) continue;
        if (!issue.easy_sprint) continue;
        // A sprint is dropped only when its end date can be read and lies before today. One that
        // ends today, has no end date or has an unreadable one stays.
        if (issue.easy_sprint->due_date) {
            auto due = qo_core::time_text::parse_date(*issue.easy_sprint->due_date);
            if (due && date::sys_days{*due} < date::sys_days{today}) continue;
        }
        map[issue.project.id].insert(issue.easy_sprint->id);
    }
    return map;
}

// Only the first entry is read, so the list must begin with the day whose week should open. On
// Wednesday the 15th, a first short day on Friday the 10th links to the week of Monday the 6th,
// while Tuesday the 14th lies in the current week and gives the plain link.
std::string my_time_link(const std::vector<qo_core::records::ShortDay>& days,
                         qo_core::records::Date today) {
    if (!days.empty()) {
        const auto first = monday_of(days.front().day);
        if (first < monday_of(today)) {
            return fmt::format("qoteam://mytime?week={}",
                               qo_core::time_text::format_date(qo_core::records::Date{first}));
        }
    }
    return "qoteam://mytime";
}

// The children are taken by value so that they can be moved into the sort; a caller that no longer
// needs its list can move it in too.
std::vector<qo_core::ticket_lists::Subtask> sorted_subtask_rows(std::vector<Issue> children,
                                                                const state::Lookups& lookups) {
    const qo_core::ticket_lists::StatusLookups status{
        lookups.closed_status_ids, lookups.resolved_override, lookups.resolved_status_id,
        lookups.learned_resolved_status_id};
    return qo_core::ticket_lists::sorted_subtasks(std::move(children), status);
}

}  // namespace qo_tray_lib::ticket_views
