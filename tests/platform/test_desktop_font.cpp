// SPDX-License-Identifier: MIT
// test-label: unit
#include <gtest/gtest.h>

#include "qo_platform_linux/desktop_font.h"

namespace {

using qo_platform_linux::desktop_font_style;

// Spaces and letters beyond ASCII need no escape inside the quotes, so they go through unchanged.
TEST(DesktopFont, NamesAFamilyTheStyleSheetHoldsAsItStands) {
    EXPECT_EQ(desktop_font_style("DejaVu Sans"), ":root { --desktop-font: \"DejaVu Sans\"; }");
    EXPECT_EQ(desktop_font_style("Noto Sans CJK JP"),
              ":root { --desktop-font: \"Noto Sans CJK JP\"; }");
    EXPECT_EQ(desktop_font_style("Zażółć Sans"), ":root { --desktop-font: \"Zażółć Sans\"; }");
}

TEST(DesktopFont, NamesNoFamilyThatWouldEndOrBendTheText) {
    // A quote would close the CSS string, a backslash start an escape, a line break cut the string
    // short. Such names, and those with other control characters, give an empty style, not an
    // escaped name.
    for (const char* family : {"", "Evil\"; } body { display: none", "Back\\slash", "Two\nLines",
                               "Tab\tName", "Del\x7f"})
        EXPECT_EQ(desktop_font_style(family), "") << family;
}

TEST(DesktopFont, WithoutGtkNamesNone) {
    // GTK has not started in this test: there is no setting to read.
    EXPECT_EQ(qo_platform_linux::desktop_font_family(), "");
}

}  // namespace
