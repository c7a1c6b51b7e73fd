// SPDX-License-Identifier: MIT
// test-label: unit
// The page's calls as the window's script-message handler receives them: the arguments reach the
// command exactly as the page wrote them, so the command's strict reading holds there too.
#include <gtest/gtest.h>

#include "qo_platform_linux/posted_call.h"
#include "qo_tray_lib/base/command_args.h"

namespace qo_platform_linux {
namespace {

TEST(PostedCall, NameAndArgumentsAsWritten) {
    struct Row {
        const char* text;
        const char* name;
        const char* args;
    };
    const Row rows[] = {
        {R"({"cmd":"copy_text","args":{"text":"a"}})", "copy_text", R"({"text":"a"})"},
        {R"( { "args" : [1, {"t":"},\"]"}] , "cmd" : "x" } )", "x", R"([1, {"t":"},\"]"}])"},
        {R"({"cmd":"refresh"})", "refresh", "{}"},
        {R"({"cmd":"refresh","args":null})", "refresh", "{}"},
        {R"({"cmd":"plugin:app|version","args":{},"id":3})", "plugin:app|version", "{}"},
        {R"({"cmd":"c\u0061ll","args":1.5e+9999})", "call", "1.5e+9999"},
        // Left for the command to refuse.
        {R"({"cmd":"copy_text","args":{"text":"a","text":"b"}})", "copy_text",
         R"({"text":"a","text":"b"})"},
        {R"({"cmd":"copy_text","args":{"text":"\ud800"}})", "copy_text", R"({"text":"\ud800"})"},
    };
    for (const auto& row : rows) {
        auto call = split_posted_call(row.text);
        ASSERT_TRUE(call) << row.text;
        EXPECT_EQ(call->name, row.name) << row.text;
        EXPECT_EQ(call->args, row.args) << row.text;
    }
}

TEST(PostedCall, MalformedCalls) {
    // A repeated cmd or args is refused here, as it would be unclear which one counts, while a
    // repeated field inside args is left to the command. Also refused are a name that is missing,
    // empty or not a string, text after the object, and anything left unclosed.
    for (const char* text :
         {"", "[]", "\"copy_text\"", R"({"cmd":"x"} x)", R"({"cmd":"x"}{})",
          R"({"cmd":"x","cmd":"y"})", R"({"cmd":"x","args":1,"args":2})", R"({"cmd":5})",
          R"({"cmd":""})", R"({"args":{}})", R"({})", R"({"cmd":"x","args":{"a":1})",
          R"({"cmd":"x","args":})", R"({"cmd":"x",})", R"({"cmd":"x","args":"open)"}) {
        EXPECT_FALSE(split_posted_call(text)) << text;
    }
}

TEST(PostedCall, TheCommandReadsTheArgumentsStrictly) {
    struct Row {
        const char* text;
        const char* refusal;
    };
    // The refusal is JSON itself, so its outer quotes are part of the expected text. The last row
    // is an ordinary literal because it needs the raw byte FF, which a raw literal would spell out
    // as four characters.
    const Row rows[] = {
        {R"({"cmd":"copy_text","args":{"text":"a","text":"b"}})",
         R"("invalid args for command `copy_text`: duplicate field `text`")"},
        {R"({"cmd":"copy_text","args":{"text":"\ud800"}})",
         R"("invalid args for command `copy_text`: lone leading surrogate in hex escape")"},
        {"{\"cmd\":\"copy_text\",\"args\":{\"text\":\"\xFF\"}}",
         R"("invalid args for command `copy_text`: invalid unicode code point")"},
    };
    for (const auto& row : rows) {
        auto call = split_posted_call(row.text);
        ASSERT_TRUE(call) << row.text;
        // The name goes in with the arguments because the refusal cites it.
        auto args = qo_tray_lib::command_args::CommandArgs::parse(call->name, call->args);
        ASSERT_FALSE(args.ok()) << row.text;
        EXPECT_EQ(args.error().json, row.refusal);
    }
}

}  // namespace
}  // namespace qo_platform_linux
