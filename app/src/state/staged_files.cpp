// SPDX-License-Identifier: MIT
#include "qo_tray_lib/state/staged_files.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "qo_core/json/json.h"

namespace qo_tray_lib::staged {

using qo_core::Err;

namespace {

// Keeps files waiting to be sent, under ids, and hands over their bytes on request. Pasted and
// dropped files both end in stage_file, which holds the size limit and draws the id from the
// store's counter. Pasted content is stored as bytes, a dropped file only as its path, so its
// content is read when collect_staged_files runs. Collecting does not change the store; entries go
// through staged_files_remove or staged_files_clear. The JSON functions turn staging results into
// text.
constexpr std::string_view k_gone = "A file is no longer attached, add it again";
// Counted in bytes, not letters: 200 two-byte letters are 400 bytes and get cut.
constexpr std::size_t k_name_bytes = 255;

std::string too_large(std::string_view name) {
    return fmt::format("{} is larger than 100 MB", name);
}

/// The system's text of an error, without the library's prefix.
std::string system_text(const std::error_code& ec) {
    return ec.message();
}

/// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string valid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte give the length: 0xC3 starts two bytes. A stray
        // continuation byte such as 0x80 matches no case and gets 0, which marks it invalid.
        std::size_t n = c < 0x80           ? 1
                        : (c >> 5) == 0x6  ? 2
                        : (c >> 4) == 0xE  ? 3
                        : (c >> 3) == 0x1E ? 4
                                           : 0;
        bool ok = n > 0 && i + n <= s.size();
        char32_t cp = 0;
        if (ok) {
            // The mask drops the length bits: for n = 2 it is 0x1F, so 0xC3 0xA9 gives 3, then 3
            // << 6 | 0x29 = 0xE9.
            cp = n == 1 ? c : c & (0x7F >> n);
            for (std::size_t k = 1; k < n && ok; ++k) {
                auto b = static_cast<unsigned char>(s[i + k]);
                ok = (b & 0xC0) == 0x80;
                cp = (cp << 6) | (b & 0x3F);
            }
            // Overlong forms, surrogates and values past U+10FFFF are not valid.
            static constexpr std::array<char32_t, 5> k_min{0, 0, 0x80, 0x800, 0x10000};
            // k_min is indexed by length: 0xC0 0xAF decodes to 0x2F, below the 0x80 that two bytes
            // must reach, and is refused.
            ok = ok && cp >= k_min[n] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a valid character right after a broken one survives:
            // 0xE2 0x82 'A' becomes two replacement characters and 'A'.
            ++i;
        }
    }
    return out;
}

// Gives 0 to 63, or -1 for any other byte, '=' included; decode_base64 relies on the negative
// value to find bad symbols.
int symbol_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

// A file of exactly size_limit is accepted. A refused file uses up no id, and removing or clearing
// entries leaves the counter alone, so an old id does not come to mean a newer file.
StageResult<StagedFile> stage_file(StagedFiles& store, std::string name, std::uint64_t size,
                                   Content content) {
    if (size > size_limit) return Err{too_large(name)};
    const std::uint64_t id = ++store.counter;
    // The name is copied here because the result below still needs it.
    store.entries[id] = StagedEntry{name, size, std::move(content)};
    return StagedFile{id, std::move(name), size};
}

StageResult<StagedFile> stage_pasted_file(StagedFiles& store, std::string_view name,
                                          std::string bytes) {
    // Taken before the call, since bytes is moved from among the same arguments.
    const std::uint64_t size = bytes.size();
    return stage_file(store, clean_file_name(name), size, std::move(bytes));
}

// Has three outcomes: no value for something that is not a regular file, such as a folder, an
// error when the system cannot tell its state or size, or the staged file.
std::optional<StageResult<StagedFile>> stage_dropped_file(StagedFiles& store,
                                                          const std::filesystem::path& path) {
    std::string name = clean_file_name(valid_utf8(path.filename().string()));
    // clean_file_name turns an empty name into "file"; a path with no last component goes back to
    // an empty one.
    if (!path.has_filename()) name.clear();
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) return StageResult<StagedFile>(Err{fmt::format("{}: {}", name, system_text(ec))});
    if (!std::filesystem::is_regular_file(status)) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return StageResult<StagedFile>(Err{fmt::format("{}: {}", name, system_text(ec))});
    return stage_file(store, std::move(name), size, path);
}

// All or nothing: files come back in the order of ids, and the first failure drops those already
// gathered. An id given twice yields its file twice.
StageResult<std::vector<FileToSend>> collect_staged_files(const StagedFiles& store,
                                                          const std::vector<std::uint64_t>& ids) {
    std::vector<FileToSend> out;
    out.reserve(ids.size());
    for (std::uint64_t id : ids) {
        auto it = store.entries.find(id);
        if (it == store.entries.end()) return Err{std::string(k_gone)};
        const StagedEntry& entry = it->second;
        if (const auto* bytes = std::get_if<std::string>(&entry.content)) {
            // Copied, not moved, so the same ids can be collected again.
            out.push_back({entry.name, *bytes});
            continue;
        }
        const auto& path = std::get<std::filesystem::path>(entry.content);
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        if (ec) return Err{fmt::format("{}: {}", entry.name, system_text(ec))};
        // A dropped file may have grown since it was staged; the limit still holds.
        if (size > size_limit) return Err{too_large(entry.name)};
        std::ifstream in(path, std::ios::binary);
        std::string bytes(static_cast<std::size_t>(size), '\0');
        // Asks for exactly the measured size. A file that shrank in between makes the read fail
        // instead of being sent with zero bytes at its end.
        if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
            // A read that ends early need not set errno, and 0 would give the text of a success.
            const int err = errno ? errno : EIO;
            return Err{fmt::format("{}: {}", entry.name, std::generic_category().message(err))};
        }
        out.push_back({entry.name, std::move(bytes)});
    }
    return out;
}

