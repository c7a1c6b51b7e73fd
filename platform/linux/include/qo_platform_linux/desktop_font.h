// SPDX-License-Identifier: MIT
// The desktop's interface font, named to the page so that its text is set in it directly.
#pragma once

#include <string>
#include <string_view>

namespace qo_platform_linux {

/// The family of the desktop's own interface font: GTK's font setting, matched by fontconfig to
/// the installed family it stands for (the alias "Sans" to "DejaVu Sans", say). Empty without a
/// setting or a match. Call on the GTK thread, after GTK has started.
std::string desktop_font_family();

/// A style sheet that gives `family` to the page as its `--desktop-font`; empty for an empty
/// family or one that a CSS string would not hold as it stands.
std::string desktop_font_style(std::string_view family);

}  // namespace qo_platform_linux
