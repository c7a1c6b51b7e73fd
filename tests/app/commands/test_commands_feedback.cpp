// SPDX-License-Identifier: MIT
// test-label: app
#include <gtest/gtest.h>

#include <filesystem>

#include "app/command_fixture.h"
#include "qo_core/json/json.h"
#include "qo_core/redmine/instance.h"
#include "qo_tray_lib/commands/command_table.h"
#include "qo_tray_lib/feedback/feedback.h"
#include "qo_tray_lib/update/update_status.h"
#include "support/fake_transport.h"
#include "support/temp_dir.h"

namespace qo_tray_lib::commands {
namespace {

namespace fs = std::filesystem;
using qo_core::json::Value;
using qo_test::read_file;
using qo_test::write_file;
using Kind = app::UpdateStatus::Kind;

// Drives the update and feedback commands against a fake transport and a temporary directory, from
// status changes to the exact bytes of a posted report. A report is built from the draft, the
// files staged earlier, the stored installation id and, on request, the scrubbed log. Tests that
// need a clean request list or new replies swap in another FakeTransport, and must set both the
// service member and shell.app.transport, since the helpers read one and the commands use the
// other. The last two tests call the log and draft functions directly, without the fixture.
constexpr const char* token = "tok_0123456789abcdefghijklmnopqrstuvwxyzABCD";
// This is the update_url from SetUp with "feedback" appended; replies are registered under this
// address, so the two must stay in step.
const std::string endpoint = "https://updates.example/feedback";
// The first eight bytes are the PNG signature, which the expected base64 text "iVBORw0KGgpyZXN0"
// encodes together with "rest".
const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
const std::string jpeg = "\xFF\xD8\xFF\xE0jpeg";
const std::string gif = "GIF89a...";

struct FeedbackCommands : qo_test::CommandFixture {
    std::shared_ptr<qo_test::FakeTransport> service = std::make_shared<qo_test::FakeTransport>();

    FeedbackCommands() : CommandFixture(feedback_commands()) {}

