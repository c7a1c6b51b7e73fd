// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/store/store.h"
#include "qo_core/store/store_catalogue.h"

namespace qo_core::migrate {

using store::FsError;
using store::FsResult;
using store::FsStatus;

/// A file's last-write time or a moment of the system clock.
using FileTime = std::chrono::sys_time<std::chrono::nanoseconds>;

/// The earlier edition's shared folder, copied into the shared folder with merging on.
inline constexpr std::string_view earlier_shared_folder_name = "pl.vantrel.qo-shared";
/// The earlier edition's application folder, copied into the application folder once.
inline constexpr std::string_view earlier_app_folder_name = "pl.vantrel.qotray";
/// The marker inside a current folder that has received the earlier data. Its last-write time
/// is the moment from which later changes in the earlier folder count as new.
inline constexpr std::string_view marker_name = ".migrated";
/// A leftover temporary folder older than this (strictly) is removed at the next start.
inline constexpr std::chrono::seconds stale_copy_age{600};

/// Copies the earlier edition's folders into the current ones inside the user data folder: the
/// shared pair with merging, then the application pair (into the folder named by the
/// application identifier). Answers the notes for the set-up step to log as warnings, in order;
/// none when the user data folder is unknown. Never fails.
std::vector<std::string> migrate_earlier_edition(
    const std::optional<std::filesystem::path>& user_data_folder,
    std::string_view app_identifier = store_catalogue::app_folder_name);

/// Brings `old` into `current`: a full copy through a temporary sibling folder when `current` is
/// missing or empty; the files it lacks when it has content but no marker; with `merge`, the
/// files changed in `old` since the marker's time. Answers the files kept because both sides
/// changed them. A missing `old` does nothing at all.
FsResult<std::vector<std::filesystem::path>> migrate_data_dir(const std::filesystem::path& old,
                                                              const std::filesystem::path& current,
                                                              bool merge);

/// Removes the folders beside `current` named "{name}.*.tmp" (name = last component of
/// `current`) last changed more than `stale_copy_age` before `now`. Only real folders qualify;
/// nothing is followed through a symbolic link. Problems go to the standard error stream.
void clean_stale_copies(const std::filesystem::path& current, FileTime now);

/// Whether the folder exists and holds at least one entry; a missing folder is false.
FsResult<bool> dir_has_entries(const std::filesystem::path& folder);

/// Where a recursive copy writes.
enum class CopyInto {
    /// A folder no one else uses yet: files are created directly, never over an existing one.
    Private,
    /// A folder the stores already use: each missing file is put in place through a temporary
    /// file and a rename under its store lock, so readers and writers never see half a file.
    Live,
};

/// Copies what `dst` lacks from `src` (folders with their parents, files with their modes and
/// last-write times). Symbolic links, special files and "*.lock" files are skipped; existing
/// files are never overwritten. Stops at the first failure, keeping what was copied.
FsStatus copy_dir_recursive(const std::filesystem::path& src, const std::filesystem::path& dst,
                            CopyInto into);

/// Puts the complete copy `src` in place at `dst`, retrying the rename up to 20 times with
/// `pause` between attempts; gives way when another process filled `dst` meanwhile; copies file
/// by file after the last failed rename.
FsStatus move_dir_retrying(const std::filesystem::path& src, const std::filesystem::path& dst,
                           std::chrono::milliseconds pause = std::chrono::milliseconds(250));

/// Writes the marker with the current UTC time as its content.
FsStatus write_migrated_marker(const std::filesystem::path& folder);

/// Rewrites the marker and sets its last-write time to `start`.
FsStatus renew_migrated_marker(const std::filesystem::path& folder, FileTime start);

/// Copies the files of `old` changed after `since` into `current`, each under its store lock;
/// a target that changed after `since` too is kept and appended to `conflicts`.
FsStatus merge_changed_files(const std::filesystem::path& old, const std::filesystem::path& current,
                             FileTime since, std::vector<std::filesystem::path>& conflicts);

/// Replaces `dst` by a copy of `src` (content, mode, last-write time) through a temporary file
/// beside it and a rename; `dst` is unchanged on failure.
FsStatus copy_file_via_tmp(const std::filesystem::path& src, const std::filesystem::path& dst);

/// The last-write time of a path, following links.
FsResult<FileTime> last_write_time_of(const std::filesystem::path& path);
/// Sets the last-write time of a file.
FsStatus set_last_write_time(const std::filesystem::path& path, FileTime t);

}  // namespace qo_core::migrate
