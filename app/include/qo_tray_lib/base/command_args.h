// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/base/result.h"
#include "qo_core/base/time_text.h"
#include "qo_core/json/json.h"

namespace qo_tray_lib::command_args {

/// A command's failure as it goes to the page: one JSON value (mostly a JSON string).
struct Failure {
    std::string json;
    /// The call is left unanswered (the process is ending).
    bool no_answer = false;

    /// A failure text as a JSON string.
    static Failure text(std::string_view message);
    static Failure unanswered() { return Failure{{}, true}; }
};

template <class T>
using CommandResult = qo_core::Result<T, Failure>;
/// A command's answer: the JSON text of its result ("null" when it has none) or its failure.
using Outcome = CommandResult<std::string>;

/// The arguments of one call: a JSON object whose member values are read on demand by key.
/// Every failed read gives "invalid args `{key}` for command `{name}`: {reason}".
class CommandArgs {
public:
    /// Splits the object into its members. The body is one JSON value and nothing else, each
    /// key at most once; an empty body or null has no members, and another value is a raw
    /// payload, for which every required key reads as missing.
    static CommandResult<CommandArgs> parse(std::string_view command, std::string_view body);

    std::string_view command() const { return m_command; }
    /// Whether the body was a raw payload instead of an object or null.
    bool raw_payload() const { return m_bytes; }

    CommandResult<std::uint64_t> id(std::string_view key) const;
    CommandResult<std::optional<std::uint64_t>> optional_id(std::string_view key) const;
    CommandResult<std::vector<std::uint64_t>> ids(std::string_view key) const;
    CommandResult<bool> boolean(std::string_view key) const;
    CommandResult<std::optional<bool>> optional_boolean(std::string_view key) const;
    CommandResult<std::string> text(std::string_view key) const;
    CommandResult<std::optional<std::string>> optional_text(std::string_view key) const;
    CommandResult<qo_core::time_text::OffsetTime> date_time(std::string_view key) const;
    /// A map of keys to texts (the page's own store).
    CommandResult<std::map<std::string, std::string>> text_map(std::string_view key) const;

    /// Reads a record with its own reader: `read(Reader&, T&)`, the whole value and nothing else.
    template <class T, class Read>
    CommandResult<T> record(std::string_view key, Read&& read) const {
        auto raw = value_text(key);
        if (!raw) return qo_core::Err{missing(key)};
        qo_core::json::Reader r(*raw);
        T value{};
        if (auto st = read(r, value); !st.ok())
            return qo_core::Err{invalid(key, st.error().message)};
        return value;
    }

    /// The raw JSON text of a member, or none when the key is missing.
    std::optional<std::string_view> value_text(std::string_view key) const;
    /// The failure for a raw payload sent to a command that takes no arguments.
    Failure unexpected_payload() const;
    /// The failure for a missing required key.
    Failure missing(std::string_view key) const;
    /// The failure for a value its type refuses.
    Failure invalid(std::string_view key, std::string_view reason) const;

private:
    std::string m_command;
    std::string m_body;
    // Member key → (offset, length) of its value in m_body.
    std::map<std::string, std::pair<std::size_t, std::size_t>, std::less<>> m_members;
    bool m_bytes = false;
};

/// Writes a JSON value as compact text.
std::string to_json(const qo_core::json::Value& v);

}  // namespace qo_tray_lib::command_args
