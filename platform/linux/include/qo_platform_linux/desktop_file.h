// SPDX-License-Identifier: MIT
// Writing desktop-entry files; included only inside platform/linux.
#pragma once

#include <filesystem>
#include <string>

#include "qo_platform/status.h"

namespace qo_platform_linux {

/// A desktop-entry Exec value: the path quoted, the characters the format reserves escaped.
std::string desktop_exec_quoted(const std::filesystem::path& exe);
/// A value on one line: line breaks become blanks.
std::string desktop_single_line(const std::string& s);
/// Writes the file through a temporary file in its folder and a rename; creates the folder.
qo_platform::Status write_file_replacing(const std::filesystem::path& target,
                                         const std::string& bytes);

}  // namespace qo_platform_linux
