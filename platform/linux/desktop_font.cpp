// SPDX-License-Identifier: MIT
#include "qo_platform_linux/desktop_font.h"

#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>

namespace qo_platform_linux {

// Turns GTK's font setting into an installed family and wraps a family in a style sheet for the
// page. Pango strips size and style from the setting, and fontconfig then matches the first family
// left. Each step that yields nothing ends in an empty string, which `desktop_font_style` in turn
// answers with an empty sheet.
std::string desktop_font_family() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return {};
    gchar* name = nullptr;
    g_object_get(settings, "gtk-font-name", &name, nullptr);
    if (!name) return {};
    std::unique_ptr<PangoFontDescription, decltype(&pango_font_description_free)> desc(
        pango_font_description_from_string(name), pango_font_description_free);
    g_free(name);
    const char* families = desc ? pango_font_description_get_family(desc.get()) : nullptr;
    if (!families || !*families) return {};
    // The first of the setting's families is the one the desktop asks for.
    const std::string_view list(families);
    // "Inter,Sans" gives "Inter"; without a comma `find` gives npos and the whole list is taken.
    const std::string first(list.substr(0, list.find(',')));
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(),
                                                                    FcPatternDestroy);
    if (!pattern) return {};
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(first.c_str()));
    // Both substitutions must come before the match: they apply the configured aliases and fill in
    // the defaults that matching relies on.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> match(
        FcFontMatch(nullptr, pattern.get(), &result), FcPatternDestroy);
    FcChar8* found = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &found) != FcResultMatch || !found)
        return {};
    // The text belongs to `match`, so it is copied into the result before the pattern is freed.
    return reinterpret_cast<const char*>(found);
}

std::string desktop_font_style(std::string_view family) {
    const bool plain = !family.empty() && std::none_of(family.begin(), family.end(), [](char c) {
        // As a signed char, a UTF-8 byte above 0x7f would be negative and count as a control
        // character.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f || c == '"' || c == '\\';
    });
    if (!plain) return {};
    return ":root { --desktop-font: \"" + std::string(family) + "\"; }";
}

}  // namespace qo_platform_linux
