// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "qo_core/redmine/server_kind.h"
#include "qo_tray_lib/shell/error_texts.h"
#include "qo_tray_lib/state/app.h"

namespace qo_tray_lib::error_texts {

using qo_core::qo_client::ClientError;

// Checks the sentences that failures are turned into, in English and in Polish. Each test walks a
// table whose rows pair an input with its two expected sentences, and sets the language before
// each call, because the text functions take no language argument. The first test also switches
// the server kind, which decides whether a sentence says Easy8 or Redmine. Both settings outlast
// the test that made them, so each test ends on English, and the first one also sets the server
// kind back to false.
TEST(ErrorTexts, BothLanguagesNameTheServer) {
    struct Case {
        ClientError error;
        std::string en;
        std::string pl;
    };
    // The two languages differ in more than words. For a rejected key only the Polish sentence
    // names the server, and for other server failures it wraps the English detail:
    // server_error(500) gives "server error 500" in English and "Easy8 zwraca błąd (server error
    // 500)" in Polish. Network and unreachable errors share one sentence, whatever message they
    // carry. The text of a refusal passes through unchanged in both languages.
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
    // The rows expect "Easy8", which is the name used while this flag is false, so it is set here
    // rather than taken from whatever ran before.
    qo_core::server_kind::set_server_kind(false);
    for (const auto& c : cases) {
        // Needed on every pass, since the row before left the language on Polish.
        app::set_language_flag(app::Lang::En);
        EXPECT_EQ(user_error_text(c.error), c.en);
        app::set_language_flag(app::Lang::Pl);
        EXPECT_EQ(user_error_text(c.error), c.pl);
    }
    // The language is still Polish from the last row, which is why the next two expectations are
    // Polish. Only the server's name changes: the key_rejected sentence of the first row now
    // starts with "Redmine".
    qo_core::server_kind::set_server_kind(true);
    EXPECT_EQ(user_error_text(ClientError::key_rejected()), "Redmine odrzuca klucz API");
    EXPECT_EQ(connect_first_text(), "Najpierw podłącz klucz API");
    // Puts back the server kind for later tests; the switch to English also serves the check that
    // follows.
    qo_core::server_kind::set_server_kind(false);
    app::set_language_flag(app::Lang::En);
    EXPECT_EQ(not_in_lists_text(), "That ticket is no longer in your lists");
}

// The sentence is put together from the file name given by the caller, the use, and the error's
// kind and errno. The error's own message, which may hold a full path to a temporary file, does
// not show up in the expected text.
TEST(ErrorTexts, FileFailuresNameTheFileAndTheReasonInBothLanguages) {
    using qo_core::store::FsError;
    using K = qo_core::store::FsErrorKind;
    // The error's parts are, in order, its kind, its errno (0 when there is none) and its message.
    // The use decides between "save" and "read" in the sentence, except for a damaged file.
    struct Case {
        FsError error;
        FileUse use;
        std::string en;
        std::string pl;
    };
    // The errno refines the kind: AccessDenied reads "permission denied" with EACCES but "the disk
    // is read-only" with EROFS, and Other reads "the disk is full" with ENOSPC. Other with errno 0
    // has nothing to refine it and ends in the general "a file system error". EISDIR has no
    // wording of its own: English gives the system's message in lower case, while Polish gives the
    // general phrase with that message in brackets.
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
        {{K::Other, EIO, "writing"},
         FileUse::Save,
         "Couldn't save store.json: the disk reported an error",
         "Nie udało się zapisać pliku store.json: błąd dysku"},
        {{K::NotFound, ENOENT, "opening"},
         FileUse::Read,
         "Couldn't read store.json: its folder is missing",
         "Nie udało się odczytać pliku store.json: brak folderu"},
        {{K::Other, 0, "renaming"},
         FileUse::Save,
         "Couldn't save store.json: a file system error",
         "Nie udało się zapisać pliku store.json: błąd systemu plików"},
    };
    // The name is passed bare, so the first row yields "store.json" although its message speaks of
    // store.json.tmp in a home folder.
    for (const auto& c : cases) {
        app::set_language_flag(app::Lang::En);
        EXPECT_EQ(file_failure_text("store.json", c.error, c.use), c.en);
        app::set_language_flag(app::Lang::Pl);
        EXPECT_EQ(file_failure_text("store.json", c.error, c.use), c.pl);
    }
    // The loop ends on Polish, and the setting would carry over into the next test.
    app::set_language_flag(app::Lang::En);
}

