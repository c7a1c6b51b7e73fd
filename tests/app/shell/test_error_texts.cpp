// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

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
        {ClientError::server_error(500), "server error 500", "Easy8 zwraca błąd (server error 500)"},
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

}  // namespace qo_tray_lib::error_texts
