// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/calendar/calendar_file.h"
#include "qo_core/json/time_values.h"
#include "qo_core/records/issue.h"
#include "qo_core/text/ticket_lists.h"
#include "qo_tray_lib/state/store_data.h"
#include "qo_tray_lib/view/snapshot.h"

namespace qo_tray_lib::ticket_views {

using snapshot::LocalNow;
using snapshot::TicketItem;

/// A journal's note as the detail screen shows it.
struct DetailComment {
    std::uint64_t id = 0;
    std::string author;
    std::string at;    ///< the server's text
    std::string html;  ///< sanitised
    bool mine = false;
    bool operator==(const DetailComment&) const = default;
};

/// A ticket's file as the detail screen lists it.
struct DetailAttachment {
    std::uint64_t id = 0;
    std::string filename;
    std::uint64_t size = 0;
    std::optional<std::string> content_type;
    std::string author;  ///< empty when the server names nobody
    std::string created_on;
    bool image = false;  ///< the server offers a thumbnail
    bool operator==(const DetailAttachment&) const = default;
};

/// One ticket in full for the detail screen.
struct IssueDetail {
    TicketItem item;
    std::string description_html;
    std::vector<DetailComment> comments;
    std::string url;
    std::vector<DetailAttachment> attachments;
    std::vector<qo_core::records::Child> children;
};

/// The detail of a mirrored ticket: notes and description with attachment references turned
/// into pictures and then sanitised against `base_url`. None when nobody is signed in or the
/// ticket is not mirrored.
std::optional<IssueDetail> ticket_view(const state::StoreData& data, std::uint64_t id,
                                       std::string_view base_url, bool polish, const LocalNow& now);
/// The detail of one ticket record, whether or not it is mirrored or anybody is signed in
/// (then no comment is the user's own).
IssueDetail record_view(const state::StoreData& data, const state::IssueRecord& record,
                        std::string_view base_url, bool polish, const LocalNow& now);
/// {item, descriptionHtml, comments, url, attachments, children}
std::string issue_detail_json(const IssueDetail& detail);

/// Rows for tickets fetched from the server, leaving out the mirrored ones; each counts as
/// read. Empty when nobody is signed in.
std::vector<TicketItem> issue_list_rows(const state::StoreData& data,
                                        const std::vector<qo_core::records::Issue>& issues,
                                        bool polish, const LocalNow& now);
/// [row, …]
std::string ticket_items_json(const std::vector<TicketItem>& rows);

/// Project id to the current sprints in which the user has an open ticket assigned.
qo_core::ticket_lists::CurrentSprints own_sprint_map(const state::StoreData& data,
                                                     qo_core::records::Date today);

/// "qoteam://mytime?week={Monday}" when the first day lies in an earlier week than today,
/// else "qoteam://mytime".
std::string my_time_link(const std::vector<qo_core::records::ShortDay>& days,
                         qo_core::records::Date today);

/// The subtask rows of the children kept for a ticket, by ascending id.
std::vector<qo_core::ticket_lists::Subtask> sorted_subtask_rows(
    std::vector<qo_core::records::Issue> children, const state::Lookups& lookups);

}  // namespace qo_tray_lib::ticket_views
