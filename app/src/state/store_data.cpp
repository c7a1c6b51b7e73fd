// SPDX-License-Identifier: MIT
#include "qo_tray_lib/state/store_data.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cmath>
#include <system_error>

#include "qo_core/companion/accepted.h"
#include "qo_core/json/record.h"
#include "qo_core/records/issue.h"
#include "qo_core/text/ticket_lists.h"

namespace qo_tray_lib::state {

namespace json = qo_core::json;
namespace records = qo_core::records;
using qo_core::Err;
using qo_core::ticket_lists::last_journal_id;

namespace {

// Loads, saves and updates the stored state, kept as one JSON file. Loading runs through
// store_data_from_json into read_store_data, whose cases follow the order of k_keys; a file that
// cannot be read is set aside and defaults take its place. Saving serializes the state, tries
// again with shortened texts when it is too large, then commits it. The other functions change or
// evaluate the state in memory and do not save it, and the issue index must be rebuilt after the
// issues change.
constexpr std::string_view k_keys[] = {
    "settings",      "me",        "lookups", "issues",   "needs_you",
    "baseline_done", "last_sync", "time",    "base_url", "widget"};
const json::StructInfo k_info{"StoreData", k_keys, 0, 0, false};

constexpr std::string_view k_record_keys[] = {"issue", "last_seen_journal_id",
                                              "accepted_journal_id"};
const json::StructInfo k_record_info{"IssueRecord", k_record_keys, 0b011, 0, false};

constexpr std::string_view k_widget_keys[] = {"x", "y"};
const json::StructInfo k_widget_info{"Widget", k_widget_keys, 0b11, 0, false};

constexpr std::string_view k_time_keys[] = {"sent", "earlier", "today"};
const json::StructInfo k_time_info{"TimeCheck", k_time_keys, 0, 0, false};

constexpr std::string_view k_sent_keys[] = {"gaps", "endOfDay"};
const json::StructInfo k_sent_info{"Sent", k_sent_keys, 0, 0, false};

// The indexes follow k_record_keys. A field whose case is not reached keeps the value it has in
// out.
json::Status read_record(json::Reader& r, IssueRecord& out) {
    return json::read_struct(r, k_record_info, [&](std::size_t i) -> json::Status {
        switch (i) {
            case 0:
                return records::read_issue(r, out.issue);
            case 1:
                return json::read_u64(r, out.last_seen_journal_id);
            default:
                return json::read_u64(r, out.accepted_journal_id);
        }
    });
}

json::Status read_widget(json::Reader& r, Widget& out) {
    return json::read_struct(r, k_widget_info, [&](std::size_t i) -> json::Status {
        return i == 0 ? json::read_f64(r, out.x) : json::read_f64(r, out.y);
    });
}

// A token that is not a string is reported as a wrong type, a string that does not parse as bad
// data. The peek comes first so that the two stay apart, and out is set only on success.
json::Status read_end_of_day(json::Reader& r, records::LocalDateTime& out) {
    if (r.peek() != json::Token::String) return Err{r.invalid_type("a date and time text")};
    QO_TRY_ASSIGN(std::string text, r.read_string());
    auto t = records::parse_local_date_time(text);
    if (!t) return Err{r.data_error("input contains invalid characters")};
    out = *t;
    return {};
}

json::Status read_sent(json::Reader& r, TimeSent& out) {
    return json::read_struct(r, k_sent_info, [&](std::size_t i) -> json::Status {
        if (i == 0) return json::read_optional(r, out.gaps, json::read_date);
        return json::read_optional(r, out.end_of_day, read_end_of_day);
    });
}

json::Status read_time(json::Reader& r, TimeCheck& out) {
    return json::read_struct(r, k_time_info, [&](std::size_t i) -> json::Status {
        switch (i) {
            case 0:
                return read_sent(r, out.sent);
            case 1:
                return json::read_list(r, out.earlier, json::read_short_day);
            default:
                return json::read_list(r, out.today, json::read_short_day);
        }
    });
}

// Read as a list and then turned into a set, so repeated ids collapse into one and the order in
// the file does not matter.
json::Status read_id_set(json::Reader& r, std::set<std::uint64_t>& out) {
    std::vector<std::uint64_t> list;
    QO_TRY(json::read_list(r, list, json::read_u64));
    out = std::set<std::uint64_t>(list.begin(), list.end());
    return {};
}

// Fills d field by field, so after an error it may hold a mix of read and default values and must
// not be used. The case numbers are positions in k_keys; the last key, widget, falls to the
// default case.
json::Status read_store_data(json::Reader& r, StoreData& d) {
    return json::read_struct(r, k_info, [&](std::size_t i) -> json::Status {
        switch (i) {
            case 0:
                return read_settings_stored(r, d.settings);
            case 1:
                return json::read_optional(r, d.me, records::read_me);
            case 2:
                return read_lookups(r, d.lookups);
            case 3:
                return detail::read_id_map(r, d.issues, read_record);
            case 4:
                return read_id_set(r, d.needs_you);
            case 5:
                return json::read_bool(r, d.baseline_done);
            case 6:
                return json::read_optional(r, d.last_sync, json::read_text);
            case 7:
                return read_time(r, d.time);
            case 8:
                return json::read_optional(r, d.base_url, json::read_text);
            default:
                return json::read_optional(r, d.widget, read_widget);
        }
    });
}

// A tag or character reference is rarely longer than this; a '<' or '&' further back is text.
constexpr std::size_t k_markup_reach = 1024;

// A missing text fits, which lets cut call this first and then dereference the text.
bool text_fits(const std::optional<std::string>& text, std::size_t max) {
    return !text || text->size() <= max;
}

// Must look at the same fields as cut_issue_texts. A field missing here would be written at full
// length whenever the other texts of its issue fit.
bool texts_fit(const records::Issue& issue, std::size_t max) {
    if (!text_fits(issue.description, max) || !text_fits(issue.description_source, max))
        return false;
    for (const auto& j : issue.journals) {
        if (!text_fits(j.notes, max) || !text_fits(j.source, max)) return false;
        for (const auto& d : j.details) {
            if (!text_fits(d.old_value, max) || !text_fits(d.new_value, max)) return false;
        }
    }
    return true;
}

void cut(std::optional<std::string>& text, std::size_t max) {
    if (!text_fits(text, max)) text = cut_stored_text(*text, max);
}

// Works on its own copy, so only what is written gets shorter and the issue in memory keeps its
// full texts.
records::Issue cut_issue_texts(records::Issue issue, std::size_t max) {
    cut(issue.description, max);
    cut(issue.description_source, max);
    for (auto& j : issue.journals) {
        cut(j.notes, max);
        cut(j.source, max);
        for (auto& d : j.details) {
            cut(d.old_value, max);
            cut(d.new_value, max);
        }
    }
    return issue;
}

bool finite(const ShortDay& d) {
    return std::isfinite(d.logged) && std::isfinite(d.missing);
}

// A day with a number that is not finite would be written as null, which makes the whole file
// unreadable; it is left out instead.
void write_days(json::Writer& w, const std::vector<ShortDay>& days) {
    w.begin_array();
    for (const auto& d : days) {
        if (finite(d)) records::write_short_day(w, d);
    }
    w.end_array();
}

// spdlog::get returns null for a name that is not registered; the default logger then takes the
// message.
std::shared_ptr<spdlog::logger> app_log() {
    auto log = spdlog::get("qo_tray_lib::app");
    return log ? log : spdlog::default_logger();
}

}  // namespace

// Compares the same ten fields that k_keys names. The index and journal_texts stay out because
// they are not written to the file. A new stored field has to be added here too, or a change in it
// goes unnoticed.
bool StoreData::same_stored(const StoreData& o) const {
    return settings == o.settings && me == o.me && lookups == o.lookups && issues == o.issues &&
           needs_you == o.needs_you && baseline_done == o.baseline_done &&
           last_sync == o.last_sync && time == o.time && base_url == o.base_url &&
           widget == o.widget;
}

StoreData store_data_default() {
    return StoreData{};
}

// Shortens to at most max bytes, the three bytes of the ellipsis included. With max below 3 the
// ellipsis is still added whole, so the result is then longer than max.
std::string cut_stored_text(std::string_view text, std::size_t max) {
    constexpr std::string_view ellipsis = "…";
    if (text.size() <= max) return std::string(text);
    // For max = 10 this keeps 7 bytes of text. The loop below steps back while the first dropped
    // byte is a continuation byte, so no character is split.
    std::size_t n = max > ellipsis.size() ? max - ellipsis.size() : 0;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::string_view head = text.substr(0, n);
    // An unfinished tag or character reference would be dropped or shown as text.
    for (auto [open, close] : {std::pair{'<', '>'}, std::pair{'&', ';'}}) {
        // Looks at the last opening sign only: if no closing one follows it and it is within
        // reach, the text ends before it. "see <a hre" becomes "see " and "x &am" becomes "x ".
        // Tags go first, so a reference inside an unfinished tag disappears with it.
        const auto at = head.rfind(open);
        if (at != std::string_view::npos && head.find(close, at) == std::string_view::npos &&
            head.size() - at <= k_markup_reach)
            head = head.substr(0, at);
    }
    std::string out(head);
    out += ellipsis;
    return out;
}

// Writes the keys that k_keys and the nested key tables list; a key spelled differently here would
// not be read back into its field. Issue texts longer than text_max are cut in the output only.
std::string serialize_store_data(const StoreData& d, std::size_t text_max) {
    json::Writer w(json::Layout::Compact);
    w.begin_object();
    w.key("settings");
    write_settings_json(w, d.settings);
    w.key("me");
    w.or_null(d.me, [&](const auto& me) { records::write_me(w, me); });
    serialize_lookups(w, d.lookups);
    w.key("issues");
    w.begin_object();
    for (const auto& [id, record] : d.issues) {
        // JSON object keys are text, so the id is written in decimal.
        w.key(std::to_string(id));
        w.begin_object();
        w.key("issue");
        // The issue is copied only when one of its texts is too long; the others are written
        // straight from the store.
        if (texts_fit(record.issue, text_max)) {
            records::write_stored_issue(w, record.issue);
        } else {
            records::write_stored_issue(w, cut_issue_texts(record.issue, text_max));
        }
        w.key("last_seen_journal_id");
        w.u64(record.last_seen_journal_id);
        w.key("accepted_journal_id");
        w.u64(record.accepted_journal_id);
        w.end_object();
    }
    w.end_object();
    w.key("needs_you");
    w.begin_array();
    for (auto id : d.needs_you) w.u64(id);
    w.end_array();
    w.key("baseline_done");
    w.boolean(d.baseline_done);
    w.key("last_sync");
    w.or_null(d.last_sync);
    w.key("time");
    w.begin_object();
    w.key("sent");
    w.begin_object();
    w.key("gaps");
    // Both marks are written as text, in the forms that read_sent parses, or as null when unset.
    w.or_null(d.time.sent.gaps, [&](const auto& gaps) { w.string(records::date_text(gaps)); });
    w.key("endOfDay");
    w.or_null(d.time.sent.end_of_day,
              [&](const auto& end_of_day) { w.string(records::local_date_time_text(end_of_day)); });
    w.end_object();
    w.key("earlier");
    write_days(w, d.time.earlier);
    w.key("today");
    write_days(w, d.time.today);
    w.end_object();
    w.key("base_url");
    w.or_null(d.base_url);
    w.key("widget");
    // A position that is not finite is not kept: null reads back as no position.
    if (d.widget && std::isfinite(d.widget->x) && std::isfinite(d.widget->y)) {
        w.begin_object();
        w.key("x");
        w.f64(d.widget->x);
        w.key("y");
        w.f64(d.widget->y);
        w.end_object();
    } else {
        w.null();
    }
    w.end_object();
    return w.take();
}

json::Result<StoreData> store_data_from_json(std::string_view bytes) {
    return json::parse_whole<StoreData>(bytes, read_store_data);
}

// Always returns usable data: the parsed state or the defaults. The caller is not told which it
// got; a failure shows only in the log.
StoreData load_store_data(const std::filesystem::path& path) {
    auto bytes = qo_core::store::read_file_bytes(path, store_data_max_bytes);
    // A read that succeeds without content gives defaults at once, with no warning and nothing set
    // aside.
    if (bytes.ok() && !*bytes) return store_data_default();
    std::string why;
    if (bytes.ok()) {
        auto parsed = store_data_from_json(**bytes);
        if (parsed.ok()) return std::move(parsed).value();
        why = parsed.error().text();
    } else {
        why = bytes.error().text;
    }
    // Keep what could not be read before the next save replaces it; a file too large to read
    // is moved aside rather than copied.
    const std::filesystem::path bad = qo_core::store::set_aside_path(path);
    // Both calls report through ec instead of throwing, so a failed rename or copy changes only
    // the log message and the defaults are still returned.
    std::error_code ec;
    if (!bytes.ok() && bytes.error().kind == qo_core::store::FsErrorKind::TooLarge) {
        std::filesystem::rename(path, bad, ec);
    } else {
        // An earlier file under the set-aside name is replaced. The original stays in place after
        // a copy, but not after the rename above.
        std::filesystem::copy_file(path, bad, std::filesystem::copy_options::overwrite_existing,
                                   ec);
    }
    auto log = app_log();
    if (ec) {
        log->warn("reading {} failed ({}); starting from defaults, and keeping a copy failed: {}",
                  path.string(), why, ec.message());
    } else {
        log->warn("reading {} failed ({}); starting from defaults, the file is kept as {}",
                  path.string(), why, bad.string());
    }
    return store_data_default();
}

// The folder must exist before the commit, and the size is checked on the final text, after any
// shortening. A failure at any step is returned to the caller.
qo_core::store::FsStatus save_store_data(const std::filesystem::path& path, const StoreData& data) {
    QO_TRY(qo_core::store::create_private_folders(path.parent_path()));
    std::string text = serialize_store_data(data);
    if (text.size() > store_data_max_bytes) {
        // Serialized afresh from data, not cut out of the first text, so the result is still whole
        // JSON. It may still be too large, which the check below catches.
        text = serialize_store_data(data, lean_text_max_bytes);
        static std::atomic<bool> told{false};
        // exchange returns the old value, so only the first oversized save of the process logs
        // this, whatever its path. The shortening itself happens on each such save.
        if (!told.exchange(true)) {
            app_log()->warn(
                "{} would pass its {} bytes: the long texts of its tickets are kept "
                "cut to {} bytes",
                path.string(), store_data_max_bytes, lean_text_max_bytes);
        }
    }
    // The reader would refuse the file and lose the settings with it: the last good one stays.
    QO_TRY(qo_core::store::check_record_size(path, text.size(), store_data_max_bytes));
    return qo_core::store::store_commit(path, text);
}

// Keeps the settings and the widget position and resets the rest, the issues, lookups and index
// among it. Roles are cleared because they hold project and status ids, which mean nothing on
// another server.
void reset_store_for_server(StoreData& data) {
    StoreData fresh = store_data_default();
    fresh.settings = std::move(data.settings);
    fresh.settings.roles.clear();
    fresh.widget = data.widget;
    data = std::move(fresh);
}

// An unknown id is ignored. Only the seen mark moves; needs_you is left as it is.
void mark_issue_seen(StoreData& data, std::uint64_t issue_id) {
    auto it = data.issues.find(issue_id);
    if (it != data.issues.end())
        it->second.last_seen_journal_id = last_journal_id(it->second.issue);
}

void mark_all_issues_seen(StoreData& data) {
    for (auto& [id, record] : data.issues)
        record.last_seen_journal_id = last_journal_id(record.issue);
}

// The index is built first because learning the resolved status reads it. Cached journal texts,
// when present, are then limited to the issues still in the store.
void rebuild_issue_index(StoreData& data, const date::time_zone* zone,
                         const WorkingDayCount& working_days) {
    data.index = build_issue_index(data.issues, zone, working_days);
    refresh_learned_resolved_status(data.index, data);
    if (data.journal_texts) data.journal_texts->keep_only(data.issues);
}

void refresh_learned_resolved_status(const IssueIndex& index, StoreData& data) {
    auto& l = data.lookups;
    // A status that is known or set by hand wins, and the learned one is dropped so that it cannot
    // come back into use beside it.
    if (l.resolved_status_id || l.resolved_override) {
        l.learned_resolved_status_id.reset();
        return;
    }
    // A learned status is kept as it is, even if newer counts would favour another one.
    if (l.learned_resolved_status_id) return;
    l.learned_resolved_status_id = learn_resolved_status(index, data);
}

// Looks for the status that tickets usually leave for a closed one, using the moves counted in the
// index. Gives no value when the closed statuses are unknown or no status passes the limits below.
std::optional<std::uint64_t> learn_resolved_status(const IssueIndex& index, const StoreData& data) {
    const auto& l = data.lookups;
    if (!l.closed_status_ids) return std::nullopt;
    const auto& closed = *l.closed_status_ids;
    const auto initial = l.initial_status_id;
    // The counts must start at zero, since t[s] and t[next] create entries on first use.
    struct Tally {
        std::uint64_t departures = 0;
        std::uint64_t to_closed = 0;
        std::uint64_t arrivals = 0;
        std::uint64_t arrivals_after_start = 0;
    };
    std::unordered_map<std::uint64_t, Tally> t;
    for (const auto& [key, stats] : index.stays) {
        // Only the second part of the key is used, so the counts of all first parts add up under
        // one status.
        const std::uint64_t s = key.second;
        t[s].departures += stats.samples;
        for (const auto& [next, count] : stats.next_statuses) {
            if (closed.count(next)) t[s].to_closed += count;
            t[next].arrivals += count;
            // Moves out of the initial status, or into a closed one, count as arrivals but not as
            // arrivals after the start.
            if (!closed.count(next) && !(initial && s == *initial)) {
                t[next].arrivals_after_start += count;
            }
        }
    }
    std::optional<std::uint64_t> best;
    Tally best_tally;
    for (const auto& [s, x] : t) {
        // Closed and initial statuses cannot be chosen, and fewer than 8 departures are too few to
        // judge by.
        if (closed.count(s) || x.departures < 8 || (initial && s == *initial)) continue;
        // At least 60 percent of the departures must lead to a closed status, kept in whole
        // numbers: with 8 departures, 5 pass (50 against 48) and 4 do not (40 against 48).
        if (10 * x.to_closed < 6 * x.departures) continue;
        // The same 60 percent holds for arrivals after the start: 3 of 5 pass. A status with no
        // arrivals is left out.
        if (x.arrivals == 0 || 10 * x.arrivals_after_start < 6 * x.arrivals) continue;
        bool better = !best;
        if (best) {
            // Shares compared by cross-multiplying the counts.
            const unsigned __int128 lhs =
                static_cast<unsigned __int128>(x.to_closed) * best_tally.departures;
            // For 9 of 10 against 17 of 20 the products are 180 and 170, so the first is better.
            // The 128-bit type holds the product of any two 64-bit counts.
            const unsigned __int128 rhs =
                static_cast<unsigned __int128>(best_tally.to_closed) * x.departures;
            // Equal shares go to the status with more departures, then to the smaller id. Without
            // these steps the result would depend on the order of the unordered map.
            if (lhs != rhs) {
                better = lhs > rhs;
            } else if (x.departures != best_tally.departures) {
                better = x.departures > best_tally.departures;
            } else {
                better = s < *best;
            }
        }
        if (better) {
            best = s;
            best_tally = x;
        }
    }
    return best;
}

// Gives the last journal id of each issue in the store, whether seen or not.
records::MirroredJournals mirrored_journals(const StoreData& data) {
    records::MirroredJournals out;
    for (const auto& [id, record] : data.issues) out[id] = last_journal_id(record.issue);
    return out;
}

// Passes the journal ids of all mirrored issues, not just of issue_id. data is only read here, so
// the accepted id in its record does not change.
qo_core::store::FsResult<records::AcceptedFile> accepted_update_set(
    const std::filesystem::path& folder, std::uint64_t issue_id,
    std::optional<std::uint64_t> journal_id, const StoreData& data) {
    return qo_core::accepted::accepted_update_write_one(folder, issue_id, journal_id,
                                                        mirrored_journals(data));
}

}  // namespace qo_tray_lib::state
