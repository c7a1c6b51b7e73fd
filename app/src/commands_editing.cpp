// SPDX-License-Identifier: MIT
#include "qo_tray_lib/command_table.h"

#include <mutex>

#include "qo_tray_lib/staged_files.h"

namespace qo_tray_lib::commands {

namespace {

Outcome add_pasted_file(CommandContext& ctx, const CommandArgs& args) {
    QO_TRY_ASSIGN(std::string name, args.text("name"));
    QO_TRY_ASSIGN(std::string data, args.text("data"));
    auto& state = *ctx.app.state();
    // A text whose bytes can't fit under the limit is refused before it is decoded.
    if (data.size() / 4 * 3 > staged::size_limit + 3) {
        // Four base64 characters carry three bytes, so 400 characters stand for at most 300.
        // Padding can make the real size up to two bytes smaller, and the slack of 3 keeps a file
        // that just fits from being refused.
        return Outcome(qo_core::Err{Failure::text(
            fmt::format("{} is larger than 100 MB", staged::clean_file_name(name)))});
    }
    auto bytes = staged::decode_base64(data);
    if (!bytes.ok()) return Outcome(qo_core::Err{Failure::text(bytes.error())});
    // The encoded text is released before staging; clear alone would keep its memory.
    data.clear();
    data.shrink_to_fit();
    staged::StageResult<staged::StagedFile> file = [&] {
        // Decoding is done before the lock, which covers only the change to the staged files.
        std::lock_guard lock(state.staged_mutex);
        return staged::stage_pasted_file(state.staged, name, std::move(bytes).value());
    }();
    if (!file.ok()) return Outcome(qo_core::Err{Failure::text(file.error())});
    return staged::staged_file_json(file.value());
}

}  // namespace

std::vector<CommandSpec> editing_commands() {
    return {
        {"add_pasted_file", Mode::Async, add_pasted_file},
    };
}

}  // namespace qo_tray_lib::commands
