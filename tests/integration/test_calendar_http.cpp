// SPDX-License-Identifier: MIT
// test-label: app
// The calendar downloads over the real HTTP client against a holiday service on loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "qo_core/calendar/calendar_downloads.h"
#include "qo_core/calendar/calendar_store.h"
#include "support/serving.h"
#include "support/temp_dir.h"

namespace qo_core::calendar {
namespace {

// Runs the calendar downloads over real HTTP against a server thread on loopback and checks what
// ends up in the stored calendar. HolidayService picks its reply by country code and year: a
// one-day list by default, a stall, a 500 or an oversized body for special codes, plus fixed paths
// for calendar links. The helper after writes the settings, runs the refresh and reads the stored
// file back. Handlers run on server threads, so m_mutex guards m_done, which the destructor sets
// to free a stalled handler before it joins.
class HolidayService {
public:
    HolidayService() {
        auto year = [](int y) {
            return "[{\"date\":\"" + std::to_string(y) +
                   "-01-01\",\"global\":true,\"types\":[\"Public\"]}]";
        };
        m_server.Get(
            R"(/api/v3/PublicHolidays/(\d+)/(\w+))",
            [this, year](const httplib::Request& req, httplib::Response& res) {
                // Counted before any branch, so failing requests count too; atomic because the
                // test thread reads it while handlers may write.
                ++hits;
                const std::string code = req.matches[2];
                const int y = std::stoi(req.matches[1]);
                if (code == "XS" && y == 2025) {
                    std::unique_lock lock(m_mutex);
                    // Lasts longer than the 14 seconds the test allows, so a client that waits for
                    // this reply fails the check. The predicate ends the wait early on shutdown.
                    m_cv.wait_for(lock, std::chrono::seconds(15), [this] { return m_done; });
                }
                // Other years still succeed for this code, so the test shows that one failed year
                // keeps the whole download from being stored.
                if (code == "XE" && y == 2026) {
                    res.status = 500;
                    return;
                }
                if (code == "XL") {
                    // Spaces before "[]" are valid JSON, so size is the reason for refusal, not
                    // syntax.
                    res.set_content(std::string(3 * 1024 * 1024, ' ') + "[]", "application/json");
                    return;
                }
                res.set_content(year(y), "application/json");
            });
        m_server.Get("/cal.ics", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20250612\r\nEND:VEVENT\r\n",
                            "text/calendar");
        });
        m_server.Get("/big.ics", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(k_max_ics_bytes + 1, ' '), "text/calendar");
        });
        m_server.Get("/away", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd");
        });
        m_server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/cal.ics");
        });
        // Idle kept-alive connections close after a second, which keeps shutdown short.
        m_server.set_keep_alive_timeout(1);
        // Binding comes before the thread starts, so the port is known and url works once the
        // constructor returns.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = qo_test::serve_bound(m_server);
    }
    ~HolidayService() {
        {
            // The flag changes under the lock so that a handler between testing it and going to
            // sleep cannot miss the notification. Stopping and joining come after, or the join
            // could wait out the stall.
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_server.stop();
        m_thread.join();
    }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
    }
    std::atomic<int> hits{0};

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
};

records::OffsetTime june_10() {
    records::OffsetTime t;
    t.utc = date::sys_days(date::year(2025) / 6 / 10) + std::chrono::hours(10);
    return t;
}

// Overwrites calendar.json with just these two fields, so download results from an earlier call in
// the same directory do not carry over. The code goes into the JSON unescaped and must hold no
// quotes or backslashes.
records::CalendarFile after(const qo_test::TempDir& dir, std::string_view code,
                            const HolidayService& service) {
    qo_test::write_file(dir / "calendar.json",
                        "{\"holidays\":\"country\",\"country\":\"" + std::string(code) + "\"}");
    refresh_calendar_downloads(dir.path(), service.url("/api/v3"), june_10());
    return *calendar_store::calendar_read(dir.path());
}

TEST(CalendarHttp, HolidayServiceOnLoopback) {
    HolidayService service;
    qo_test::TempDir dir;

    auto ok = after(dir, "PL", service);
    ASSERT_TRUE(ok.public_holidays);
    EXPECT_EQ(ok.public_holidays->years.size(), 3u);

    // A 500, a reply over the limit, a code of another shape: a failure, nothing stored.
    for (const char* failing : {"XE", "XL", "P1"}) {
        // A new directory for each code keeps results of an earlier pass out of the check.
        qo_test::TempDir fresh;
        const int before = service.hits;
        auto f = after(fresh, failing, service);
        EXPECT_FALSE(f.public_holidays) << failing;
        EXPECT_TRUE(f.holidays_failed_at) << failing;
        // The server's route would match P1 and raise the count, so an unchanged count shows the
        // code was refused before any request went out.
        if (std::string_view(failing) == "P1") EXPECT_EQ(service.hits, before);
    }

    // A service that does not answer: the request gives up after its time limit.
    auto start = std::chrono::steady_clock::now();
    auto slow = after(dir, "XS", service);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(14));
    EXPECT_TRUE(slow.holidays_failed_at);
}

TEST(CalendarHttp, LinksOnLoopback) {
    HolidayService service;
    qo_test::TempDir dir;
    const Date today = date::year(2025) / 6 / 10;
    // The relative redirect to /cal.ics is followed. The source stored below is the host alone,
    // without port or path.
    EXPECT_TRUE(subscribe_ics_link(dir.path(), service.url("/moved"), today, false).ok());
    EXPECT_EQ(calendar_store::calendar_read(dir.path())->source, "127.0.0.1");
    auto big = subscribe_ics_link(dir.path(), service.url("/big.ics"), today, false);
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(calendar_error_code(big.error()), "too-large");
    // The server does answer here; the refusal comes from the scheme of the redirect target.
    auto away = subscribe_ics_link(dir.path(), service.url("/away"), today, false);
    ASSERT_FALSE(away.ok());
    EXPECT_EQ(away.error().text, "redirect to a link that is not http or https");
}

}  // namespace
}  // namespace qo_core::calendar