TEST(ErrorTexts, TheNamedTextsInBothLanguages) {
    using Cred = qo_platform::CredentialError::Kind;
    struct Case {
        // A function rather than a finished string, so that the text is made after the language is
        // set; a string stored here would be fixed in the language current when the table was
        // built. The type also lets plain functions and lambdas that supply an argument share one
        // table.
        std::function<std::string()> text;
        std::string en;
        std::string pl;
    };
    // Arguments appear in the sentence as given: "forbidden" stays English inside the Polish
    // reaction texts. A locked keychain has two texts, one for reading the saved key and one,
    // through keyring_write_text, for changing it, since the advice differs.
    const Case cases[] = {
        {no_local_folder_text, "The application's local data folder can't be found",
         "Nie udało się ustalić lokalnego folderu danych aplikacji"},
        {companion_failed_text, "Could not open Korvatix. Is it installed?",
         "Nie udało się otworzyć Korvatixa. Sprawdź, czy aplikacja jest zainstalowana."},
        {link_failed_text, "Could not open the link in a browser.",
         "Nie udało się otworzyć linku w przeglądarce."},
        {file_open_failed_text, "Could not open the file.", "Nie udało się otworzyć pliku."},
        {folder_failed_text, "Could not show the file in its folder.",
         "Nie udało się pokazać pliku w folderze."},
        {file_save_failed_text, "Could not save the file on this computer.",
         "Nie udało się zapisać pliku na tym komputerze."},
        {cannot_note_text, "Only a comment or mention can be marked noted",
         "Tylko komentarz lub wzmiankę można oznaczyć jako przyjęte"},
        {file_not_in_tickets_text, "That file is not in your tickets",
         "Tego pliku nie ma w Twoich zgłoszeniach"},
        {picture_not_in_tickets_text, "That picture is not in your tickets",
         "Tego obrazka nie ma w Twoich zgłoszeniach"},
        {not_a_picture_text, "Not a picture", "To nie jest obrazek"},
        {web_links_only_text, "Only web links can be opened",
         "Można otwierać tylko linki do stron"},
        {hours_range_text, "Time must be more than 0 and at most 24 hours",
         "Czas musi wynosić więcej niż 0 i najwyżej 24 godziny"},
        {outbox_failed_text, "Can't save changes waiting to be sent",
         "Nie można zapisać zmian czekających na wysłanie"},
        {no_activity_text, "This server has no time activity to log against",
         "Serwer nie ma aktywności, na którą można zapisać czas"},
        {check_address_text, "Check the server address", "Sprawdź adres serwera"},
        {paste_key_text, "Paste your API key", "Wklej klucz API"},
        {key_rejected_text, "That key was rejected", "Serwer odrzuca ten klucz"},
        {[] { return busy_file_text("outbox.json"); },
         "outbox.json is busy: another program is using it. Try again in a moment.",
         "Plik outbox.json jest zajęty przez inny program. Spróbuj za chwilę."},
        {[] { return unreachable_text("r.example"); },
         "Couldn't reach r.example. Check the address.",
         "Nie udało się połączyć z r.example. Sprawdź adres."},
        {[] { return reaction_not_added_text("forbidden"); },
         "The reaction wasn't added: forbidden", "Nie udało się dodać reakcji: forbidden"},
        {[] { return reaction_not_removed_text("forbidden"); },
         "The reaction wasn't removed: forbidden", "Nie udało się usunąć reakcji: forbidden"},
        {keyring_unavailable_text,
         "No system keychain is running, so your API key can't be kept. Start your desktop's "
         "keychain (such as GNOME Keyring or KWallet), then connect.",
         "Nie działa systemowy pęk kluczy, więc klucza API nie da się zachować. Uruchom pęk "
         "kluczy pulpitu (np. GNOME Keyring lub KWallet), a potem połącz się."},
        {keyring_locked_text,
         "Your system keychain is locked, so the saved key can't be read. Unlock it, or paste "
         "your key again and connect.",
         "Systemowy pęk kluczy jest zablokowany, więc zapisanego klucza nie da się odczytać. "
         "Odblokuj go albo wklej klucz ponownie i połącz się."},
        {[] { return keyring_write_text(Cred::Locked); },
         "Your system keychain is locked, so your API key can't be changed. Unlock it when your "
         "desktop asks, then try again.",
         "Systemowy pęk kluczy jest zablokowany, więc klucza API nie da się zmienić. Odblokuj go, "
         "gdy pulpit o to poprosi, i spróbuj ponownie."},
        {[] { return keyring_write_text(Cred::Other); },
         "Your system keychain didn't take the change to your API key. Try again.",
         "Systemowy pęk kluczy nie przyjął zmiany klucza API. Spróbuj ponownie."},
    };
    // Each function is called twice, once after each switch, so a text kept from its first call
    // would fail the Polish check.
    for (const auto& c : cases) {
        app::set_language_flag(app::Lang::En);
        EXPECT_EQ(c.text(), c.en);
        app::set_language_flag(app::Lang::Pl);
        EXPECT_EQ(c.text(), c.pl);
    }
    // Leaves English behind for whichever test runs next in this process.
    app::set_language_flag(app::Lang::En);
}

}  // namespace qo_tray_lib::error_texts
