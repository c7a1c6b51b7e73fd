// SPDX-License-Identifier: MIT
#include "qo_tray_lib/state/ui_state.h"

namespace qo_tray_lib::ui_state {

namespace fs = std::filesystem;
namespace json = qo_core::json;
namespace store = qo_core::store;

namespace {

// What the page keeps between runs: open screens, filters and unsent form texts.
constexpr std::uint64_t ui_state_max_bytes = 4'000'000;

}  // namespace

// Any failure, be it a missing, oversized or broken file or a top level that is not an object,
// gives an empty object and no error.
UiState load_ui_state_file(const fs::path& shared_dir) {
    auto bytes = store::read_file_bytes(shared_dir / "ui-tray.json", ui_state_max_bytes);
    if (!bytes.ok() || !bytes.value()) return UiState::object();
    json::Reader r(**bytes);
    if (r.peek() != json::Token::Object) return UiState::object();
    auto value = r.read_value();
    // finish refuses text left after the value, so a file with a tail counts as broken.
    if (!value.ok() || !r.finish().ok()) return UiState::object();
    return std::move(value).value();
}

store::FsStatus save_ui_state_file(const fs::path& shared_dir, const UiState& state) {
    QO_TRY(store::create_private_folders(shared_dir));
    json::Writer w;
    // A state that is not an object is saved as an empty one, since loading accepts nothing else.
    w.value(state.is_object() ? state : UiState::object());
    const std::string text = w.take();
    QO_TRY(store::check_record_size(shared_dir / "ui-tray.json", text.size(), ui_state_max_bytes));
    return store::store_commit(shared_dir / "ui-tray.json", text);
}

}  // namespace qo_tray_lib::ui_state
