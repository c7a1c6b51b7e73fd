// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include "qo_core/text/mention.h"

namespace qo_core::mention {
namespace {

// Builds the expected markup. The login goes in unescaped, so use it only for logins without HTML
// special characters.
std::string span(std::string_view login) {
    return "<span class=\"mention\" data-mention=\"@" + std::string(login) + "\">@" +
           std::string(login) + "</span>";
}

TEST(Mention, MarksQualifyingMentions) {
    // Two logins share the start "anna" to test that the longer one wins. "x y" and "c+d" are
    // listed but are never marked, since they are no login text.
    const std::vector<std::string> logins = {"anna", "anna.kowalska", "bob", "x y", "c+d", "zoë"};
    struct Row {
        std::string in;
        std::string out;
    };
    // Matching is by exact case and by the whole run of login characters: "@anna.k" fits neither
    // anna nor anna.kowalska, while the full stop in "@anna." stays outside the mark. Text within
    // links and code, and attribute values, are left alone. Stray closing tags must not upset the
    // tracking of open links.
    const Row rows[] = {
        {"hi @bob!", "hi " + span("bob") + "!"},
        {"@anna.kowalska and @anna.", span("anna.kowalska") + " and " + span("anna") + "."},
        {"@anna.k", "@anna.k"},
        {"mail@bob x@bob 1@bob -@bob .@bob _@bob @@bob",
         "mail@bob x@bob 1@bob -@bob .@bob _@bob @@bob"},
        {"@Bob", "@Bob"},
        {"<a href=\"#\">@bob</a> @bob", "<a href=\"#\">@bob</a> " + span("bob")},
        {"<pre><code>@bob</code></pre><CODE>@bob</CODE>",
         "<pre><code>@bob</code></pre><CODE>@bob</CODE>"},
        {"<p title=\"@bob\">@bob</p>", "<p title=\"@bob\">" + span("bob") + "</p>"},
        {"@x y @c+d", "@x y @c+d"},
        {"(@zoë)", "(" + span("zoë") + ")"},
        {"@bob_ @bobby @bob-x", "@bob_ @bobby @bob-x"},
        {"</a></a>@bob", "</a></a>" + span("bob")},
    };
    for (const auto& row : rows) EXPECT_EQ(mark_mentions(row.in, logins), row.out) << row.in;
    EXPECT_EQ(mark_mentions_unless("@bob", logins, true), "@bob");
    EXPECT_EQ(mark_mentions_unless("@bob", logins, false), span("bob"));
}

TEST(Mention, FindsMentionsOfALogin) {
    struct Row {
        const char* text;
        const char* login;
        bool mentioned;
    };
    // This search differs from marking: it ignores case, also for Ż, and accepts "@@anna". It goes
    // on after a failed hit, so "@annabel then @anna!" still counts. An empty login matches
    // nothing.
    const Row rows[] = {
        {"@Anna please look", "anna", true},
        {"thanks @ANNA.", "Anna", true},
        {"see @anna, ok", "anna", true},
        {"x@anna", "anna", false},
        {"-@anna _@anna .@anna 1@anna", "anna", false},
        {"@@anna", "anna", true},
        {"@annabel", "anna", false},
        {"@anna_b @anna-b @anna1", "anna", false},
        {"@anna.b", "anna", false},
        {"@anna.", "anna", true},
        {"@annabel then @anna!", "anna", true},
        {"@ŻANETA", "żaneta", true},
        {"@anna", "", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(mentions_login(row.text, row.login), row.mentioned) << row.text;
}

TEST(Mention, SmallRules) {
    // The key is trimmed, cut at the "@" and put in lower case; nothing before the "@" leaves an
    // empty key.
    EXPECT_EQ(mention_key("  Jan.Kowalski@Example.com "), "jan.kowalski");
    EXPECT_EQ(mention_key("@start"), "");
    EXPECT_EQ(mention_key("Ola"), "ola");
    EXPECT_TRUE(is_login_text("a-b.c_d9"));
    EXPECT_FALSE(is_login_text(""));
    EXPECT_FALSE(is_login_text("a b"));
    EXPECT_EQ(tag_name_at("pre class=x>"), "pre");
    EXPECT_EQ(longest_login_match("ab.cd", {"ab", "ab.cd", "ab"}), "ab.cd");
    EXPECT_EQ(longest_login_match("ab", {"ab", "x", "ab"}), "ab");
    // A login that only begins the text is no match.
    EXPECT_EQ(longest_login_match("abc", {"ab"}), std::nullopt);
    EXPECT_EQ(clean_html_default("<p onclick=\"x()\">hi</p><script>bad()</script>"), "<p>hi</p>");
}

TEST(Mention, CollectsMentionedPeopleButNeverTheUserOrTheWriter) {
    const PersonMap people = {{1, "me"}, {2, "anna"}, {3, "bob"}, {4, "writer"}, {5, ""}};
    const std::string text = "@me @bob and @anna, cc @writer";
    // The names leave out the user but keep the writer; the ids below leave out both. The result
    // does not follow the text, where bob comes before anna. Person 5 has an empty login and never
    // matches.
    EXPECT_EQ(collect_mentioned_names(text, people, 1),
              (std::vector<std::string>{"anna", "bob", "writer"}));
    EXPECT_EQ(collect_mentioned_person_ids(text, people, 1, 4), (std::vector<std::uint64_t>{2, 3}));
    EXPECT_TRUE(collect_mentioned_names("no mentions", people, 1).empty());
}

}  // namespace
}  // namespace qo_core::mention
