// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qo_core/redmine/attachments.h"
#include "support/temp_dir.h"

namespace qo_core::attachments {
namespace {

// Pins how attachment references in HTML become links or pictures, how pictures are recognised and
// cached, and how a server's file names are made fit for the disk. References are matched by name
// against a list of records, which `att` builds; with `with_urls` false a record has neither
// address. Picture bytes must pass the signature check before they become a data URL, and a cached
// file goes through it again when read back. The cache tests work in a temporary folder of their
// own.
Attachment att(std::uint64_t id, std::string name, std::string created = "2024-01-01T00:00:00Z",
               bool with_urls = true) {
    Attachment a;
    a.id = id;
    a.filename = std::move(name);
    a.created_on = std::move(created);
    if (with_urls) {
        a.content_url = "https://qo.example/attachments/download/" + std::to_string(id);
        a.thumbnail_url = "https://qo.example/attachments/thumbnail/" + std::to_string(id);
    }
    return a;
}

TEST(AttachmentRefs, LinksAndPicturesKeepTheWrittenName) {
    // The stored name differs from the written one in case. The match ignores that, the id comes
    // from the record, and the text shown is the name as written.
    const std::vector<Attachment> list{att(5, "A.PNG")};
    EXPECT_EQ(attachment_refs_to_links("x attachment:\"a.png\" y", list),
              "x <a href=\"https://qo.example/attachments/download/5\">a.png</a> y");
    EXPECT_EQ(attachment_refs_to_images("attachment:\"a.png\"", list),
              "<img data-att=\"5\" alt=\"a.png\">");
}

TEST(AttachmentRefs, UnmatchedAndUnfinishedReferences) {
    std::vector<Attachment> none;
    std::vector<Attachment> bare{att(6, "doc.pdf", "2024-01-01", false)};
    // Without a matching record, or with one that has no address, the reference shrinks to its
    // escaped name in both forms. An unclosed quote leaves the text as it was, and an empty name
    // removes the reference: `a attachment:""b` becomes `a b`. `list` points at the two vectors
    // above, so they must outlive the rows.
    struct Row {
        std::string html;
        const std::vector<Attachment>* list;
        std::string links;
        std::string images;
    } rows[] = {
        {"see attachment:\"x<y.txt\" here", &none, "see x&lt;y.txt here", "see x&lt;y.txt here"},
        {"attachment:\"doc.pdf\"", &bare, "doc.pdf", "doc.pdf"},
        {"a attachment:\"open", &none, "a attachment:\"open", "a attachment:\"open"},
        {"a attachment:\"\"b", &none, "a b", "a b"},
        // The name is unescaped once, in order, so "&amp;lt;" ends as the text "&lt;".
        {"attachment:\"&amp;lt;\"", &none, "&amp;lt;", "&amp;lt;"},
        {"attachment:\"a&quot;b\" attachment:\"c\"", &none, "a&quot;b c", "a&quot;b c"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(attachment_refs_to_links(r.html, *r.list), r.links) << r.html;
        EXPECT_EQ(attachment_refs_to_images(r.html, *r.list), r.images) << r.html;
    }
}

TEST(AttachmentRefs, NameMatchingDecodesWhiteSpaceAndPrefersTheNewest) {
    // The second name holds a no-break space. It is found with a plain space, and the first is
    // found through `&nbsp;`, so white space is levelled in the stored name as well as in the
    // wanted one.
    const std::vector<Attachment> spaced{att(1, "My File.png"), att(2, "x\u00a0y.png")};
    EXPECT_EQ(find_attachment_by_name("my&nbsp;file.png", spaced)->id, 1u);
    EXPECT_EQ(find_attachment_by_name("X Y.PNG", spaced)->id, 2u);
    EXPECT_EQ(find_attachment_by_name("other.png", spaced), nullptr);

    const auto jan = att(3, "report.pdf", "2024-01-10T00:00:00Z");
    const auto mar = att(4, "report.pdf", "2024-03-10T00:00:00Z");
    // The braces build a list that lives until the end of the statement, so the returned pointer
    // has to be read right here. Both orders are tried, because the newest must win wherever it
    // stands.
    EXPECT_EQ(find_attachment_by_name("report.pdf", {jan, mar})->id, 4u);
    EXPECT_EQ(find_attachment_by_name("report.pdf", {mar, jan})->id, 4u);
    const auto twin = att(9, "report.pdf", "2024-03-10T00:00:00Z");
    // With equal dates the result is 9, the higher id.
    EXPECT_EQ(find_attachment_by_name("report.pdf", {mar, twin})->id, 9u);
}

TEST(DecodeHtmlEntities, OnlyWhiteSpaceReferencesBecomeSpaces) {
    // References to other characters stay as they are, so `&#65;` does not become a letter and
    // `&amp;` is left for the later unescaping. Names are matched with case, while a plus sign
    // before the digits is accepted. 4294967328 is 2^32 + 32 and would turn into a space if it
    // were cut to 32 bits. In the last row the ";" stands 13 bytes after the "&", one too far.
    struct Row {
        std::string in, out;
    } rows[] = {
        {"a&nbsp;b", "a b"},
        {"a&#160;b", "a b"},
        {"a&#xA0;b", "a b"},
        {"a&#x+a0;b", "a b"},
        {"a&#10;b", "a b"},
        {"a&thinsp;b", "a b"},
        {"a&#65;b", "a&#65;b"},
        {"a&amp;b", "a&amp;b"},
        {"a&NBSP;b", "a&NBSP;b"},
        {"AT&T", "AT&T"},
        {"a\tb", "a\tb"},
        {"a&;b", "a&;b"},
        {"a&#x;b", "a&#x;b"},
        {"a&#+;b", "a&#+;b"},
        {"a&#-5;b", "a&#-5;b"},
        {"a\u00a0b\u3000c", "a b c"},
        // A surrogate and a number beyond 32 bits are no characters.
        {"&#xD800;", "&#xD800;"},
        {"&#4294967328;", "&#4294967328;"},
        // The ";" must come within 12 bytes of the "&".
        {"&nbsp", "&nbsp"},
        {"&#00000000160;x", "&#00000000160;x"},
    };
    for (const auto& r : rows) EXPECT_EQ(decode_html_entities(r.in), r.out) << r.in;
}

TEST(PictureData, SniffingNeedsTheWholeSignature) {
    const std::string png("\x89PNG\r\n\x1a\n", 8);
    EXPECT_EQ(sniff_image_type(png), "image/png");
    // Seven of the eight signature bytes are not enough.
    EXPECT_EQ(sniff_image_type(png.substr(0, 7)), std::nullopt);
    EXPECT_EQ(sniff_image_type("\xFF\xD8\xFF"), "image/jpeg");
    EXPECT_EQ(sniff_image_type("GIF89a"), "image/gif");
    // The four bytes after RIFF are a size and may be anything; the next four decide. The same
    // container with WAVE is no picture.
    EXPECT_EQ(sniff_image_type("RIFF\1\2\3\4WEBPVP8 "), "image/webp");
    EXPECT_EQ(sniff_image_type("RIFF\1\2\3\4WAVEfmt "), std::nullopt);
    EXPECT_EQ(sniff_image_type("\xFF\xD8"), std::nullopt);
    EXPECT_EQ(sniff_image_type("<html>"), std::nullopt);

    // The bits of FF D8 FF split into the six-bit values 63, 61, 35 and 63, which base64 writes as
    // `/9j/`. Three bytes need no padding.
    EXPECT_EQ(image_data_url("\xFF\xD8\xFF"), "data:image/jpeg;base64,/9j/");
    EXPECT_EQ(image_data_url("<html>error</html>"), std::nullopt);
}

TEST(PictureCache, KeepsAndReadsBackOnlyPictures) {
    qo_test::TempDir dir;
    // The reduced and the full picture have separate names, so keeping one does not answer a
    // request for the other, as the checks below show.
    EXPECT_EQ(picture_cache_path(dir.path(), 7, false), dir.path() / "pictures" / "7-800");
    EXPECT_EQ(picture_cache_path(dir.path(), 7, true), dir.path() / "pictures" / "7-full");

    EXPECT_EQ(read_cached_picture(dir.path(), 7, false), std::nullopt);
    keep_picture(dir.path(), 7, false, "\xFF\xD8\xFF");
    EXPECT_EQ(read_cached_picture(dir.path(), 7, false), "data:image/jpeg;base64,/9j/");
    EXPECT_EQ(read_cached_picture(dir.path(), 7, true), std::nullopt);
    // The test does not create the folder, so keep_picture has to. It must also leave nothing
    // beside the finished file.
    EXPECT_EQ(qo_test::names_in(dir.path() / "pictures"), std::set<std::string>{"7-800"});

    // A foreign file in the cache only costs a new download.
    qo_test::write_file(dir.path() / "pictures" / "8-800", "not a picture");
    EXPECT_EQ(read_cached_picture(dir.path(), 8, false), std::nullopt);

    // A cache folder that is a file: nothing kept, nothing thrown.
    qo_test::write_file(dir.path() / "blocked", "x");
    keep_picture(dir.path() / "blocked", 9, false, "\xFF\xD8\xFF");
    EXPECT_EQ(read_cached_picture(dir.path() / "blocked", 9, false), std::nullopt);
}

TEST(OpenableExtension, ByTheLastExtensionWithoutCase) {
    for (auto name : {"Scan.PDF", "report.pdf", "a.b.docx", "notes.md", "dir/x.txt"}) {
        EXPECT_TRUE(is_openable_extension(name)) << name;
    }
    // The extension is looked for in the last path part alone: `x.pdf/run` has none. A name that
    // is just a leading dot and letters, like `.pdf`, has none either.
    for (auto name : {"setup.exe", "archive.zip", "README", ".pdf", "..", "file.", "x.pdf/run"}) {
        EXPECT_FALSE(is_openable_extension(name)) << name;
    }
}

TEST(SafeFileName, CleansNamesFromTheServer) {
    // Slash and backslash both separate folders, and the last part is kept. Dots and spaces at the
    // end are dropped; if nothing is left, the id gives the name, here 77. Device names get an
    // underscore before their first dot, so `Aux.tar.gz` becomes `Aux_.tar.gz`, while COM0 and
    // `console` are ordinary names. Each bad character becomes one underscore, even U+0085, which
    // takes two bytes.
    struct Row {
        std::string in, out;
    } rows[] = {
        {"a:b?.txt", "a_b_.txt"},
        {"notes. . ", "notes"},
        {"...", "attachment-77"},
        {"", "attachment-77"},
        {"..", "attachment-77"},
        {".", "attachment-77"},
        {"../../etc/passwd", "passwd"},
        {"dir\\sub/plan.pdf", "plan.pdf"},
        {"C:\\Users\\x\\..", "attachment-77"},
        {"com1.log", "com1_.log"},
        {"LPT1", "LPT1_"},
        {"Aux.tar.gz", "Aux_.tar.gz"},
        {"COM0.log", "COM0.log"},
        {"console.txt", "console.txt"},
        {"Offer: final.pdf", "Offer_ final.pdf"},
        {std::string("a\x01\x7f") + "\u0085b|c.txt", "a___b_c.txt"},
        {".hidden", ".hidden"},
    };
    for (const auto& r : rows) EXPECT_EQ(safe_attachment_file_name(r.in, 77), r.out) << r.in;
}

TEST(SafeFileName, LongNamesFitTheFileSystemAndKeepTheExtension) {
    const std::string ascii = std::string(300, 'a') + ".pdf";
    const std::string cut = safe_attachment_file_name(ascii, 1);
    // The limit is 255 bytes with the extension counted: 251 letters and the four bytes of `.pdf`.
    EXPECT_EQ(cut.size(), 255u);
    EXPECT_TRUE(cut.ends_with("aaa.pdf"));

    // Two-byte letters: the cut never splits one.
    std::string wide;
    for (int i = 0; i < 200; ++i) wide += "\u017c";
    wide += ".txt";
    const std::string w = safe_attachment_file_name(wide, 1);
    EXPECT_LE(w.size(), 255u);
    // The extension leaves 251 bytes, which is odd, so 125 two-byte letters fit: 250 + 4 = 254.
    EXPECT_EQ(w.size(), 254u);
    EXPECT_TRUE(w.ends_with("\u017c.txt"));

    // An extension too long to keep: the whole name is cut instead.
    const std::string long_ext = "x." + std::string(400, 'e');
    EXPECT_EQ(safe_attachment_file_name(long_ext, 1).size(), 255u);
    // A name of exactly 255 bytes is within the limit and stays untouched.
    EXPECT_EQ(safe_attachment_file_name(std::string(255, 'n'), 1), std::string(255, 'n'));
}

}  // namespace
}  // namespace qo_core::attachments
