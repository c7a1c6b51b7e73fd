// SPDX-License-Identifier: MIT
// test-label: unit
// The events that wait for the page while it loads or is busy: a state event keeps its newest
// copy only, every other event reaches the page, and a drop at the bound is told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qo_platform_linux/linux_platform.h"
#include "qo_platform_linux/page_event_queue.h"

namespace qo_platform_linux {
namespace {

// Takes events until take() gives none, so the queue is empty afterwards. Each event becomes "name
// payload", which lets a row compare names, payloads and order in one go.
std::vector<std::string> drain(PageEventQueue& q) {
    std::vector<std::string> out;
    while (auto e = q.take()) out.push_back(e->name + " " + e->payload);
    return out;
}

TEST(PageEventQueue, AStateEventKeepsItsNewestCopyInItsPlaceAndNoOtherIsDropped) {
    struct Row {
        const char* what;
        std::vector<std::pair<const char*, const char*>> pushed;
        std::vector<std::string> taken;
    };
    // A newer state event takes the older one's entry out and goes to the end. In the third row
    // eight pushes leave five events: "drop-hover false" stands first because it was sent before
    // reminders and update, while outbox-changed and widget move behind them. In the last row even
    // two equal files-dropped events both stay.
    const Row rows[] = {
        {"snapshots", {{"snapshot", "1"}, {"snapshot", "2"}, {"snapshot", "3"}}, {"snapshot 3"}},
        {"the newest state comes where it was sent, after what came before it",
         {{"snapshot", "1"}, {"popover-shown", "\"42\""}, {"snapshot", "2"}},
         {"popover-shown \"42\"", "snapshot 2"}},
        {"each state event by its own name",
         {{"drop-hover", "true"},
          {"widget", "true"},
          {"drop-hover", "false"},
          {"outbox-changed", "null"},
          {"reminders", "[]"},
          {"update", "{}"},
          {"outbox-changed", "null"},
          {"widget", "false"}},
         {"drop-hover false", "reminders []", "update {}", "outbox-changed null", "widget false"}},
        {"events that each say something else all stay, in order",
         {{"popover-shown", "\"1\""},
          {"popover-hidden", "null"},
          {"popover-shown", "null"},
          {"notice-clicked", "{\"kind\":\"key\"}"},
          {"files-dropped", "{}"},
          {"files-dropped", "{}"},
          {"create-checking", "null"},
          {"create-checking", "null"}},
         {"popover-shown \"1\"", "popover-hidden null", "popover-shown null",
          "notice-clicked {\"kind\":\"key\"}", "files-dropped {}", "files-dropped {}",
          "create-checking null", "create-checking null"}},
    };
    for (const auto& row : rows) {
        // A new queue for each row, so a state event of one row cannot replace one in the next.
        PageEventQueue q;
        for (const auto& [name, payload] : row.pushed) q.push(name, payload);
        EXPECT_EQ(drain(q), row.taken) << row.what;
    }
}

TEST(PageEventQueue, ManyEventsWhileThePageLoadsLoseNoneButStates) {
    // Far more than a page that loads for a while is sent: refreshes, shows and clicks.
    PageEventQueue q;
    // Each round sends two state events and one that must stay. Of the 1500 pushed, the 500
    // popover-shown events remain, with one snapshot and one outbox-changed: 502.
    for (int i = 0; i < 500; ++i) {
        q.push("snapshot", std::to_string(i));
        q.push("popover-shown", "\"" + std::to_string(i) + "\"");
        q.push("outbox-changed", "null");
    }
    auto taken = drain(q);
    ASSERT_EQ(taken.size(), 502u);
    // The last round's snapshot is pushed after popover-shown 498 and before popover-shown 499, so
    // the first 499 entries are all popover-shown and the last three are that round in the order
    // it was sent.
    for (int i = 0; i < 499; ++i)
        EXPECT_EQ(taken[i], "popover-shown \"" + std::to_string(i) + "\"");
    EXPECT_EQ(
        std::vector(taken.begin() + 499, taken.end()),
        (std::vector<std::string>{"snapshot 499", "popover-shown \"499\"", "outbox-changed null"}));
}

TEST(PageEventQueue, PastItsBoundTheOldestGoesWithAWarning) {
    std::vector<std::string> warned;
    // The sink holds a reference to the local list, so it is taken out again before the first
    // ASSERT that could leave the test early.
    set_warning_sink([&](const std::string& text) { warned.push_back(text); });
    PageEventQueue q(3);
    q.push("popover-shown", "\"1\"");
    q.push("snapshot", "1");
    q.push("popover-hidden", "null");
    q.push("snapshot", "2");  // replaces, nothing dropped
    EXPECT_TRUE(warned.empty());
    // The queue is full here with popover-shown, popover-hidden and snapshot 2. The fourth event
    // pushes out the oldest, popover-shown, and the one warning names it.
    q.push("notice-clicked", "{}");
    set_warning_sink({});
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find("popover-shown"), std::string::npos) << warned[0];
    EXPECT_EQ(drain(q),
              (std::vector<std::string>{"popover-hidden null", "snapshot 2", "notice-clicked {}"}));
}

}  // namespace
}  // namespace qo_platform_linux
