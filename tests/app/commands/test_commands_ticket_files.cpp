// SPDX-License-Identifier: MIT
// test-label: app
// The commands that hand tickets and their files to other programs: saving and opening
// attachments, pictures for the page, the clipboard, the browser and the companion's links.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "app/ticket_fixture.h"
#include "qo_core/base/time_text.h"
#include "qo_core/calendar/calendar.h"
#include "qo_core/redmine/attachments.h"

namespace {

using qo_test::FakeServerFixture;
using qo_test::issue_record;
using qo_test::TicketFixture;
namespace app = qo_tray_lib::app;
namespace fs = std::filesystem;

// The PNG signature followed by filler, 22 bytes in all, the same as the size declared for
// attachment 80. The page of HTML used further down lacks this signature, which is what separates
// the two replies.
constexpr const char* png = "\x89PNG\r\n\x1a\n-picture-bytes";

// Builds one attachment record as JSON text. Doubled braces are literal ones for fmt, and dumping
// the name through nlohmann adds the quotes and escapes, so callers pass it bare. Only a picture
// gets a `thumbnail_url`; attachment_image refuses id 77, which has none.
std::string attachment(std::uint64_t id, std::string_view name, std::uint64_t size, bool picture) {
    return fmt::format(
        R"({{"id":{},"filename":{},"filesize":{},"created_on":"2026-01-01T09:00:00Z")"
        R"({}}})",
        id, nlohmann::json(name).dump(), size,
        picture ? fmt::format(R"(,"thumbnail_url":"http://fake/attachments/thumbnail/{}")", id)
                : std::string());
}

// Two listed tickets whose attachments differ in the one property each test needs: a name with a
// colon, a program, a size above the limit, a picture. The declared sizes matter: 77 and 78 say 5
// bytes, and the bodies served for them must be that long for a saved copy to count as complete.
struct Files : FakeServerFixture {
    Files() {
        tray().issues[3] = {
            issue_record(3, fmt::format(R"("attachments":[{},{},{},{}])",
                                        attachment(77, "Offer: final.PDF", 5, false),
                                        attachment(78, "setup.exe", 5, false),
                                        attachment(79, "huge.mp4", 25'000'001, false),
                                        attachment(80, "shot.png", 22, true))),
            0, 0};
        // Exactly 25,000,000 bytes, one less than huge.mp4 on ticket 3, so the pair pins the limit
        // from both sides.
        tray().issues[4] = {
            issue_record(4, fmt::format(R"("attachments":[{}])",
                                        attachment(81, "limit.bin", 25'000'000, false))),
            0, 0};
    }
    // Where a saved attachment is expected. The id has a folder of its own, so equal names on
    // different attachments can't collide. Pass the name as saved, not as the server spells it:
    // `Offer_ final.PDF`, not `Offer: final.PDF`.
    fs::path saved(std::uint64_t id, std::string_view name) const {
        return dir / "cache" / shell.app.definition.identifier / "attachments" /
               std::to_string(id) / name;
    }
};

TEST(OpenAttachment, SavedUnderASafeNameMarkedAndOpenedOrShown) {
    Files f;
    // Both bodies are five bytes, matching the declared sizes; the reuse check further down
    // depends on that.
    f.serve("attachments/download/77", 200, "%PDF-");
    f.serve("attachments/download/78", 200, "MZ...");
    ASSERT_TRUE(f.run("open_attachment", R"({"id":77})").ok);
    ASSERT_TRUE(f.run("open_attachment", R"({"id":78})").ok);
    const fs::path offer = f.saved(77, "Offer_ final.PDF");
    const fs::path setup = f.saved(78, "setup.exe");
    EXPECT_EQ(qo_test::read_file(offer), "%PDF-");
    // The mark holds the address the file was downloaded from, not its local path.
    EXPECT_EQ(f.shell.zone_marker.marks[offer], "http://fake/attachments/download/77");
    // The document itself is opened, but for the .exe only its folder is shown, so the command
    // never starts a program.
    EXPECT_EQ(f.shell.opener.opened(),
              (std::vector<std::string>{"path " + offer.string(), "folder " + setup.string()}));

    // The same length again: no transfer, but marked and opened once more.
    f.shell.zone_marker.marks.clear();
    ASSERT_TRUE(f.run("open_attachment", R"({"id":77})").ok);
    // Still the two transfers from the start, one for each file.
    EXPECT_EQ(f.asked().size(), 2u);
    EXPECT_TRUE(f.shell.zone_marker.marks.contains(offer));
    EXPECT_EQ(f.shell.opener.opened().size(), 3u);

    // A partly written copy of another length is fetched again.
    qo_test::write_file(offer, "%P");
    // Two bytes on disk against five declared, so the copy can't be reused and a third request
    // goes out.
    ASSERT_TRUE(f.run("open_attachment", R"({"id":77})").ok);
    EXPECT_EQ(f.asked().size(), 3u);
    EXPECT_EQ(qo_test::read_file(offer), "%PDF-");
}

TEST(OpenAttachment, TheLongestNameOpensAndTheCopyIsPrivate) {
    Files f;
    // 304 characters, more than the 255 bytes a file name may usually have, so the command has to
    // shorten it before saving.
    const std::string name = std::string(300, 'n') + ".pdf";
    f.tray().issues[5] = {
        issue_record(5, fmt::format(R"("attachments":[{}])", attachment(82, name, 4, false))), 0,
        0};
    // The cache folder is made beforehand with mode 0755, so the last check can tell that the
    // command leaves an existing folder's mode alone and restricts only those it creates.
    fs::create_directories(f.dir / "cache");
    ::chmod((f.dir / "cache").c_str(), 0755);
    f.serve("attachments/download/82", 200, "%PDF");
    ASSERT_TRUE(f.run("open_attachment", R"({"id":82})").ok);
    const fs::path saved = f.saved(82, qo_core::attachments::safe_attachment_file_name(name, 82));
    EXPECT_EQ(saved.filename().string().size(), 255u);
    EXPECT_EQ(qo_test::read_file(saved), "%PDF");
    EXPECT_EQ(f.shell.opener.opened(), std::vector<std::string>{"path " + saved.string()});
    // Only the saved file is left, private to the user in folders of its own.
    EXPECT_EQ(std::distance(fs::directory_iterator(saved.parent_path()), fs::directory_iterator{}),
              1);
    EXPECT_EQ(qo_test::mode_of(saved), 0600);
    // Climbs from the attachment's own folder through `attachments` and the application's folder,
    // and stops before `cache` itself.
    for (fs::path p = saved.parent_path(); p != f.dir / "cache"; p = p.parent_path()) {
        EXPECT_EQ(qo_test::mode_of(p), 0700) << p;
    }
    EXPECT_EQ(qo_test::mode_of(f.dir / "cache"), 0755);
}

TEST(OpenAttachment, TheSizeLimitSendsLargeFilesToTheBrowser) {
    Files f;
    // Five bytes for a file declared as 25,000,000: the limit is judged by the size in the ticket,
    // so the test needs no large body.
    f.serve("attachments/download/81", 200, "bytes");
    ASSERT_TRUE(f.run("open_attachment", R"({"id":81})").ok);  // exactly the limit: fetched
    EXPECT_EQ(f.asked(), std::vector<std::string>{"attachments/download/81"});
    ASSERT_TRUE(f.run("open_attachment", R"({"id":79})").ok);
    EXPECT_EQ(f.shell.opener.opened().back(), "url http://fake/attachments/download/79");
    // The count stays at one because the oversized file goes to the browser without any request
    // from the application.
    EXPECT_EQ(f.asked().size(), 1u);
    EXPECT_FALSE(fs::exists(f.saved(79, "huge.mp4")));
}

TEST(OpenAttachment, Failures) {
    Files f;
    app::set_language_flag(app::Lang::Pl);
    // 5 is no attachment id on either ticket, so there is nothing to look up an address or a name
    // from.
    EXPECT_EQ(f.run("open_attachment", R"({"id":5})").json,
              "\"Tego pliku nie ma w Twoich zgłoszeniach\"");
    f.serve("attachments/download/77", 404, "");
    EXPECT_EQ(f.run("open_attachment", R"({"id":77})").json, "\"Easy8 zwraca błąd (not found)\"");
    EXPECT_TRUE(f.shell.opener.opened().empty());

    // A file that can't be marked is kept but not opened. The desktop's own words never
    // reach the user.
    app::set_language_flag(app::Lang::En);
    f.serve("attachments/download/77", 200, "%PDF-");
    f.shell.zone_marker.fail_with = "Operation not supported";
    EXPECT_EQ(f.run("open_attachment", R"({"id":77})").json,
              "\"Could not save the file on this computer.\"");
    EXPECT_TRUE(fs::exists(f.saved(77, "Offer_ final.PDF")));
    EXPECT_TRUE(f.shell.opener.opened().empty());

    // Marking comes before opening, so the marker has to work again or the opener's failure would
    // never be reached.
    f.shell.zone_marker.fail_with.reset();
    f.shell.opener.fail_with = "Operation not supported";
    EXPECT_EQ(f.run("open_attachment", R"({"id":77})").json, "\"Could not open the file.\"");
    app::set_language_flag(app::Lang::Pl);
    EXPECT_EQ(f.run("open_attachment", R"({"id":77})").json, "\"Nie udało się otworzyć pliku.\"");
    // The language is set outside the fixture, so it is put back by hand. The checks above are
    // EXPECTs, which let a failed run get this far.
    app::set_language_flag(app::Lang::En);
}

TEST(AttachmentImage, PreviewsAndFullPicturesThroughTheCache) {
    Files f;
    // 77 is on a ticket but is no picture. It is refused before anything is asked of the server.
    EXPECT_EQ(f.run("attachment_image", R"({"id":77,"full":false})").json,
              "\"That picture is not in your tickets\"");
    EXPECT_TRUE(f.asked().empty());

    // A server page instead of a picture is no picture and is not kept.
    f.serve("attachments/thumbnail/80/800", 200, "<html>login</html>");
    EXPECT_EQ(f.run("attachment_image", R"({"id":80,"full":false})").json, "\"Not a picture\"");
    f.serve("attachments/thumbnail/80/800", 200, png);
    auto preview = f.run("attachment_image", R"({"id":80,"full":false})");
    ASSERT_TRUE(preview.ok) << preview.json;
    EXPECT_EQ(nlohmann::json::parse(preview.json), *qo_core::attachments::image_data_url(png));
    // Two requests: the HTML reply and the PNG. Had the first reply been cached, the second call
    // would have failed without asking.
    EXPECT_EQ(f.asked().size(), 2u);
    // Kept: the next call asks nobody; the full picture is a transfer of its own.
    EXPECT_EQ(f.run("attachment_image", R"({"id":80,"full":false})").json, preview.json);
    EXPECT_EQ(f.asked().size(), 2u);
    // The full picture comes from the download address, not the thumbnail one, so the kept preview
    // can't stand in for it.
    f.serve("attachments/download/80", 200, png);
    ASSERT_TRUE(f.run("attachment_image", R"({"id":80,"full":true})").ok);
    EXPECT_EQ(f.asked().back(), "attachments/download/80");
}

// No cache folder: the file commands fail instead of writing below the working folder.
TEST(AttachmentImage, WithoutACacheFolderNothingIsWritten) {
    Files f;
    f.shell.paths.cache.reset();
    // Both replies are ready, so the failures below can only come from the missing folder.
    f.serve("attachments/thumbnail/80/800", 200, png);
    f.serve("attachments/download/77", 200, "%PDF-");
    const fs::path work = fs::current_path();
    // The working folder belongs to the whole process. Results are collected first and checked
    // only after it is restored, so a failed check can't leave later tests in a temporary folder
    // that is about to go.
    fs::current_path(f.dir.path());
    const std::string image = f.run("attachment_image", R"({"id":80,"full":false})").json;
    const std::string open = f.run("open_attachment", R"({"id":77})").json;
    qo_tray_lib::app::set_language_flag(qo_tray_lib::app::Lang::Pl);
    const std::string polish = f.run("open_attachment", R"({"id":77})").json;
    // With an empty cache path, a relative `pictures` or `80` would land in the working folder,
    // which is the fixture's folder here.
    const bool written = fs::exists(f.dir / "pictures") || fs::exists(f.dir / "80");
    fs::current_path(work);
    EXPECT_EQ(image, "\"The application's local data folder can't be found\"");
    EXPECT_EQ(open, image);
    EXPECT_EQ(polish, "\"Nie udało się ustalić lokalnego folderu danych aplikacji\"");
    EXPECT_FALSE(written);
    // The folder is looked for before the transfer, so no request is wasted on a file that can't
    // be kept.
    EXPECT_TRUE(f.asked().empty());
}

// ---- copying ---------------------------------------------------------------------------

TEST(CopyCommands, LinksSummariesAndPlainTextOnTheClipboard) {
    TicketFixture f("https://qo.example");
    f.tray().issues[42] = {issue_record(42, R"("due_date":"2026-02-03")"), 0, 0};

    ASSERT_TRUE(f.run("copy_link", R"({"id":7})").ok);  // no need to be in the lists
    EXPECT_EQ(f.shell.clipboard.text(), f.address + "/issues/7");

    // Unlike copy_link, which needs just the address and the id, the summary is built from the
    // stored record. The names of people are missing from this text until `hide_names` is turned
    // off below.
    ASSERT_TRUE(f.run("copy_for_chat", R"({"id":42})").ok);
    EXPECT_EQ(
        f.shell.clipboard.text(),
        "# #42 Ticket 42\nhttps://qo.example/issues/42\n\n"
        "- Project: Web · Tracker: Bug · Status: New · Priority: Normal\n- Due: 2026-02-03\n\n"
        "## Description\n(no description)\n");
    app::set_language_flag(app::Lang::Pl);
    f.tray().settings.hide_names = false;
    ASSERT_TRUE(f.run("copy_for_chat", R"({"id":42})").ok);
    EXPECT_NE(f.shell.clipboard.text()->find(
                  "- Przypisane do: brak · Autor: Ann Author · Termin: 2026-02-03"),
              std::string::npos)
        << *f.shell.clipboard.text();
    // 43 was never put on the lists, so there is no record to summarise.
    EXPECT_EQ(f.run("copy_for_chat", R"({"id":43})").json,
              "\"Tego zgłoszenia nie ma już na Twoich listach\"");

    // Empty text is a valid copy and replaces what the clipboard held.
    ASSERT_TRUE(f.run("copy_text", R"({"text":""})").ok);
    EXPECT_EQ(f.shell.clipboard.text(), "");
    f.shell.clipboard.fail_with = "clipboard is busy";
    // Polish is still set, yet the clipboard's own message comes through unchanged, unlike the
    // opener's failures, which are replaced by translated text.
    EXPECT_EQ(f.run("copy_text", R"({"text":"x"})").json, "\"clipboard is busy\"");
    EXPECT_EQ(f.run("copy_link", R"({"id":7})").json, "\"clipboard is busy\"");
}

// ---- opening elsewhere -----------------------------------------------------------------

TEST(OpenExternal, OnlyLowerCaseWebAddressesReachTheOpener) {
    TicketFixture f(std::nullopt);  // no server needed
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/a?b=c", true}, {"http://", true},
        {"HTTPS://example.com", false},      {"Http://example.com", false},
        {"ftp://example.com/f", false},      {"file:///etc/passwd", false},
        {"mailto:a@example.com", false},     {"javascript:alert(1)", false},
        {" https://example.com", false},     {"qoteam://issues/1", false},
    };
    std::vector<std::string> expected;
    for (const auto& [url, opens] : cases) {
        auto a = f.run("open_external", nlohmann::json{{"url", url}}.dump());
        EXPECT_EQ(a.ok, opens) << url;
        if (opens) {
            expected.push_back(std::string("url ") + url);
        } else {
            EXPECT_EQ(a.json, "\"Only web links can be opened\"") << url;
        }
    }
    // Comparing the whole list in order also catches a refused address that was reported as an
    // error but opened anyway.
    EXPECT_EQ(f.shell.opener.opened(), expected);
    app::set_language_flag(app::Lang::Pl);
    EXPECT_EQ(f.run("open_external", R"({"url":"ftp://x"})").json,
              "\"Można otwierać tylko linki do stron\"");
    f.shell.opener.fail_with = "Operation not supported";
    EXPECT_EQ(f.run("open_external", R"({"url":"https://x"})").json,
              "\"Nie udało się otworzyć linku w przeglądarce.\"");
}

TEST(OpenElsewhere, TheServerPageAndTheCompanionsDeepLinks) {
    TicketFixture f("https://qo.example");
    ASSERT_TRUE(f.run("open_in_qo", R"({"id":9})").ok);  // not in the lists: opened all the same
    ASSERT_TRUE(f.run("open_in_team", R"({"id":9})").ok);
    ASSERT_TRUE(f.run("open_my_time").ok);
    EXPECT_EQ(f.shell.opener.opened(),
              (std::vector<std::string>{"url " + f.address + "/issues/9", "url qoteam://issues/9",
                                        "url qoteam://mytime"}));

    f.shell.opener.fail_with = "no handler for qoteam";
    // One and the same opener failure gives different messages: the browser for a server page, the
    // companion for its own links.
    EXPECT_EQ(f.run("open_in_qo", R"({"id":9})").json, "\"Could not open the link in a browser.\"");
    EXPECT_EQ(f.run("open_in_team", R"({"id":9})").json,
              "\"Could not open Korvatix. Is it installed?\"");
    app::set_language_flag(app::Lang::Pl);
    EXPECT_EQ(f.run("open_my_time").json,
              "\"Nie udało się otworzyć Korvatixa. Sprawdź, czy aplikacja jest zainstalowana.\"");

    // The deep link needs no server at all.
    TicketFixture unconnected(std::nullopt);
    EXPECT_TRUE(unconnected.run("open_in_team", R"({"id":1})").ok);
}

TEST(OpenMyTime, TheWeekOfTheFirstShortDayWhenItIsOver) {
    TicketFixture f;
    using qo_core::records::Date;
    // Read from the fixture's clock in the local zone, so the test agrees with the command on
    // which day is today.
    const Date today =
        qo_core::calendar::local_date(f.shell.clock, qo_core::time_text::local_zone());
    const auto day = [](date::sys_days d) { return qo_core::records::ShortDay{Date{d}, 2.0, 6.0}; };
    const date::sys_days t{today};
    // Subtracting weekdays gives 0 to 6 days, so this is the Monday of the current week even on a
    // Sunday, when it goes back six days.
    const date::sys_days monday = t - (date::weekday{t} - date::Monday);
    f.tray().time.earlier = {day(monday - date::days{3})};  // the Friday before
    f.tray().time.today = {day(t)};
    ASSERT_TRUE(f.run("open_my_time").ok);
    // The link names the Monday of the short day's week, not the day itself. If this week starts
    // on Monday 12 January 2026, the short Friday is the 9th and the expected week is the 5th.
    EXPECT_EQ(f.shell.opener.opened().back(),
              "url qoteam://mytime?week=" +
                  qo_core::time_text::format_date(Date{monday - date::days{7}}));
    f.tray().time.earlier.clear();  // only today's: no week
    ASSERT_TRUE(f.run("open_my_time").ok);
    EXPECT_EQ(f.shell.opener.opened().back(), "url qoteam://mytime");
}

}  // namespace
