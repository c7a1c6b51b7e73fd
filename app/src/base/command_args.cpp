// SPDX-License-Identifier: MIT
#include "qo_tray_lib/base/command_args.h"

#include <fmt/format.h>

#include "qo_core/json/record.h"
#include "qo_core/json/time_values.h"

namespace qo_tray_lib::command_args {

namespace json = qo_core::json;
using qo_core::Err;

// Checks a command's JSON body once and then reads its arguments by key. `parse` must come first:
// it notes, for each top-level member, where its value lies in the kept body. `value_text` cuts
// that piece out again, and the typed readers hand a JSON reading function to `record`. The
// optional readers look at the piece first, so that a missing key and a `null` both give an empty
// optional. Failures carry JSON text, which is why `text` writes its message as an escaped JSON
// string.
Failure Failure::text(std::string_view message) {
    std::string out;
    json::append_escaped(out, message);
    return Failure{std::move(out)};
}

std::string to_json(const json::Value& v) {
    return json::to_compact(v);
}

CommandResult<CommandArgs> CommandArgs::parse(std::string_view command, std::string_view body) {
    CommandArgs args;
    args.m_command = std::string(command);
    args.m_body = std::string(body);
    auto refuse = [&](const json::Error& e) -> CommandResult<CommandArgs> {
        return Err{
            Failure::text(fmt::format("invalid args for command `{}`: {}", command, e.message))};
    };
    // The body is one JSON value and nothing else; an empty body carries no arguments.
    json::Reader r(args.m_body);
    switch (r.peek()) {
        // No members are noted, so later each key counts as absent: optional arguments come out
        // empty and required ones fail through `missing`.
        case json::Token::End:
            return args;
        case json::Token::Object: {
            if (auto st = r.begin_object(); !st.ok()) return refuse(st.error());
            std::string key;
            for (;;) {
                auto more = r.next_key(key);
                if (!more.ok()) return refuse(more.error());
                if (!*more) break;
                // A repeated key is refused instead of letting one value win: {"id":1,"id":2}
                // fails with "duplicate field `id`".
                if (args.m_members.contains(key)) {
                    return refuse(r.data_error(fmt::format("duplicate field `{}`", key)));
                }
                (void)r.peek();
                // The offset is taken after a peek so that the piece starts at the value itself;
                // `is_null` compares it with the bare word. In {"id":7} the value has offset 6 and
                // length 1.
                const std::size_t start = r.offset();
                if (auto st = r.skip_value(); !st.ok()) return refuse(st.error());
                // Offsets are kept and not views, because `args` is moved into the result: a short
                // string keeps its characters inside the object, and views of them would dangle.
                args.m_members.emplace(key, std::pair{start, r.offset() - start});
            }
            break;
        }
        // A `null` body is taken like an empty one: no members, and `m_bytes` stays false.
        case json::Token::Null:
            if (auto st = r.read_null(); !st.ok()) return refuse(st.error());
            break;
        default:
            // Not an object: the call carries a raw payload, which no command reads.
            if (auto st = r.skip_value(); !st.ok()) return refuse(st.error());
            // Only the wording in `missing` depends on this flag; there are no members to look up
            // in such a body.
            args.m_bytes = true;
            break;
    }
    if (auto st = r.finish(); !st.ok()) return refuse(st.error());
    return args;
}

// The view points into `m_body`, so it must not outlive this object. It is raw JSON: for
// {"text":"a"} it holds three characters, the quotes included.
std::optional<std::string_view> CommandArgs::value_text(std::string_view key) const {
    auto it = m_members.find(key);
    if (it == m_members.end()) return std::nullopt;
    return std::string_view(m_body).substr(it->second.first, it->second.second);
}

// A fresh reader at the start of the body looks at the payload again, so that the message can name
// the type it found.
Failure CommandArgs::unexpected_payload() const {
    json::Reader r(m_body);
    return Failure::text(fmt::format("invalid args for command `{}`: {}", m_command,
                                     r.invalid_type("null or a map").message));
}

// A payload that is no object cannot hold any key, so its message speaks of the payload and not of
// a forgotten argument.
Failure CommandArgs::missing(std::string_view key) const {
    if (m_bytes) {
        return invalid(key,
                       fmt::format("command {} expected a value for key {} but the IPC call used a "
                                   "bytes payload",
                                   m_command, key));
    }
    return invalid(key, fmt::format("command {} missing required key {}", m_command, key));
}

Failure CommandArgs::invalid(std::string_view key, std::string_view reason) const {
    return Failure::text(
        fmt::format("invalid args `{}` for command `{}`: {}", key, m_command, reason));
}

namespace {

// The bare word is JSON's null. A string that reads "null" still has its quotes in the raw text
// and does not match.
bool is_null(std::string_view text) {
    return text == "null";
}

}  // namespace

CommandResult<std::uint64_t> CommandArgs::id(std::string_view key) const {
    return record<std::uint64_t>(key, json::read_u64);
}

// Only a missing key or `null` gives an empty optional. Any other value goes through `id`, so a
// wrong type is a failure and is not taken for "no id".
CommandResult<std::optional<std::uint64_t>> CommandArgs::optional_id(std::string_view key) const {
    auto raw = value_text(key);
    if (!raw || is_null(*raw)) return std::optional<std::uint64_t>{};
    QO_TRY_ASSIGN(auto v, id(key));
    return std::optional<std::uint64_t>{v};
}

CommandResult<std::vector<std::uint64_t>> CommandArgs::ids(std::string_view key) const {
    return record<std::vector<std::uint64_t>>(key,
                                              [](json::Reader& r, std::vector<std::uint64_t>& out) {
                                                  return json::read_list(r, out, json::read_u64);
                                              });
}

CommandResult<bool> CommandArgs::boolean(std::string_view key) const {
    return record<bool>(key, json::read_bool);
}

// Keeps three answers apart: true, false and not given.
CommandResult<std::optional<bool>> CommandArgs::optional_boolean(std::string_view key) const {
    auto raw = value_text(key);
    if (!raw || is_null(*raw)) return std::optional<bool>{};
    QO_TRY_ASSIGN(auto v, boolean(key));
    return std::optional<bool>{v};
}

CommandResult<std::string> CommandArgs::text(std::string_view key) const {
    return record<std::string>(key, json::read_text);
}

CommandResult<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
    auto raw = value_text(key);
    if (!raw || is_null(*raw)) return std::optional<std::string>{};
    QO_TRY_ASSIGN(auto v, text(key));
    return std::optional<std::string>{std::move(v)};
}

CommandResult<qo_core::time_text::OffsetTime> CommandArgs::date_time(std::string_view key) const {
    return record<qo_core::time_text::OffsetTime>(key, qo_core::time_text::read_offset_time);
}

// Reads an object whose values must all be strings; one value of another type fails the whole map.
CommandResult<std::map<std::string, std::string>> CommandArgs::text_map(
    std::string_view key) const {
    return record<std::map<std::string, std::string>>(
        key, [](json::Reader& r, std::map<std::string, std::string>& out) -> json::Status {
            QO_TRY(r.begin_object());
            std::string k;
            for (;;) {
                QO_TRY_ASSIGN(bool more, r.next_key(k));
                if (!more) break;
                std::string v;
                QO_TRY(json::read_text(r, v));
                // Assignment lets a later value replace an earlier one under the same key, unlike
                // the top level, where `parse` refuses the repeat.
                out[k] = std::move(v);
            }
            return {};
        });
}

}  // namespace qo_tray_lib::command_args
