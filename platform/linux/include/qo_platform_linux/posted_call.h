// SPDX-License-Identifier: MIT
// The page's command call as it arrives through the command channel; plain C++.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qo_platform_linux {

/// One call: the command's name and the JSON text of its arguments.
struct PostedCall {
    std::string name;
    std::string args;
};

/// Splits the text the page posts, `{"cmd": name, "args": value}`: the name must be a string
/// and each of the two keys may occur once. The arguments are handed on exactly as the page
/// wrote them, for the command to read strictly; missing or null arguments are "{}". None when
/// the text is not such an object.
std::optional<PostedCall> split_posted_call(std::string_view text);

}  // namespace qo_platform_linux
