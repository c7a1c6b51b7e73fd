// SPDX-License-Identifier: MIT
#include <cstdlib>
#include <string_view>

#include "qo_platform_linux/linux_platform.h"

namespace qo_platform_linux {

// Turns the locale variables into a language tag: the first entry of LANGUAGE comes first, then
// LC_ALL, LC_MESSAGES and LANG, each used only when those before it gave nothing. EnvLocale passes
// in the process environment at each call, so nothing is cached.
std::optional<std::string> language_tag_from_env(const char* language, const char* lc_all,
                                                 const char* lc_messages, const char* lang) {
    std::string_view first;
    // LANGUAGE is a priority list, used only when a locale is set at all (as gettext does).
    bool locale_set = (lc_all && *lc_all) || (lc_messages && *lc_messages) || (lang && *lang);
    if (language && *language && locale_set) {
        first = language;
        // "de_AT:de:en" gives "de_AT". A list that starts with a colon gives an empty entry, and
        // the loop below then looks at the other variables.
        first = first.substr(0, first.find(':'));
    }
    for (const char* v : {lc_all, lc_messages, lang}) {
        if (!first.empty()) break;
        if (v && *v) first = v;
    }
    // The cut comes before the test for "C", so "C.UTF-8" also yields no tag. "pt_BR.UTF-8"
    // becomes "pt_BR" and then "pt-BR".
    auto cut = first.find_first_of(".@");
    if (cut != std::string_view::npos) first = first.substr(0, cut);
    if (first.empty() || first == "C" || first == "POSIX") return std::nullopt;
    std::string tag(first);
    for (char& c : tag)
        if (c == '_') c = '-';
    return tag;
}

namespace {

class EnvLocale : public qo_platform::Locale {
protected:
    std::optional<std::string> preferred_language_impl() const override {
        return language_tag_from_env(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                     std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    }
};

}  // namespace

std::unique_ptr<qo_platform::Locale> make_env_locale() {
    return std::make_unique<EnvLocale>();
}

}  // namespace qo_platform_linux
