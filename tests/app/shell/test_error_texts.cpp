// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include <cerrno>

#include "qo_core/redmine/server_kind.h"
#include "qo_tray_lib/shell/error_texts.h"
#include "qo_tray_lib/state/app.h"

namespace qo_tray_lib::error_texts {

using qo_core::qo_client::ClientError;

TEST(ErrorTexts, BothLanguagesNameTheServer) {
    struct Case {
        ClientError error;
        std::string en;
        std::string pl;
    };
    const Case cases[] = {
        {ClientError::key_rejected(), "api key rejected", "Easy8 odrzuca klucz API"},
        {ClientError::not_found(), "not found", "Easy8 zwraca błąd (not found)"},
        {ClientError::server_error(500), "server error 500",
         "Easy8 zwraca błąd (server error 500)"},
        // A connection that failed never shows the transport's words.
        {ClientError::network("Recv failure: Connection reset by peer"), "No connection to Easy8",
         "Brak połączenia z Easy8"},
        {ClientError::unreachable("Failed to connect to 127.0.0.1 port 3202 after 0 ms"),
         "No connection to Easy8", "Brak połączenia z Easy8"},
        {ClientError::file_too_large(), "file is too large", "Plik jest za duży"},
        {ClientError::refused("Subject is blank"), "Subject is blank", "Subject is blank"},
    };
    qo_core::server_kind::set_server_kind(false);
    for (const auto& c : cases) {
        app::set_language_flag(app::Lang::En);
        EXPECT_EQ(user_error_text(c.error), c.en);
        app::set_language_flag(app::Lang::Pl);
        EXPECT_EQ(user_error_text(c.error), c.pl);
    }
    qo_core::server_kind::set_server_kind(true);
    EXPECT_EQ(user_error_text(ClientError::key_rejected()), "Redmine odrzuca klucz API");
    EXPECT_EQ(connect_first_text(), "Najpierw podłącz klucz API");
    qo_core::server_kind::set_server_kind(false);
    app::set_language_flag(app::Lang::En);
    EXPECT_EQ(not_in_lists_text(), "That ticket is no longer in your lists");
}

TEST(ErrorTexts, FileFailuresNameTheFileAndTheReasonInBothLanguages) {
    using qo_core::store::FsError;
    using K = qo_core::store::FsErrorKind;
    struct Case {
        FsError error;
        FileUse use;
        std::string en;
        std::string pl;
    };
    const Case cases[] = {
        {{K::AccessDenied, EACCES, "writing /home/u/x/store.json.tmp: Permission denied"},
         FileUse::Save,
         "Couldn't save store.json: permission denied",
         "Nie udało się zapisać pliku store.json: brak uprawnień"},
        {{K::Other, ENOSPC, "writing"},
         FileUse::Save,
         "Couldn't save store.json: the disk is full",
         "Nie udało się zapisać pliku store.json: brak miejsca na dysku"},
        {{K::AccessDenied, EROFS, "renaming"},
         FileUse::Save,
         "Couldn't save store.json: the disk is read-only",
         "Nie udało się zapisać pliku store.json: dysk jest tylko do odczytu"},
        // A change that found the file damaged could not read it.
        {{K::InvalidData, 0, "expected value at line 1 column 1"},
         FileUse::Save,
         "Couldn't read store.json: the file is damaged",
         "Nie udało się odczytać pliku store.json: plik jest uszkodzony"},
        {{K::TooLarge, EFBIG, "too large"},
         FileUse::Read,
         "Couldn't read store.json: the file is too large",
         "Nie udało się odczytać pliku store.json: plik jest za duży"},
        {{K::Other, EISDIR, "renaming"},
         FileUse::Save,
         "Couldn't save store.json: is a directory",
         "Nie udało się zapisać pliku store.json: błąd systemu plików (Is a directory)"},
    };
    for (const auto& c : cases) {
        app::set_language_flag(app::Lang::En);
        EXPECT_EQ(file_failure_text("store.json", c.error, c.use), c.en);
        app::set_language_flag(app::Lang::Pl);
        EXPECT_EQ(file_failure_text("store.json", c.error, c.use), c.pl);
    }
    app::set_language_flag(app::Lang::En);
}

}  // namespace qo_tray_lib::error_texts
