// SPDX-License-Identifier: MIT
// test-label: store
#include <gtest/gtest.h>

#include <filesystem>

#include "qo_core/redmine/instance.h"
#include "support/temp_dir.h"

namespace qo_core::instance {
namespace {

using qo_test::read_file;
using qo_test::TempDir;
using qo_test::write_file;

// Whatever is typed or pasted is reduced to the root address of the server: https is added if
// there is no scheme, the host is lower-cased, and user name, password, query and fragment are
// dropped. The result has no slash at its end.
TEST(NormalizeServerUrl, Table) {
    struct Row {
        std::string typed;
        std::optional<std::string> expected;
    };
    // The path is cut at the first segment that names a known page, so `/tools/redmine/issues/42`
    // keeps `/tools/redmine` and `/my/page` keeps nothing. That match is with case: `/Issues/1`
    // stays whole. A port goes when it is the default of its scheme, 443 or 80, and stays
    // otherwise. Another scheme or a missing host gives no address. A backslash inside the query
    // goes with the query and does not start a folder.
    const Row rows[] = {
        {"  redmine.example.com  ", "https://redmine.example.com"},
        {"https://Redmine.Example.COM:443/", "https://redmine.example.com"},
        {"http://host:80/x", "http://host/x"},
        {"https://host:8443", "https://host:8443"},
        {"https://host/tools/redmine/issues/42?tab=history#note-3", "https://host/tools/redmine"},
        {"https://host/projects/alpha/issues", "https://host"},
        {"https://host/my/page", "https://host"},
        {"https://user:pw@host/sub/login?back=1", "https://host/sub"},
        {"https://host/Issues/1", "https://host/Issues/1"},
        {"ftp://host/x", std::nullopt},
        {"https://", std::nullopt},
        {"   ", std::nullopt},
        {"https://host///", "https://host"},
        // Read as browsers read http and https addresses: a domain in its ASCII form, a
        // backslash as a slash.
        {"https://bücher.example/redmine", "https://xn--bcher-kva.example/redmine"},
        {"BÜCHER.example", "https://xn--bcher-kva.example"},
        {"https://faß.de", "https://xn--fa-hia.de"},
        {"https://b%C3%BCcher.example", "https://xn--bcher-kva.example"},
        {"https://ｅｘａｍｐｌｅ。com", "https://example.com"},
        {"https://xn--bcher-kva.example", "https://xn--bcher-kva.example"},
        {"https://xn--a.example", std::nullopt},
        {"https://host\\tools\\redmine\\issues\\42", "https://host/tools/redmine"},
        {"host.example\\redmine\\projects\\x", "https://host.example/redmine"},
        {"https://host/a?back=\\b", "https://host/a"},
        {"https://[::1]:3000/x", "https://[::1]:3000/x"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(normalize_server_url(row.typed), row.expected) << row.typed;
}

// The label is the host, with the port if it is not the default. Text that does not read as an
// address comes back unchanged, so there is something to show in every row.
TEST(ServerLabel, Table) {
    EXPECT_EQ(server_label("https://host.example:8443/x"), "host.example:8443");
    EXPECT_EQ(server_label("https://host.example:443/x"), "host.example");
    EXPECT_EQ(server_label("host.example"), "host.example");
    EXPECT_EQ(server_label("not a url"), "not a url");
    EXPECT_EQ(server_label("https://Bücher.example:8443\\x"), "xn--bcher-kva.example:8443");
}

TEST(InstanceFileRecord, ReadAndWriteForms) {
    struct Row {
        std::string text;
        std::string result;  // written back, or the failure
    };
    // Unknown keys are carried along and written after `url` and `kind`, in sorted order. `easy8`
    // is the default kind and is not written. The object form `{"redmine":null}` means the same as
    // the plain string. A null url counts as absent, but a null kind is an error. In the variant
    // message, column 17 is the closing quote of the value.
    const Row rows[] = {
        {"{}", "{}"},
        {R"({"url":"https://h","kind":"easy8"})", "{\n  \"url\": \"https://h\"\n}"},
        {R"({"kind":{"redmine":null},"zeta":1,"resolvedStatusId":7,"Alpha":[1.0]})",
         "{\n  \"kind\": \"redmine\",\n  \"Alpha\": [\n    1.0\n  ],\n  \"resolvedStatusId\": 7,\n "
         " \"zeta\": 1\n}"},
        {R"({"url":null})", "{}"},
        {R"({"kind":"Redmine"})",
         "unknown variant `Redmine`, expected `easy8` or `redmine` at line 1 column 17"},
        {R"({"kind":null})", "fails"},
        {R"({"url":"a","url":"b"})", "duplicate field `url` at line 1 column 17"},
        {R"(["https://h"])",
         "invalid type: sequence, expected struct InstanceFile at line 1 column 0"},
    };
    for (const auto& row : rows) {
        // "fails" in a row stands for a failure whose wording is left open; other failures must
        // match to the letter.
        auto r = instance_file_from_json(row.text);
        std::string got =
            r.ok() ? store::write_pretty(*r) : (row.result == "fails" ? "fails" : r.error().text());
        EXPECT_EQ(got, row.result) << row.text;
    }
}

TEST(InstanceStore, UpdatesWriteOnlyWhenChangedAndKeepOtherKeys) {
    TempDir dir;
    store_catalogue::StoreAccess access{dir.path()};
    auto file = dir / "instance.json";
    // With no file and nothing to change, the update must not create one.
    ASSERT_TRUE(instance_update_server(access).ok());
    EXPECT_FALSE(std::filesystem::exists(file));

    write_file(file, R"({"url":"https://h/redmine","resolvedStatusId":7,"x":"y"})");
    EXPECT_EQ(stored_server_url(access), "https://h/redmine");
    EXPECT_FALSE(stored_server_missing(access));
    EXPECT_FALSE(stored_server_is_redmine(access));
    EXPECT_EQ(stored_resolved_status_id(access), 7u);

    auto before = std::filesystem::last_write_time(file);
    // A file without a kind already means Easy8, so this changes nothing. A rewrite would show as
    // indented text, which is why the compact text is compared and no clock is needed.
    ASSERT_TRUE(instance_update_tray(access, "https://h/redmine", ServerKind::Easy8).ok());
    std::string text = read_file(file);
    EXPECT_EQ(text, R"({"url":"https://h/redmine","resolvedStatusId":7,"x":"y"})")
        << "unchanged, not rewritten";
    (void)before;
    // Now the kind differs, so the file is written anew. `resolvedStatusId` and `x`, which this
    // update does not handle, must survive.
    ASSERT_TRUE(instance_update_tray(access, "https://h/redmine", ServerKind::Redmine).ok());
    EXPECT_EQ(read_file(file),
              "{\n  \"url\": \"https://h/redmine\",\n  \"kind\": \"redmine\",\n  "
              "\"resolvedStatusId\": 7,\n  \"x\": \"y\"\n}");
    EXPECT_TRUE(stored_server_is_redmine(access));

    // The kind is also held outside the store folder. It is set first so that the reset by
    // forget_server can be seen; the file loses `url` and `kind` and keeps the rest.
    server_kind::set_server_kind(true);
    ASSERT_TRUE(forget_server(access).ok());
    EXPECT_FALSE(server_kind::server_is_redmine());
    EXPECT_EQ(read_file(file), "{\n  \"resolvedStatusId\": 7,\n  \"x\": \"y\"\n}");
    EXPECT_TRUE(stored_server_missing(access));

    // Without a new id this update removes the stored one, and saving an id puts it back.
    ASSERT_TRUE(instance_update_resolved_status(access).ok());
    EXPECT_EQ(read_file(file), "{\n  \"x\": \"y\"\n}");
    ASSERT_TRUE(save_resolved_status_id(access, 3).ok());
    EXPECT_EQ(stored_resolved_status_id(access), 3u);
}

TEST(InstanceStore, UnreadableOrOddValues) {
    TempDir dir;
    store_catalogue::StoreAccess access{dir.path()};
    auto file = dir / "instance.json";
    // The id is read leniently: a negative number, a fraction or a string counts as no id and
    // raises no error.
    for (std::string v : {"-1", "7.5", "\"7\""}) {
        write_file(file, R"({"resolvedStatusId":)" + v + "}");
        EXPECT_EQ(stored_resolved_status_id(access), std::nullopt) << v;
    }
    write_file(file, "not json");
    // A file that cannot be read is not the same as a server not yet set. The address is empty in
    // both cases, so code that needs the difference must ask stored_server_missing.
    EXPECT_FALSE(stored_server_missing(access));
    EXPECT_EQ(stored_server_url(access), std::nullopt);
    EXPECT_FALSE(stored_server_is_redmine(access));
    // The update moves the broken file aside under `.bad`. It writes no new one, because there was
    // nothing to store.
    ASSERT_TRUE(instance_update_server(access).ok());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::exists(dir / "instance.json.bad"));
}

}  // namespace
}  // namespace qo_core::instance
