// SPDX-License-Identifier: MIT
#include "qo_core/editing/create.h"

#include <fmt/format.h>

#include "qo_core/base/time_text.h"
#include "qo_core/base/unicode.h"
#include "qo_core/redmine/endpoints.h"

namespace qo_core::create {

// Fetches one page of the author's issues and gives the id of the first, in page order, whose
// project and trimmed subject match and whose creation time is not before since less
// created_margin; no match is an empty optional, a failed fetch an error.
qo_client::ClientResult<std::optional<std::uint64_t>> find_created_ticket(
    const qo_client::Client& client, std::string_view subject, std::uint64_t author,
    std::uint64_t project, records::Instant since) {
    const records::Instant bound = since - created_margin;
    QO_TRY_ASSIGN(auto page,
                  qo_client::issue_page(client, fmt::format(endpoints::issues_by_author, author)));
    const std::string_view wanted = unicode::trim_white_space(subject);
    for (const auto& issue : page.items) {
        auto created = time_text::parse_rfc3339(issue.created_on.str());
        // An issue whose creation time does not parse is passed over.
        if (!created || created->utc < bound) continue;
        if (issue.project.id == project && unicode::trim_white_space(issue.subject) == wanted) {
            return std::optional<std::uint64_t>(issue.id);
        }
    }
    return std::optional<std::uint64_t>();
}

}  // namespace qo_core::create
