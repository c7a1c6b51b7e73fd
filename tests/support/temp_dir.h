// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace qo_test {

/// A fresh folder under the system temporary folder, removed with its content on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

/// Reads a whole file; empty when it can't be read.
std::string read_file(const std::filesystem::path& path);
/// Writes a whole file, creating missing parent folders.
void write_file(const std::filesystem::path& path, std::string_view bytes);
/// The permission bits of a file or folder (not following a link); -1 when it is missing.
int mode_of(const std::filesystem::path& path);
/// The names in a folder (empty when it can't be listed).
std::set<std::string> names_in(const std::filesystem::path& folder);
/// The path of a fixture under tests/fixtures.
std::filesystem::path fixture(std::string_view relative);

}  // namespace qo_test
