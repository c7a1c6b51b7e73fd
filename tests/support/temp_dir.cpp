// SPDX-License-Identifier: MIT
#include "support/temp_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace qo_test {

// Gives a test a folder of its own that is removed with its object, and helpers that read, write,
// list and inspect files at any path. The helpers share no state with the folder object. Reading
// and listing answer a failure with an empty result and the mode lookup with -1, whereas failing
// to create a folder throws.
TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qo-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so `tmpl` holds the real path afterwards.
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make everything writable again so that tests of read-only folders clean up.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Granted before the iterator moves on, because the next increment is what opens a
        // subfolder.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    // The error code keeps the destructor from throwing; a failed removal is ignored.
    std::filesystem::remove_all(m_path, ec);
}

std::string read_file(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    // A bare file name has no parent, and there is no folder to create.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path fixture(std::string_view relative) {
    return std::filesystem::path(QO_FIXTURES_DIR) / relative;
}

std::set<std::string> names_in(const std::filesystem::path& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        out.insert(e.path().filename().string());
    return out;
}

int mode_of(const std::filesystem::path& path) {
    struct stat st {};
    // lstat looks at a symbolic link itself, not at its target. The mask drops the file type, so a
    // regular file's 0100600 becomes 0600.
    if (::lstat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

}  // namespace qo_test
