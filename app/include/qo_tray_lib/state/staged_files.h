// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qo_core/base/result.h"

namespace qo_tray_lib::staged {

/// The largest file a form may stage: 100 MiB.
inline constexpr std::uint64_t size_limit = 104'857'600;

/// What the page sees of a staged file.
struct StagedFile {
    std::uint64_t id = 0;
    std::string name;
    std::uint64_t size = 0;

    bool operator==(const StagedFile&) const = default;
};

/// A staged file's content: pasted bytes, or the path of a dropped file read when it is sent.
using Content = std::variant<std::string, std::filesystem::path>;

struct StagedEntry {
    std::string name;
    std::uint64_t size = 0;
    Content content;
};

/// A file ready to send.
struct FileToSend {
    std::string name;
    std::string bytes;

    bool operator==(const FileToSend&) const = default;
};

/// Files staged by the open forms, by id. Ids start at 1 and are never reused while the
/// program runs: emptying the store keeps the counter. Guarded by the staged-files lock of the
/// application state; nothing here locks.
struct StagedFiles {
    std::uint64_t counter = 0;
    std::map<std::uint64_t, StagedEntry> entries;
};

template <class T>
using StageResult = qo_core::Result<T, std::string>;

/// Stages a file of `size` bytes; "{name} is larger than 100 MB" above the limit, which uses
/// up no id.
StageResult<StagedFile> stage_file(StagedFiles& store, std::string name, std::uint64_t size,
                                   Content content);
/// Stages pasted bytes under a cleaned name.
StageResult<StagedFile> stage_pasted_file(StagedFiles& store, std::string_view name,
                                          std::string bytes);
/// Stages a dropped path: none when it is no plain file (a folder is skipped silently), or
/// "{name}: {system text}" when its attributes can't be read.
std::optional<StageResult<StagedFile>> stage_dropped_file(StagedFiles& store,
                                                          const std::filesystem::path& path);
/// The files of `ids` in that order, read now; "A file is no longer attached, add it again"
/// for an id that is not staged, "{name}: {system text}" for a dropped file that can't be
/// read. Removes nothing.
StageResult<std::vector<FileToSend>> collect_staged_files(const StagedFiles& store,
                                                          const std::vector<std::uint64_t>& ids);
/// Removes the listed ids that are staged.
void staged_files_remove(StagedFiles& store, const std::vector<std::uint64_t>& ids);
/// Removes every file; the counter stays.
void staged_files_clear(StagedFiles& store);

/// What the drop handler stages: the files, and the texts of the paths that failed joined
/// with "; " (none when nothing failed).
struct Dropped {
    std::vector<StagedFile> files;
    std::optional<std::string> error;
};
Dropped stage_dropped_files(StagedFiles& store, const std::vector<std::filesystem::path>& paths);

/// Standard base64 with "=" padding, no white space, zero unused bits. Failures read
/// "Invalid symbol {byte}, offset {i}.", "Invalid input length: {n}",
/// "Invalid last symbol {byte}, offset {i}." or "Invalid padding".
StageResult<std::string> decode_base64(std::string_view text);

/// A file name safe to send and show: the last component of what the page gave, without
/// control characters, at most 255 bytes; "file" when nothing is left.
std::string clean_file_name(std::string_view name);

/// {"id","name","size"}
std::string staged_file_json(const StagedFile& file);
/// The `files-dropped` payload {"files":[…],"error":text or null}.
std::string dropped_json(const Dropped& dropped);

}  // namespace qo_tray_lib::staged