    // The shared directory must exist before tests write into it, and the state path has to lie
    // under tmp so that log_dir() names the folder the log preview reads.
    void SetUp() override {
        fs::create_directories(shared());
        shell.app.transport = service;
        shell.app.service.update_url = "https://updates.example/";
        shell.app.service.feedback_token = token;
        shell.paths.state = tmp / "state";
    }
    fs::path log_dir() const { return tmp / "state" / "pl.dravolt.zqtray" / "logs"; }
    // Holds the staging mutex for the call, as the staged list is shared state. The result is
    // dereferenced unchecked, so use this only with files that staging accepts.
    std::uint64_t stage(const std::string& name, const std::string& bytes) {
        std::lock_guard lock(state().staged_mutex);
        return staged::stage_pasted_file(state().staged, name, bytes)->id;
    }
    // Both arguments are spliced in as raw JSON, so they must already be valid: an object for the
    // draft and an array of staged ids for the files.
    Outcome send(const std::string& draft, const std::string& files = "[]") {
        return call("feedback_send", R"({"draft":)" + draft + R"(,"files":)" + files + "}");
    }
    // Expects exactly one request on the current transport. With none it records a failure and
    // returns an empty value, so that back() is not called on an empty list.
    Value sent_report() {
        auto requests = service->requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? Value() : Value::parse(requests.back().body);
    }
};

TEST_F(FeedbackCommands, UpdateStatusMovesOnlyAsTheChecksAllow) {
    EXPECT_EQ(call("update_status").value(), R"({"kind":"checking"})");
    struct Row {
        app::UpdateStatus before;
        app::UpdateStatus after;
        bool woken;
        bool install;
    };
    // A check starts only from upToDate or failed. With off or checking the command changes
    // nothing and wakes nobody. With ready it keeps the status and version but asks for the
    // install and wakes the updater.
    const Row rows[] = {
        {{Kind::off, {}}, {Kind::off, {}}, false, false},
        {{Kind::checking, {}}, {Kind::checking, {}}, false, false},
        {{Kind::upToDate, {}}, {Kind::checking, {}}, true, false},
        {{Kind::failed, {}}, {Kind::checking, {}}, true, false},
        {{Kind::ready, "1.4.0"}, {Kind::ready, "1.4.0"}, true, true},
    };
    for (const auto& row : rows) {
        // Clear what the previous row left behind: try_take() consumes a pending wake, which would
        // otherwise count for this row.
        state().install_requested = false;
        (void)state().update_wake.try_take();
        update::set_update_status(shell.app, row.before);
        EXPECT_EQ(call("check_updates").value(), "null");
        EXPECT_EQ(update::update_status(shell.app), row.after);
        EXPECT_EQ(state().update_wake.try_take(), row.woken);
        EXPECT_EQ(state().install_requested.load(), row.install);
    }
    EXPECT_EQ(call("update_status").value(), R"({"kind":"ready","version":"1.4.0"})");
    const auto events = shell.host.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "update");
    EXPECT_EQ(events.back().payload, R"({"kind":"ready","version":"1.4.0"})");
}

TEST_F(FeedbackCommands, TheUpdateEventComesOnceTheStatusIsStored) {
    // A read made when the page hears of a new status finds that status.
    std::vector<std::string> read;
    // The observer runs update_status from inside the delivery of the event. If the event went out
    // before the status was stored, the read would return the earlier status instead of 1.5.0.
    shell.host.set_delivery_observer([&](std::string_view event) {
        if (event == "update") read.push_back(call("update_status").value());
    });
    update::set_update_status(shell.app, {Kind::ready, "1.5.0"});
    // The observer refers to the local vector above, so it must be removed before that vector goes
    // out of scope.
    shell.host.set_delivery_observer(nullptr);
    EXPECT_EQ(read, std::vector<std::string>{R"({"kind":"ready","version":"1.5.0"})"});
}

TEST_F(FeedbackCommands, InstallOnlyWhileThePopoverIsHiddenAndNoSheetIsOpen) {
    EXPECT_TRUE(update::can_install_update_now(shell.app));
    // Each condition blocks the install by itself, so this flag is cleared again before the window
    // is shown.
    state().updating = true;
    EXPECT_FALSE(update::can_install_update_now(shell.app));
    state().updating = false;
    shell.window().show();
    EXPECT_FALSE(update::can_install_update_now(shell.app));
}

TEST_F(FeedbackCommands, ContextKeepsOneInstallationId) {
    auto first = call("feedback_context");
    ASSERT_TRUE(first.ok()) << first.error().json;
    auto v = Value::parse(first.value());
    const std::string id = v["install"].get<std::string>();
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(v["app"], Value("tray"));
    EXPECT_EQ(read_file(shared() / "feedback-install.txt"), id);
    // The second call must find the stored id; a newly made one would change the answer.
    EXPECT_EQ(call("feedback_context").value(), first.value());

    // Kept with a line end after it; replaced when upper-case or of another length.
    write_file(shared() / "feedback-install.txt", "0123456789abcdef\n");
    EXPECT_EQ(feedback::install_id(shared()).value(), "0123456789abcdef");
    // The three values break one rule each: upper-case digits, 15 characters and 17 characters.
    // The replacement must also be written back, or the id would change with each call.
    for (const char* bad : {"0123456789ABCDEF", "0123456789abcde", "0123456789abcdef0"}) {
        write_file(shared() / "feedback-install.txt", bad);
        auto fresh = feedback::install_id(shared()).value();
        EXPECT_NE(fresh, bad);
        EXPECT_EQ(read_file(shared() / "feedback-install.txt"), fresh);
    }

    // A build without a token offers no feedback.
    shell.app.service.feedback_token.clear();
    // The fixture set a token, so clearing it here is what turns the command from an answer into a
    // failure.
    EXPECT_FALSE(call("feedback_context").ok());
}

TEST_F(FeedbackCommands, SendsOneReportWithPicturesFromTheStagedFiles) {
    service->reply(endpoint, 201, R"({"id":"abc","stored":true})");
    // The names are out of alphabetical order on purpose of the check below: the JPEG "b.jpg"
    // comes before the PNG "a.png" in the report, so pictures are not sorted by name.
    const auto a = stage("b.jpg", jpeg);
    const auto pdf = stage("c.pdf", "%PDF-1.4");
    const auto b = stage("a.png", png);
    const auto g = stage("d.gif", gif);
    // The spaces around the contact are trimmed before sending. The draft also carries a picture
    // of its own, which must not appear next to the staged ones.
    const std::string draft =
        R"({"kind":"idea","body":"Make it blue","contact":"  me@example.net ","screen":"queue",)"
        R"("language":"pl","includeLog":false,"pictures":[{"type":"image/png","data":"eA=="}]})";
    // Four ids go in and two pictures come out, because the PDF and the GIF are not put in the
    // report. After the accepted send the test expects the staged list to be empty, those two
    // included.
    auto r = send(draft, "[" + std::to_string(a) + "," + std::to_string(pdf) + "," +
                             std::to_string(b) + "," + std::to_string(g) + "]");
    ASSERT_TRUE(r.ok()) << r.error().json;
    EXPECT_EQ(r.value(), R"("abc")");

    const auto requests = service->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    bool bearer = false;
    // Header order is not fixed by this test, so the loop accepts the bearer token at whatever
    // position it appears.
    for (const auto& h : requests[0].headers)
        bearer |= h.name == "Authorization" && h.value == std::string("Bearer ") + token;
    EXPECT_TRUE(bearer);
    // Reading the id after the send is fine, because install_id returns the stored value once
    // there is one.
    const auto id = feedback::install_id(shared()).value();
    // Compact, in the report's member order, the draft's own pictures left out.
    EXPECT_EQ(
        requests[0].body,
        R"({"kind":"idea","body":"Make it blue","contact":"me@example.net","app":"tray","version":")" +
            shell.app.definition.version + R"(","os":")" +
            Value::parse(call("feedback_context").value())["os"].get<std::string>() +
            R"(","screen":"queue","language":"pl","install":")" + id +
            R"(","pictures":[{"type":"image/jpeg","data":"/9j/4GpwZWc="},{"type":"image/png","data":"iVBORw0KGgpyZXN0"}]})");
    // The sent files are gone; the others stay.
    EXPECT_EQ(state().staged.entries.size(), 0u);
}

