// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

namespace qo_platform {

/// The user's display language.
class Locale {
public:
    virtual ~Locale() = default;

    /// The first preferred interface language as a language tag ("pl-PL"), or none.
    std::optional<std::string> preferred_language() const { return preferred_language_impl(); }

protected:
    virtual std::optional<std::string> preferred_language_impl() const = 0;
};

}  // namespace qo_platform
