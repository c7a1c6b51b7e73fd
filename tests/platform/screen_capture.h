// SPDX-License-Identifier: MIT
// Screenshots of the virtual display and what is drawn on its black background.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qo_test {

/// The screen as 0xRRGGBB pixels, read from the window dump of the root window.
struct Screen {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> px;
};

// xwd writes the dump to its standard output, read whole from the pipe here. The bytes go to
// `keep` before the pixel format is checked, so a dump refused for its format can still be looked
// at.
inline std::optional<Screen> screenshot(const std::string& display,
                                        const std::filesystem::path& keep) {
    std::string cmd = "xwd -root -silent -display " + display;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return std::nullopt;
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) data.append(buf, n);
    // The fixed header is 25 fields of 4 bytes, so the fields read below lie inside the data.
    if (pclose(p) != 0 || data.size() < 100) return std::nullopt;
    std::ofstream(keep, std::ios::binary) << data;
    auto be = [&](size_t field) {
        auto* b = reinterpret_cast<const unsigned char*>(data.data()) + field * 4;
        return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 |
               b[3];
    };
    std::uint32_t header = be(0), width = be(4), height = be(5), byte_order = be(7), bpp = be(11),
                  bpl = be(12), ncolors = be(19);
    // Depth 24 comes as 3 or 4 bytes a pixel, each line padded to `bpl` bytes.
    std::uint32_t step = bpp / 8;
    if ((bpp != 24 && bpp != 32) || bpl < width * step) return std::nullopt;
    // The header size takes in the window's name after the fixed fields; the colour map follows at
    // 12 bytes an entry, then the pixels.
    size_t off = header + size_t(ncolors) * 12;
    if (data.size() < off + size_t(bpl) * height) return std::nullopt;
    Screen s{width, height, {}};
    s.px.reserve(size_t(width) * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            auto* b = reinterpret_cast<const unsigned char*>(data.data()) + off + size_t(y) * bpl +
                      size_t(x) * step;
            std::uint32_t v = 0;
            // A 4-byte pixel with its most significant byte first begins with the unused byte, so
            // red is b[1]; at 3 bytes it is b[0].
            if (byte_order == 0)  // least significant byte first
                v = b[0] | b[1] << 8 | b[2] << 16;
            else
                v = step == 4 ? (b[1] << 16 | b[2] << 8 | b[3]) : (b[0] << 16 | b[1] << 8 | b[2]);
            s.px.push_back(v & 0xffffff);
        }
    return s;
}

struct Drawn {
    std::size_t covered = 0;  ///< pixels that are not the black background
    std::size_t colours = 0;
    // With nothing drawn these keep their start values and right - left wraps round to 1, so
    // `covered` tells an empty screen.
    std::uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
};

inline Drawn measure(const Screen& s) {
    Drawn d;
    std::set<std::uint32_t> colours;
    for (std::uint32_t y = 0; y < s.height; ++y)
        for (std::uint32_t x = 0; x < s.width; ++x) {
            auto v = s.px[size_t(y) * s.width + x];
            if (v == 0) continue;
            ++d.covered;
            // Bounds the set on a screen of many shades: 1000 means 1000 or more.
            if (colours.size() < 1000) colours.insert(v);
            d.left = std::min(d.left, x);
            d.top = std::min(d.top, y);
            // One past the last pixel: columns 10 to 12 give left 10 and right 13, a width of 3.
            d.right = std::max(d.right, x + 1);
            d.bottom = std::max(d.bottom, y + 1);
        }
    d.colours = colours.size();
    return d;
}

}  // namespace qo_test
