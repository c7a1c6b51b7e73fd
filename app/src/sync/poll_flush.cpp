// SPDX-License-Identifier: MIT
#include "qo_tray_lib/sync/poll_flush.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>

#include "qo_core/base/time_text.h"
#include "qo_core/json/json.h"
#include "qo_core/redmine/endpoints.h"
#include "qo_core/redmine/http_transport.h"
#include "qo_tray_lib/base/log.h"

namespace qo_tray_lib::poll {

namespace qc = qo_core::qo_client;
using qc::ClientError;
using qo_core::outbox::Held;
using qo_core::outbox::Waiting;

std::string no_time_activity_text(bool polish) {
    return polish ? "Serwer nie ma aktywności, na którą można zapisać czas"
                  : "This server has no time activity to log against";
}

namespace {

constexpr const char* log_target_app = "qo_tray_lib::app";

/// Where a failed send leaves the entry: held with this value, or the flush stops.
std::optional<Held> held_after(const ClientError& e) {
    const qc::SendFailure f = qc::send_failure_of(e);
    switch (f.verdict) {
        case qc::SendVerdict::NotDelivered:
            return std::nullopt;
        case qc::SendVerdict::Unsure:
            return Held::unsure();
        case qc::SendVerdict::Refused:
            return Held::refused(f.message);
    }
    return Held::unsure();
}

/// A trouble of the server or the way to it while checking a ticket ends the flush.
bool stops_check(const ClientError& e) {
    using K = ClientError::Kind;
    return e.kind == K::ServerError || e.kind == K::Network || e.kind == K::Unreachable ||
           e.kind == K::Unexpected;
}

/// The time entry of a queued entry, on the local day it was queued.
qc::ClientResult<qo_core::http_transport::Response> log_time(const qc::Client& client,
                                                             const Waiting& w,
                                                             std::uint64_t activity,
                                                             const date::time_zone* zone) {
    qo_core::json::Value entry = qo_core::json::Value::object();
    entry["issue_id"] = w.issue_id;
    entry["hours"] = *w.hours;
    entry["activity_id"] = activity;
    if (zone) {
        const auto local = qo_core::time_text::in_zone(w.queued_at, zone).local();
        entry["spent_on"] =
            qo_core::time_text::format_date(date::year_month_day{date::floor<date::days>(local)});
    }
    qo_core::json::Value body = qo_core::json::Value::object();
    body["time_entry"] = std::move(entry);
    return qc::send_json(client, "POST", qo_core::endpoints::time_entries,
                         qo_core::json::to_compact(body));
}

class Flush {
public:
    Flush(FlushEnv& env, const qc::Client& client) : m_env(env), m_client(client) {}

    FlushResult run() {
        for (const Waiting& w : m_env.outbox.items()) {
            if (!handle(w)) break;
        }
        return std::move(m_result);
    }

private:
    void hold(const Waiting& w, const Held& held) {
        m_env.outbox.set_held(w, held);
        m_result.changed = true;
        m_blocked.insert(w.issue_id);
    }

    /// One entry; false when the flush stops here.
    bool handle(const Waiting& w) {
        if (m_blocked.count(w.issue_id)) return true;
        if (w.held) {
            m_blocked.insert(w.issue_id);
            return true;
        }
        // An entry of which this run already sent something is not compared again: the
        // ticket's newer `updated_on` is that send's own.
        const bool went_out = m_env.outbox.was_sent(w) || m_env.outbox.was_logged(w);
        if (!w.checked && !m_verified.count(w.issue_id) && !went_out) {
            auto fetched = qc::get_issue_detail(m_client, w.issue_id);
            if (!fetched.ok()) {
                if (stops_check(fetched.error())) return false;
                hold(w, held_after(fetched.error()).value_or(Held::unsure()));
                return true;
            }
            if (w.seen && *w.seen != fetched.value().updated_on) {
                hold(w, Held::changed());
                return true;
            }
        }
        m_verified.insert(w.issue_id);

        // The user may have discarded or held it while the ticket was being fetched.
        const auto now = m_env.outbox.items();
        const auto again =
            std::find_if(now.begin(), now.end(), [&](const Waiting& x) { return x.id == w.id; });
        if (again == now.end() || again->held) return true;

        // After a stop (the program quits, the loop ends) every request fails unsent: the
        // entry waits as it is, never held as unsure.
        if (qo_core::http_transport::transfers_cancelled()) return false;
        if (w.change && !m_env.outbox.was_sent(w)) {
            auto sent = qc::update_issue(m_client, w.issue_id, *w.change);
            if (!sent.ok()) return fail(w, sent.error());
            m_env.outbox.mark_sent(w);
            m_env.outbox.change_sent(w);
            m_result.changed = true;
        }
        if (w.hours && !m_env.outbox.was_logged(w)) {
            auto activity = qc::time_activity_id(m_client);
            if (!activity.ok()) return fail(w, activity.error());
            if (!activity.value()) {
                hold(w, Held::refused(no_time_activity_text(m_env.polish())));
                return true;
            }
            if (qo_core::http_transport::transfers_cancelled()) return false;
            auto logged = log_time(m_client, w, *activity.value(), m_env.zone);
            if (!logged.ok()) return fail(w, logged.error());
            m_env.outbox.mark_logged(w);
        }
        m_env.outbox.remove_item(w);
        m_result.changed = true;
        if (std::find(m_result.sent.begin(), m_result.sent.end(), w.issue_id) ==
            m_result.sent.end())
            m_result.sent.push_back(w.issue_id);
        return true;
    }

    bool fail(const Waiting& w, const ClientError& e) {
        auto held = held_after(e);
        if (!held) return false;
        hold(w, *held);
        return true;
    }

    FlushEnv& m_env;
    const qc::Client& m_client;
    std::set<std::uint64_t> m_blocked;
    std::set<std::uint64_t> m_verified;
    FlushResult m_result;
};

}  // namespace

FlushResult flush_outbox(FlushEnv& env, const qc::Client& client) {
    if (!env.outbox.begin_flush()) return {};
    FlushResult result;
    try {
        // Entries queued under an account whose outbox could not be cleared never go out.
        if (env.outbox_cleared()) result = Flush(env, client).run();
    } catch (const std::exception& e) {
        log::warn(log_target_app, "sending the outbox threw: {}", e.what());
    }
    env.outbox.end_flush();
    if (result.changed) env.emit_outbox_changed();
    if (!result.sent.empty()) env.wake_poll();
    return result;
}

}  // namespace qo_tray_lib::poll
