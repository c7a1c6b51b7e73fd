// SPDX-License-Identifier: MIT
#include "qo_tray_lib/ui_state.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace qo_tray_lib::ui_state {

namespace fs = std::filesystem;
namespace json = qo_core::json;
namespace store = qo_core::store;

namespace {

// What the page keeps between runs: open screens, filters and unsent form texts.
constexpr std::uint64_t ui_state_max_bytes = 4'000'000;

}  // namespace

// Anything unusable gives an empty object instead of an error: a missing or unreadable file, bad
// JSON, a top level that isn't an object, or extra text after the value.
UiState load_ui_state_file(const fs::path& shared_dir) {
    auto bytes = store::read_file_bytes(shared_dir / "ui-tray.json", ui_state_max_bytes);
    if (!bytes.ok() || !bytes.value()) return UiState::object();
    json::Reader r(**bytes);
    if (r.peek() != json::Token::Object) return UiState::object();
    auto value = r.read_value();
    if (!value.ok() || !r.finish().ok()) return UiState::object();
    return std::move(value).value();
}

// Writes a temporary file in the same folder and then renames it over the target, so a failed
// write leaves the previous state untouched.
store::FsStatus save_ui_state_file(const fs::path& shared_dir, const UiState& state) {
    std::error_code ec;
    fs::create_directories(shared_dir, ec);
    if (ec) return qo_core::Err{store::fs_error_from_errno(ec.value(), shared_dir, "creating folder")};
    const fs::path target = shared_dir / "ui-tray.json";
    const fs::path tmp = shared_dir / "ui-tray.json.tmp";
    json::Writer w;
    // A value that isn't an object is saved as an empty one, since the loader accepts nothing
    // else.
    w.value(state.is_object() ? state : UiState::object());
    // The fixed temporary name is kept even when the write fails; the next save overwrites it.
    auto bytes = w.take();
    auto written = [&]() -> store::FsStatus {
        auto fd = ::fopen(tmp.c_str(), "wb");
        if (fd == nullptr) return qo_core::Err{store::fs_error_from_errno(errno, tmp, "creating")};
        bool ok = std::fwrite(bytes.data(), 1, bytes.size(), fd) == bytes.size();
        // Kept before fclose, which may change errno.
        int err = errno;
        // Buffered bytes may reach the disk only at closing, so a failed close counts as a failed
        // write. An earlier write error keeps its own code.
        if (std::fclose(fd) != 0 && ok) {
            ok = false;
            err = errno;
        }
        if (!ok) return qo_core::Err{store::fs_error_from_errno(err, tmp, "writing")};
        return {};
    }();
    QO_TRY(written);
    return store::replace_rename(tmp, target);
}

}  // namespace qo_tray_lib::ui_state
