// SPDX-License-Identifier: MIT
// test-label: app
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qo_core/redmine/http_transport.h"
#include "qo_core/redmine/qo_client.h"
#include "support/holding_server.h"

namespace qo_core::http_transport {
namespace {

/// A server that answers "/port" with the client's port, the connection it came on, and
/// holds every other request.
qo_test::HoldingServer port_server() {
    return qo_test::HoldingServer(
        [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::to_string(req.remote_port), "text/plain");
        },
        [](const httplib::Request& req) { return req.path != "/port"; });
}

std::string port_of(HttpTransport& transport, const std::string& url) {
    auto answer = transport.send({"GET", url + "/port"});
    return answer.ok() ? answer->body : answer.error().text;
}

// Connections are reused by the thread that made them and never handed to another one: libcurl
// supports no connection cache used by concurrent threads.
TEST(CurlTransport, EachThreadKeepsItsOwnConnections) {
    auto server = port_server();
    auto transport = make_curl_transport("qo-test");
    std::vector<std::string> ports;
    std::string other;
    // On threads of the test's own, whose connections close as they end.
    std::thread([&] {
        ports.push_back(port_of(*transport, server.url()));
        ports.push_back(port_of(*transport, server.url()));
        std::thread([&] { other = port_of(*transport, server.url()); }).join();
        ports.push_back(port_of(*transport, server.url()));
    }).join();
    EXPECT_EQ(ports, std::vector<std::string>(3, ports.front()));
    EXPECT_NE(other, ports.front());
}

// A cancelled token ends the transfers of the threads under it, those they started for their
// requests too, and fails their later requests unsent; another thread's transfer goes on.
TEST(CurlTransport, ACancelEndsOnlyTheTransfersOfTheThreadsUnderIt) {
    auto server = port_server();
    auto client = qo_client::build_client_default(server.url(), "key");
    auto token = std::make_shared<CancelToken>();
    std::vector<std::string> stopped;
    std::string later;
    std::thread under([&] {
        const CancelScope scope(token);
        for (auto& [id, result] : qo_client::get_issue_details(*client, {1, 2}))
            stopped.push_back(result.ok() ? "ok" : result.error().text);
        auto again = client->send_with_key(client->request("GET", "port", false));
        later = again.ok() ? "sent" : again.error().text;
    });
    std::optional<qo_client::ClientResult<std::string>> free;
    std::thread other([&] { free = qo_client::get_body(*client, "held"); });
    ASSERT_TRUE(server.wait_held(3));
    token->cancel();
    under.join();
    EXPECT_EQ(stopped, std::vector<std::string>(2, "the request was stopped"));
    EXPECT_EQ(later, "the request was stopped");
    EXPECT_EQ(server.requests(), 3);
    server.release();
    other.join();
    EXPECT_EQ(free->error(), qo_client::ClientError::server_error(503));
}

}  // namespace
}  // namespace qo_core::http_transport
