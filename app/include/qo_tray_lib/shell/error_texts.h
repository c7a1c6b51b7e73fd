// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "qo_core/redmine/qo_client.h"
#include "qo_core/store/store.h"
#include "qo_platform/secret_store.h"

namespace qo_tray_lib::error_texts {

/// A failed server request as the page shows it, in the user's language, naming the server
/// as Redmine or Easy8.
std::string user_error_text(const qo_core::qo_client::ClientError& e);
/// "Connect your API key first" in the user's language.
std::string connect_first_text();
/// "That ticket is no longer in your lists" in the user's language.
std::string not_in_lists_text();
/// What the connect screen says when no keyring service answers, in the user's language.
std::string keyring_unavailable_text();
/// What the connect screen says when the keyring is locked, in the user's language.
std::string keyring_locked_text();
/// "{file} is busy" in the user's language: a file whose lock another program kept.
std::string busy_file_text(std::string_view file_name);
/// A failed store operation as the page shows it: a busy store as `busy_file_text`, any other
/// failure as the store tells it.
std::string store_error_text(const qo_core::store::FsError& e);
/// A keyring that did not take a new or cleared key, in the user's language; the keyring's
/// own text is for the log.
std::string keyring_write_text(qo_platform::CredentialError::Kind kind);

/// What a command was doing with a file when it failed.
enum class FileUse {
    Read,
    Save,  ///< a change to be written; a file found damaged is told as unreadable
};
/// A failed read or save of one of the program's files, naming the file by `file_name` (never
/// its folder) and telling the file system's reason in the user's language.
std::string file_failure_text(std::string_view file_name, const qo_core::store::FsError& e,
                              FileUse use);
/// The application's folder for local files (the attachment cache) can't be found.
std::string no_local_folder_text();

/// The companion application did not open.
std::string companion_failed_text();
/// The browser did not open a link.
std::string link_failed_text();
/// The desktop did not open a file.
std::string file_open_failed_text();
/// The desktop did not show a file in its folder.
std::string folder_failed_text();
/// A file could not be saved on this computer.
std::string file_save_failed_text();
/// Only a comment or a mention can be marked noted.
std::string cannot_note_text();
/// An attachment that none of the user's tickets holds.
std::string file_not_in_tickets_text();
/// A picture that none of the user's tickets holds.
std::string picture_not_in_tickets_text();
/// A download that is no picture.
std::string not_a_picture_text();
/// A link that is not a web address.
std::string web_links_only_text();
/// A reaction the server did not add, with the server's failure in the user's words.
std::string reaction_not_added_text(std::string_view reason);
/// A reaction the server did not remove, with the server's failure in the user's words.
std::string reaction_not_removed_text(std::string_view reason);
/// Time to log out of its range.
std::string hours_range_text();
/// The outbox could not keep a change.
std::string outbox_failed_text();
/// The server has no time activity.
std::string no_activity_text();
/// A server address that can't be used.
std::string check_address_text();
/// No API key was given.
std::string paste_key_text();
/// A server that did not answer, by its label.
std::string unreachable_text(std::string_view label);
/// A key the server rejected.
std::string key_rejected_text();
/// A server, by its label, that refuses keys while its REST service is off.
std::string key_refused_text(std::string_view label);

}  // namespace qo_tray_lib::error_texts
