// SPDX-License-Identifier: MIT
#include "qo_tray_lib/shell/error_texts.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "qo_core/redmine/server_kind.h"
#include "qo_tray_lib/state/app.h"

namespace qo_tray_lib::error_texts {

using qo_core::qo_client::ClientError;

namespace {

using app::polish;

using qo_core::store::FsError;
using qo_core::store::FsErrorKind;

// Marks failures that lie in what the file holds, not in reaching or writing it. file_failure_text
// uses this to pick its verb, and file_reason words both kinds as a damaged file, so the two
// should keep the same pair of kinds.
bool unreadable_content(const FsError& e) {
    return e.kind == FsErrorKind::InvalidData || e.kind == FsErrorKind::UnexpectedEof;
}

// The file system's reason in the user's words.
std::string file_reason(const FsError& e) {
    // The result is a fragment to put after a colon, so the texts start in lower case and have no
    // full stop. The kind is tried first because it says more than the errno value; the kinds left
    // over, Busy among them, fall through to the code.
    const bool pl = polish();
    switch (e.kind) {
        case FsErrorKind::InvalidData:
        case FsErrorKind::UnexpectedEof:
            return pl ? "plik jest uszkodzony" : "the file is damaged";
        case FsErrorKind::TooLarge:
            return pl ? "plik jest za duży" : "the file is too large";
        default:
            break;
    }
    switch (e.code) {
        case EACCES:
        case EPERM:
            return pl ? "brak uprawnień" : "permission denied";
        case EROFS:
            return pl ? "dysk jest tylko do odczytu" : "the disk is read-only";
        case ENOSPC:
        case EDQUOT:
            return pl ? "brak miejsca na dysku" : "the disk is full";
        case EIO:
            return pl ? "błąd dysku" : "the disk reported an error";
        case ENOENT:
        case ENOTDIR:
            return pl ? "brak folderu" : "its folder is missing";
        // Zero means no errno value came with the error. Without this case strerror would be asked
        // about 0 and describe a success or no error at all.
        case 0:
            return pl ? "błąd systemu plików" : "a file system error";
        default:
            break;
    }
    // Copied into a string at once, because strerror may reuse its buffer on the next call and the
    // first letter may be changed below.
    std::string system = std::strerror(e.code);
    // The Polish text wraps the system's words in brackets, so their capital letter can stay and
    // the lowering below isn't needed.
    if (pl) return fmt::format("błąd systemu plików ({})", system);
    // strerror's words start a sentence; here they follow a colon.
    if (!system.empty() && system[0] >= 'A' && system[0] <= 'Z') system[0] += 'a' - 'A';
    return system;
}

}  // namespace

// Turns a client error into one line in the user's language. In English all but the connection
// errors use client_error_text as it stands; in Polish the common kinds have their own sentences
// and the rest wrap the English text.
std::string user_error_text(const ClientError& e) {
    const std::string_view server = qo_core::server_kind::server_name();
    using K = ClientError::Kind;
    // A failed connection reads the same in both languages' manner: the transport's own words
    // (libcurl's "Failed to connect to ... port ...") are for the log, never for the user.
    const bool offline = e.kind == K::Network || e.kind == K::Unreachable;
    if (!polish()) {
        return offline ? fmt::format("No connection to {}", server)
                       : qo_core::qo_client::client_error_text(e);
    }
    // Kept for the last return, where it goes in brackets as the detail of a general Polish
    // sentence. The kinds that return from inside the switch don't use it.
    const std::string english = qo_core::qo_client::client_error_text(e);
    switch (e.kind) {
        case K::KeyRejected:
            return fmt::format("{} odrzuca klucz API", server);
        case K::Network:
        case K::Unreachable:
            return fmt::format("Brak połączenia z {}", server);
        case K::FileTooLarge:
            return "Plik jest za duży";
        // The error's own text is returned unchanged and without the server's name in front, so it
        // appears in whatever language it arrived in.
        case K::Refused:
            return e.text;
        // These kinds are listed without a default label, so a compiler that warns about unhandled
        // enumerators will point here when a kind is added. An unlisted kind would still get the
        // general sentence below.
        case K::Forbidden:
        case K::NotFound:
        case K::ServerError:
        case K::Unexpected:
            break;
    }
    return fmt::format("{} zwraca błąd ({})", server, english);
}

// The language is asked for on each call, so a string that a caller keeps stays in the language it
// was built in. The same holds for the other fixed texts below.
std::string connect_first_text() {
    return polish() ? "Najpierw podłącz klucz API" : "Connect your API key first";
}

std::string not_in_lists_text() {
    return polish() ? "Tego zgłoszenia nie ma już na Twoich listach"
                    : "That ticket is no longer in your lists";
}

// For a desktop with no keychain service at all. keyring_write_text returns this same text for
// Unavailable, so the wording has to suit both a first connection and a later change of key.
std::string keyring_unavailable_text() {
    return polish() ? "Nie działa systemowy pęk kluczy, więc klucza API nie da się zachować. "
                      "Uruchom pęk kluczy pulpitu (np. GNOME Keyring lub KWallet), a potem "
                      "połącz się."
                    : "No system keychain is running, so your API key can't be kept. Start your "
                      "desktop's keychain (such as GNOME Keyring or KWallet), then connect.";
}

// Speaks of reading the saved key. A locked keychain met while changing the key has its own
// wording in keyring_write_text, as pasting the key again wouldn't help there.
std::string keyring_locked_text() {
    return polish() ? "Systemowy pęk kluczy jest zablokowany, więc zapisanego klucza nie da się "
                      "odczytać. Odblokuj go albo wklej klucz ponownie i połącz się."
                    : "Your system keychain is locked, so the saved key can't be read. Unlock it, "
                      "or paste your key again and connect.";
}

// Both store_error_text and file_failure_text send Busy here, so a file held by another program is
// described the same way wherever it's met.
std::string busy_file_text(std::string_view file_name) {
    return polish() ? fmt::format("Plik {} jest zajęty przez inny program. Spróbuj za chwilę.",
                                  file_name)
                    : fmt::format("{} is busy: another program is using it. Try again in a moment.",
                                  file_name);
}

// Only Busy is reworded, with the file name carried by the error itself. Other errors return their
// stored text unchanged, without going through polish() or file_reason.
std::string store_error_text(const qo_core::store::FsError& e) {
    if (e.kind == qo_core::store::FsErrorKind::Busy) return busy_file_text(e.file);
    return e.text;
}

std::string file_failure_text(std::string_view file_name, const FsError& e, FileUse use) {
    // Must come before the general sentence: file_reason has no case for Busy and would describe
    // it by its errno value instead.
    if (e.kind == FsErrorKind::Busy) return busy_file_text(file_name);
    // The verb follows the cause, not just the caller's intent. If a save fails with InvalidData,
    // the text is "Couldn't read notes.json: the file is damaged", since "Couldn't save" would not
    // fit that reason.
    const bool read = use == FileUse::Read || unreadable_content(e);
    if (polish()) {
        return fmt::format("Nie udało się {} pliku {}: {}", read ? "odczytać" : "zapisać",
                           file_name, file_reason(e));
    }
    return fmt::format("Couldn't {} {}: {}", read ? "read" : "save", file_name, file_reason(e));
}

std::string no_local_folder_text() {
    return polish() ? "Nie udało się ustalić lokalnego folderu danych aplikacji"
                    : "The application's local data folder can't be found";
}

// Gives the text for a failed change to the stored key. Unavailable and Locked tell the user what
// to do about the keychain; the other kinds share the last sentence, which just asks for another
// try.
std::string keyring_write_text(qo_platform::CredentialError::Kind kind) {
    using K = qo_platform::CredentialError::Kind;
    if (kind == K::Unavailable) return keyring_unavailable_text();
    if (kind == K::Locked) {
        return polish() ? "Systemowy pęk kluczy jest zablokowany, więc klucza API nie da się "
                          "zmienić. Odblokuj go, gdy pulpit o to poprosi, i spróbuj ponownie."
                        : "Your system keychain is locked, so your API key can't be changed. "
                          "Unlock it when your desktop asks, then try again.";
    }
    return polish() ? "Systemowy pęk kluczy nie przyjął zmiany klucza API. Spróbuj ponownie."
                    : "Your system keychain didn't take the change to your API key. Try again.";
}

std::string companion_failed_text() {
    return polish() ? "Nie udało się otworzyć Korvatixa. Sprawdź, czy aplikacja "
                      "jest zainstalowana."
                    : "Could not open Korvatix. Is it installed?";
}

std::string link_failed_text() {
    return polish() ? "Nie udało się otworzyć linku w przeglądarce."
                    : "Could not open the link in a browser.";
}

std::string file_open_failed_text() {
    return polish() ? "Nie udało się otworzyć pliku." : "Could not open the file.";
}

std::string folder_failed_text() {
    return polish() ? "Nie udało się pokazać pliku w folderze."
                    : "Could not show the file in its folder.";
}

// Gives no reason, unlike file_failure_text, which is the one to use when an FsError is at hand.
std::string file_save_failed_text() {
    return polish() ? "Nie udało się zapisać pliku na tym komputerze."
                    : "Could not save the file on this computer.";
}

std::string cannot_note_text() {
    return polish() ? "Tylko komentarz lub wzmiankę można oznaczyć jako przyjęte"
                    : "Only a comment or mention can be marked noted";
}

std::string file_not_in_tickets_text() {
    return polish() ? "Tego pliku nie ma w Twoich zgłoszeniach"
                    : "That file is not in your tickets";
}

std::string picture_not_in_tickets_text() {
    return polish() ? "Tego obrazka nie ma w Twoich zgłoszeniach"
                    : "That picture is not in your tickets";
}

std::string not_a_picture_text() {
    return polish() ? "To nie jest obrazek" : "Not a picture";
}

std::string web_links_only_text() {
    return polish() ? "Można otwierać tylko linki do stron" : "Only web links can be opened";
}

// The reason goes in as it comes, so the caller must supply it in the right language and in a form
// that reads well after a colon. Braces inside it are harmless, because only the literal is parsed
// as a format.
std::string reaction_not_added_text(std::string_view reason) {
    return polish() ? fmt::format("Nie udało się dodać reakcji: {}", reason)
                    : fmt::format("The reaction wasn't added: {}", reason);
}

std::string reaction_not_removed_text(std::string_view reason) {
    return polish() ? fmt::format("Nie udało się usunąć reakcji: {}", reason)
                    : fmt::format("The reaction wasn't removed: {}", reason);
}

// States the limits only; nothing here checks them. Zero is outside the range and 24 is inside it,
// so a change to the check that shows this text has to be matched in both languages.
std::string hours_range_text() {
    return polish() ? "Czas musi wynosić więcej niż 0 i najwyżej 24 godziny"
                    : "Time must be more than 0 and at most 24 hours";
}

std::string outbox_failed_text() {
    return polish() ? "Nie można zapisać zmian czekających na wysłanie"
                    : "Can't save changes waiting to be sent";
}

std::string no_activity_text() {
    return polish() ? "Serwer nie ma aktywności, na którą można zapisać czas"
                    : "This server has no time activity to log against";
}

std::string check_address_text() {
    return polish() ? "Sprawdź adres serwera" : "Check the server address";
}

std::string paste_key_text() {
    return polish() ? "Wklej klucz API" : "Paste your API key";
}

// Takes the name to show from the caller, where user_error_text asks server_name() for it. The
// advice is about the address, so it suits a failure while the user is setting up the connection.
std::string unreachable_text(std::string_view label) {
    return polish() ? fmt::format("Nie udało się połączyć z {}. Sprawdź adres.", label)
                    : fmt::format("Couldn't reach {}. Check the address.", label);
}

// Blames the key itself. key_refused_text is for the other case, where the key may be fine but the
// server's REST setting has to be turned on.
std::string key_rejected_text() {
    return polish() ? "Serwer odrzuca ten klucz" : "That key was rejected";
}

std::string key_refused_text(std::string_view label) {
    // The neighbouring literals are joined into one format string, so the space at the end of each
    // piece matters. The quoted setting and the menu path have to match what the administrator
    // sees on the server.
    return polish() ? fmt::format(
                          "{} odrzuca klucz. Poproś administratora o zaznaczenie "
                          "„Uaktywnij usługę sieciową REST” (Administracja > Ustawienia "
                          "> API).",
                          label)
                    : fmt::format(
                          "{} refused the key. Ask the admin to turn on Enable REST web "
                          "service (Administration > Settings > API).",
                          label);
}

}  // namespace qo_tray_lib::error_texts
