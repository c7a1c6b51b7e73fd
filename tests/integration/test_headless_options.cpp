// SPDX-License-Identifier: MIT
// test-label: app
// The program's options: the public-holiday service of a headless test host.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "support/headless_app.h"
#include "support/serving.h"

namespace {

// Checks the --holiday-service option from both sides. The first test runs a small local service
// and shows that the program asks it for the countries; the second starts the program with
// unusable arguments and expects it to end with a message and no bridge.
TEST(HeadlessOptions, HolidayServiceIsAskedInPlaceOfTheBuiltInOne) {
    httplib::Server service;
    // Atomic because the handler runs on a thread of the server, not on the test's.
    std::atomic<int> asked{0};
    service.Get("/api/v3/AvailableCountries", [&](const httplib::Request&, httplib::Response& r) {
        ++asked;
        r.set_content(R"([{"countryCode":"PL","name":"Poland"}])", "application/json");
    });
    // The system picks a free port, which must be known before the program gets the address.
    const int port = service.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving = qo_test::serve_bound(service);

    {
        // The trailing slash is dropped before the paths are joined on.
        qo_test::HeadlessApp app("http://127.0.0.1:" + std::to_string(port) + "/api/v3/");
        ASSERT_TRUE(app.started());
        const auto answer = app.invoke("public_countries");
        EXPECT_EQ(answer.status, 200);
        EXPECT_NE(answer.body.find("Poland"), std::string::npos) << answer.body;
        // One command makes exactly one request.
        EXPECT_EQ(asked.load(), 1);
        EXPECT_EQ(app.stop(), 0);
    }
    // The program has ended by now; stopping the service lets its thread be joined.
    service.stop();
    serving.join();
}

TEST(HeadlessOptions, HolidayServiceRefusedWithoutHeadlessOrAnAddress) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // Two cases lack --headless, two have an unusable address and the last leaves out the value.
    const std::vector<Case> cases{
        {{"--holiday-service", qo_test::k_dead_service}, "only together with --headless"},
        {{"--holiday-service", qo_test::k_dead_service, "--bridge", "127.0.0.1:0"},
         "only together with --headless"},
        {{"--headless", "--bridge", "127.0.0.1:0", "--holiday-service", "ftp://127.0.0.1/"},
         "needs an http or https address"},
        {{"--headless", "--bridge", "127.0.0.1:0", "--holiday-service", "http://"},
         "needs an http or https address"},
        {{"--headless", "--bridge", "127.0.0.1:0", "--holiday-service"}, "usage:"},
    };
    for (const auto& c : cases) {
        const auto end = qo_test::run_program(c.args);
        const std::string shown = testing::PrintToString(c.args);
        EXPECT_EQ(end.code, 2) << shown << "\n" << end.output;
        EXPECT_NE(end.output.find(c.says), std::string::npos) << shown << "\n" << end.output;
        // No bridge address was printed, so the refusal came before the bridge was announced.
        EXPECT_EQ(end.output.find("bridge http://"), std::string::npos) << shown;
    }
}

}  // namespace