// Ids that are not in the store are ignored.
void staged_files_remove(StagedFiles& store, const std::vector<std::uint64_t>& ids) {
    for (std::uint64_t id : ids) store.entries.erase(id);
}

void staged_files_clear(StagedFiles& store) {
    store.entries.clear();
}

// A failing path does not stop the others: its text joins the error, parted by "; ", while the
// good files are still returned. Paths without a result are skipped silently.
Dropped stage_dropped_files(StagedFiles& store, const std::vector<std::filesystem::path>& paths) {
    Dropped out;
    std::vector<std::string> errors;
    for (const auto& path : paths) {
        auto staged = stage_dropped_file(store, path);
        if (!staged) continue;
        if (staged->ok()) {
            out.files.push_back(std::move(staged->value()));
        } else {
            errors.push_back(std::move(staged->error()));
        }
    }
    if (!errors.empty()) out.error = fmt::format("{}", fmt::join(errors, "; "));
    return out;
}

// Checks everything before decoding, in this order: symbols, length, padding, leftover bits. The
// order decides which message a text with several faults gets.
StageResult<std::string> decode_base64(std::string_view text) {
    const std::size_t len = text.size();
    std::size_t data = len;  // the symbols before the trailing padding
    while (data > 0 && text[data - 1] == '=') --data;
    for (std::size_t i = 0; i < data; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (symbol_value(c) < 0) return Err{fmt::format("Invalid symbol {}, offset {}.", c, i)};
    }
    const std::size_t rest = data % 4;
    // A single leftover symbol holds 6 bits, too few for a byte.
    if (rest == 1) return Err{fmt::format("Invalid input length: {}", data)};
    const std::size_t padding = len - data;
    // Two leftover symbols need two '=', three need one, a whole group none: "QQ==" passes, "QQ="
    // does not.
    if (len % 4 != 0 || padding != (4 - rest) % 4) {
        // Padding after a whole group, or padding that does not fill the last group.
        if (rest == 0 && padding > 0)
            return Err{fmt::format("Invalid symbol 61, offset {}.", data)};
        return Err{std::string("Invalid padding")};
    }
    if (rest != 0) {
        const auto last = static_cast<unsigned char>(text[data - 1]);
        // Two symbols hold 12 bits, of which 8 are used and 4 must be zero; three hold 18 and
        // leave 2. "QQ==" ends in 16 and passes, "QR==" ends in 17 and is refused.
        const int unused = rest == 2 ? 0x0F : 0x03;
        if (symbol_value(last) & unused) {
            return Err{fmt::format("Invalid last symbol {}, offset {}.", last, data - 1)};
        }
    }
    std::string out;
    out.reserve(data / 4 * 3 + 2);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < data; ++i) {
        // Old bits may shift out at the top, as at most 6 are still pending. "QU" gives 16 << 6 |
        // 20 = 1044, and 1044 >> 4 = 65, the letter A.
        acc = (acc << 6) |
              static_cast<std::uint32_t>(symbol_value(static_cast<unsigned char>(text[i])));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

std::string clean_file_name(std::string_view name) {
    // Only the last component: a name never names a folder.
    const std::size_t cut = name.find_last_of("/\\");
    if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
    // Repaired before the filter below, which expects 0xC2 to be followed by its continuation
    // byte.
    std::string text = valid_utf8(name);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) continue;
        // C1 controls, written as U+0080..U+009F (0xC2 0x80..0x9F).
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto d = static_cast<unsigned char>(text[i + 1]);
            if (d >= 0x80 && d <= 0x9F) {
                ++i;
                continue;
            }
        }
        out.push_back(static_cast<char>(c));
    }
    // Tested after the filter, because dropping control characters can leave just the dots.
    if (out == "." || out == "..") out.clear();
    if (out.size() > k_name_bytes) {
        // Moves back while the first dropped byte is a continuation byte: a two-byte letter at 254
        // and 255 goes as a whole, leaving 254 bytes.
        std::size_t end = k_name_bytes;
        while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
        out.resize(end);
    }
    return out.empty() ? std::string("file") : out;
}

std::string staged_file_json(const StagedFile& file) {
    qo_core::json::Writer w;
    w.begin_object();
    w.key("id");
    w.u64(file.id);
    w.key("name");
    w.string(file.name);
    w.key("size");
    w.u64(file.size);
    w.end_object();
    return w.take();
}

// Joins the finished object texts by hand; error is null when no path failed.
std::string dropped_json(const Dropped& dropped) {
    std::string out = R"({"files":[)";
    for (std::size_t i = 0; i < dropped.files.size(); ++i) {
        if (i) out += ",";
        out += staged_file_json(dropped.files[i]);
    }
    out += R"(],"error":)";
    if (dropped.error) {
        qo_core::json::append_escaped(out, *dropped.error);
    } else {
        out += "null";
    }
    out += "}";
    return out;
}

}  // namespace qo_tray_lib::staged