TEST_F(FeedbackCommands, FailuresKeepTheStagedFiles) {
    const std::string plain =
        R"({"kind":"bug","body":"It broke","contact":null,"screen":"detail","language":"en"})";
    struct Row {
        std::function<void(qo_test::FakeTransport&)> setup;
        const char* code;
    };
    // Success needs status 201, a body that is JSON to its end and a string id. So a 200 with a
    // good body, a 201 with " x" after the object and a 201 with the number 5 as id all give
    // "server". Statuses 413 and 429 have codes of their own, and a transport failure gives
    // "offline".
    const Row rows[] = {
        {[](auto& t) { t.reply(endpoint, 200, R"({"id":"abc"})"); }, "server"},
        {[](auto& t) { t.reply(endpoint, 201, R"({"id":"abc"} x)"); }, "server"},
        {[](auto& t) { t.reply(endpoint, 201, R"({"id":5})"); }, "server"},
        {[](auto& t) { t.reply(endpoint, 413, ""); }, "too_large"},
        {[](auto& t) { t.reply(endpoint, 429, ""); }, "rate_limited"},
        {[](auto& t) { t.reply(endpoint, 500, ""); }, "server"},
        {[](auto& t) {
             t.handler([](const auto&) -> qo_test::FakeTransport::Result {
                 return qo_core::Err{qo_core::http_transport::TransportError{
                     qo_core::http_transport::FailureKind::Timeout, "late"}};
             });
         },
         "offline"},
    };
    // Staged once for all rows: each failed send must leave the file in place, or the next row
    // would fail for a missing attachment instead of its own reason.
    const auto file = stage("a.png", png);
    for (const auto& row : rows) {
        // A new transport for each row keeps the previous row's reply or handler from answering.
        service = std::make_shared<qo_test::FakeTransport>();
        shell.app.transport = service;
        row.setup(*service);
        auto r = send(plain, "[" + std::to_string(file) + "]");
        ASSERT_FALSE(r.ok()) << row.code;
        EXPECT_EQ(r.error().json, std::string("\"") + row.code + "\"");
        EXPECT_EQ(state().staged.entries.size(), 1u);
    }
    // The transport still holds the last row's timeout handler. Getting this text and not
    // "offline" shows that a missing id stops the send before any request.
    auto gone = send(plain, "[99]");
    EXPECT_EQ(gone.error().json, R"("A file is no longer attached, add it again")");

    // Base addresses other than https with the path "/" alone: no request at all.
    for (const char* base : {"http://updates.example/", "https://updates.example/api/",
                             "https://updates.example/?x=1", "https://u:p@updates.example/", ""}) {
        // The new transport starts with an empty request list, so the check below covers this base
        // address alone.
        service = std::make_shared<qo_test::FakeTransport>();
        shell.app.transport = service;
        shell.app.service.update_url = base;
        EXPECT_EQ(send(plain).error().json, R"("offline")") << base;
        EXPECT_TRUE(service->requests().empty()) << base;
    }
    // A base without the final slash is accepted and leads to the same endpoint as one with it.
    shell.app.service.update_url = "https://updates.example";
    service->reply(endpoint, 201, R"({"id":"z"})");
    EXPECT_EQ(send(plain).value(), R"("z")");
    // Without contact, null or blank: no member.
    EXPECT_FALSE(sent_report().contains("contact"));
}

