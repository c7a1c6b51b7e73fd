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

}  // namespace qo_tray_lib::error_texts