TEST_F(FeedbackCommands, ReportSizeLimit) {
    service->reply(endpoint, 201, R"({"id":"ok"})");
    feedback::Draft d;
    d.screen = "queue";
    d.language = "en";
    const feedback::FeedbackContext c{"1.0.0", "linux x86_64", "0123456789abcdef"};
    // Measure the report with an empty body first. Each 'x' then adds exactly one byte, since it
    // needs no JSON escape, so a body of report_limit - base characters brings the report to the
    // limit itself.
    const auto base = feedback::report_json(d, c, {}, std::nullopt).size();
    d.body.assign(feedback::report_limit - base, 'x');
    const auto exact = feedback::report_json(d, c, {}, std::nullopt);
    ASSERT_EQ(exact.size(), feedback::report_limit);
    EXPECT_TRUE(feedback::post_report("https://updates.example/", token, exact, service).ok());
    // One trailing space makes the report a byte too long. It is refused locally, which is why the
    // transport has seen just the one request from the call before.
    EXPECT_EQ(
        feedback::post_report("https://updates.example/", token, exact + " ", service).error(),
        "too_large");
    EXPECT_EQ(service->requests().size(), 1u);
}

// Stores the server address in mixed case and with a port, so the scrubber has to match the
// lower-case URL and the bare upper-case host in the log regardless of case.
TEST_F(FeedbackCommands, TheLogGoesOnlyWhenAskedAndScrubbed) {
    (void)qo_core::instance::instance_update_tray({shared()}, "https://Tickets.Example:8443",
                                                  qo_core::server_kind::ServerKind::Easy8);
    fs::create_directories(log_dir());
    write_file(log_dir() / "old.log", "old\n");
    // Backdated by an hour so that the other file is clearly the newer one; the preview must come
    // from that one.
    fs::last_write_time(log_dir() / "old.log",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    write_file(log_dir() / "Korvatix Ridi.log",
               "[2026][x][WARN] key X-Redmine-API-Key for "
               "https://tickets.example:8443/issues/5?key=s3cret#a "
               "mail carol@example.net, not bob@host.c1 or @x.pl; TICKETS.example down; "
               "see http://[bad and https://other.example/a/b?token=t\n\xff end\n");
    auto preview = Value::parse(call("feedback_log_preview").value()).get<std::string>();
    EXPECT_EQ(preview,
              "[2026][x][WARN] key X-Redmine-API-Key for <easy8>/issues/5 mail <email>, not "
              "bob@host.c1 or @x.pl; <easy8> down; see <url>[bad and "
              "https://<host>/a/b\n\xEF\xBF\xBD end\n");
    for (const char* secret : {"s3cret", "carol", "tickets", "token=t", "other.example"})
        EXPECT_EQ(preview.find(secret), std::string::npos) << secret;

    service->reply(endpoint, 201, R"({"id":"l"})");
    const std::string draft =
        R"({"kind":"bug","body":"x","screen":"queue","language":"en","includeLog":true})";
    ASSERT_TRUE(send(draft).ok());
    // The report must carry exactly the text the preview showed, so the user has seen what is
    // sent.
    EXPECT_EQ(sent_report()["log"], Value(preview));

    // Not asked for: no log in the report.
    service = std::make_shared<qo_test::FakeTransport>();
    shell.app.transport = service;
    service->reply(endpoint, 201, R"({"id":"n"})");
    ASSERT_TRUE(send(R"({"kind":"bug","body":"x","screen":"queue","language":"en"})").ok());
    EXPECT_FALSE(sent_report().contains("log"));
}

TEST(FeedbackLog, TailStartsAtALine) {
    const std::string line(99, 'a');
    std::string log;
    while (log.size() < 300'000) log += line + "\n";
    // The log is 3,000 lines of 100 bytes, 300,000 in all. Its last 204,800 bytes (200 KiB) begin
    // at offset 95,200, and the tail must open with a whole line.
    const auto tail = feedback::log_tail(log);
    EXPECT_LE(tail.size(), 204'800u);
    EXPECT_EQ(tail.front(), 'a');
    EXPECT_EQ(tail.substr(0, 100), line + "\n");
    // One line longer than the limit has no line start inside the tail, so nothing is kept.
    EXPECT_EQ(feedback::log_tail(std::string(300'000, 'b')), "");
    // A log under the limit comes back whole, even without a line end at its close.
    EXPECT_EQ(feedback::log_tail("short\nlog"), "short\nlog");
}

TEST(FeedbackDraft, ReadsTheFormsThePageAndOthersSend) {
    struct Row {
        const char* json;
        const char* error;  // a part of the failure, or null
    };
    // Contact may be null or absent, but includeLog and pictures may only be absent: null is a
    // type error for them. The kind is accepted as a string or as an object with a null value. A
    // draft may also be an array in field order, where five elements suffice and two are too few.
    // When several fields are missing, as with body and language in the fourth row, the failure
    // names body.
    const Row rows[] = {
        {R"({"kind":"bug","body":"b","contact":null,"screen":"s","language":"en","includeLog":true})",
         nullptr},
        {R"({"kind":{"idea":null},"body":"b","screen":"s","language":"en"})", nullptr},
        {R"({"kind":"bug","body":"b","language":"en"})", "missing field `screen`"},
        {R"({"kind":"bug","screen":"s"})", "missing field `body`"},
        {R"({"kind":"Bug","body":"b","screen":"s","language":"en"})", "unknown variant `Bug`"},
        {R"({"kind":1,"body":"b","screen":"s","language":"en"})", "invalid type"},
        {R"({"kind":"bug","body":"b","screen":"s","language":"en","includeLog":null})",
         "invalid type"},
        {R"({"kind":"bug","body":"b","screen":"s","language":"en","pictures":null})",
         "invalid type"},
        {R"({"kind":"bug","body":"b","screen":"s","language":"en","pictures":[{"type":"t"}]})",
         "missing field `data`"},
        {R"(["bug","b",null,"s","en"])", nullptr},
        {R"(["bug","b"])", "invalid length"},
        {R"("bug")", "struct Draft"},
    };
    for (const auto& row : rows) {
        // Reader and draft are made anew for each row, so no position or field carries over from
        // the row before.
        qo_core::json::Reader r(row.json);
        feedback::Draft d;
        auto st = feedback::read_feedback_draft(r, d);
        if (!row.error) {
            EXPECT_TRUE(st.ok()) << row.json << ": " << st.error().message;
        } else {
            ASSERT_FALSE(st.ok()) << row.json;
            EXPECT_NE(st.error().message.find(row.error), std::string::npos) << st.error().message;
        }
    }
    // Pictures can take the object form and the array form within one list, and both end up as the
    // same type and data pair. Contact and includeLog are left out here to check their defaults,
    // unset and false.
    qo_core::json::Reader r(
        R"({"kind":"bug","body":"b","screen":"s","language":"en","pictures":[{"type":"t","data":"d"},["u","e"]]})");
    feedback::Draft d;
    ASSERT_TRUE(feedback::read_feedback_draft(r, d).ok());
    EXPECT_EQ(d.pictures, (std::vector<feedback::Picture>{{"t", "d"}, {"u", "e"}}));
    EXPECT_FALSE(d.contact);
    EXPECT_FALSE(d.include_log);
}

}  // namespace
}  // namespace qo_tray_lib::commands
