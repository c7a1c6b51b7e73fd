// SPDX-License-Identifier: MIT
#include "qo_core/redmine/attachments.h"

#include <fmt/format.h>
#include <sodium.h>

#include <array>
#include <system_error>

#include "detail/log.h"
#include "detail/unicode_text.h"
#include "qo_core/redmine/qo_client.h"
#include "qo_core/store/store.h"
#include "qo_core/text/sanitize.h"

namespace qo_core::attachments {

namespace {

// Handles attachments by name and by content. References of the form attachment:"name" in HTML are
// replaced by links or image tags, using a name lookup that ignores case and treats the different
// kinds of white space as one. Pictures are kept in a cache folder and come back as data URLs;
// writer and reader meet only through picture_cache_path. The remaining functions decide whether
// an extension may be opened and turn a received name into one that can be used on disk.
constexpr std::string_view k_marker = "attachment:\"";

// UTF-8 continuation bytes have the form 10xxxxxx, that is 0x80 to 0xBF.
bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// `from` must not be empty, since the search would then never move on. Text that has been put in
// is not searched again.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t hit = s.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(s, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
    }
    // Every hit moves `pos` past zero, so zero means nothing was found and the string can stay as
    // it is.
    if (pos == 0) return;
    out.append(s, pos);
    s = std::move(out);
}

std::string unescape_reference(std::string_view name) {
    std::string s = decode_html_entities(name);
    replace_all(s, "&lt;", "<");
    replace_all(s, "&gt;", ">");
    replace_all(s, "&quot;", "\"");
    replace_all(s, "&#39;", "'");
    // The ampersand comes last so that only one level is undone: "&amp;lt;" becomes "&lt;". Done
    // first, it would end up as "<".
    replace_all(s, "&amp;", "&");
    return s;
}

// The form in which names are compared. Both sides have to pass through it, or a no-break space or
// a capital letter would prevent a match.
std::string match_key(std::string_view name) {
    return detail::to_lower(decode_html_entities(name));
}

// A numeric character reference body ("#160", "#xA0", "#+160") whose value is white space.
bool numeric_white_space(std::string_view name) {
    if (name.size() < 2 || name[0] != '#') return false;
    std::size_t i = 1;
    int base = 10;
    if (name[i] == 'x' || name[i] == 'X') {
        base = 16;
        ++i;
    }
    if (i < name.size() && name[i] == '+') ++i;
    // Catches "#x" and "#+", which have a prefix but no digits.
    if (i == name.size()) return false;
    std::uint64_t value = 0;
    for (; i < name.size(); ++i) {
        char c = name[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0) return false;
        // For "#xA0" the digits 10 and 0 give 10 * 16 + 0 = 160, the no-break space.
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        // Tested after every digit, so the value stays below 2^32 before the next multiplication
        // and cannot overflow 64 bits however long the input is.
        if (value > 0xFFFF'FFFFull) return false;
    }
    // Values above the Unicode range and surrogates are not characters.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    return detail::is_white_space(static_cast<char32_t>(value));
}

// Takes the part between '&' and ';'. The names are case-sensitive, so "NBSP" is not recognised.
bool white_space_reference(std::string_view name) {
    return name == "nbsp" || name == "ensp" || name == "emsp" || name == "thinsp" ||
           numeric_white_space(name);
}

enum class Rewrite { Links, Images };

// Copies the text between references unchanged and replaces each reference as a whole, marker and
// quotes included. If no attachment matches, or it lacks the needed URL, only the escaped name
// remains.
std::string rewrite_refs(std::string_view html, const std::vector<Attachment>& list, Rewrite how) {
    std::string out;
    out.reserve(html.size());
    std::size_t pos = 0;
    for (;;) {
        std::size_t start = html.find(k_marker, pos);
        if (start == std::string_view::npos) break;
        std::size_t name_start = start + k_marker.size();
        std::size_t close = html.find('"', name_start);
        // A reference with no closing quote ends the loop, and the tail is copied as it stands.
        if (close == std::string_view::npos) break;
        out.append(html.substr(pos, start - pos));
        // The name is unescaped for the lookup and escaped again on output. Without this step "a
        // &amp; b.png" would not match "a & b.png" and would be escaped twice.
        std::string name = unescape_reference(html.substr(name_start, close - name_start));
        const Attachment* found = find_attachment_by_name(name, list);
        if (how == Rewrite::Links && found && found->content_url) {
            out += fmt::format("<a href=\"{}\">{}</a>", sanitize::escape_html(*found->content_url),
                               sanitize::escape_html(name));
        } else if (how == Rewrite::Images && found && found->thumbnail_url) {
            // The thumbnail URL only decides whether a tag is written; the tag itself carries the
            // id.
            out += fmt::format("<img data-att=\"{}\" alt=\"{}\">", found->id,
                               sanitize::escape_html(name));
        } else {
            out += sanitize::escape_html(name);
        }
        pos = close + 1;
    }
    // `pos` stands after the last finished reference, so this covers both ways out of the loop.
    out.append(html.substr(pos));
    return out;
}

// Entries must be in lower case, since the extension is lowered before the comparison. The size
// must match too: a slot left over would be an empty text, which equals the extension of a name
// ending in a dot.
constexpr std::array<std::string_view, 31> k_openable = {
    "png", "jpg", "jpeg", "gif", "webp",  "heic",    "bmp",  "tif", "tiff", "pdf", "txt",
    "log", "csv", "json", "xml", "md",    "doc",     "docx", "xls", "xlsx", "ppt", "pptx",
    "odt", "ods", "odp",  "rtf", "pages", "numbers", "key",  "eml", "msg"};

// Both slash kinds count as separators, so "a/b\c.txt" gives "c.txt". A name ending in a slash
// gives an empty text.
std::string_view last_component(std::string_view name) {
    std::size_t slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool never_kept(char32_t cp) {
    switch (cp) {
        case '"':
        case '*':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '\\':
        case '|':
            return true;
        default:
            // Control characters: 0x00 to 0x1F, and 0x7F to 0x9F.
            return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
    }
}

// Device names that Windows reserves, compared without regard to ASCII case. COM1 to COM9 and LPT1
// to LPT9 count, while COM0 and COM10 do not.
bool reserved_device(std::string_view stem) {
    std::string up;
    for (char c : stem) up.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
    if (up == "CON" || up == "PRN" || up == "AUX" || up == "NUL") return true;
    return up.size() == 4 && (up.starts_with("COM") || up.starts_with("LPT")) && up[3] >= '1' &&
           up[3] <= '9';
}

void trim_trailing_dots_and_spaces(std::string& s) {
    while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
}

// The longest prefix of at most `limit` bytes that ends at a whole UTF-8 character.
std::string_view utf8_prefix(std::string_view s, std::size_t limit) {
    if (s.size() <= limit) return s;
    // s[cut] is the first byte left out. While it is a continuation byte the cut would split a
    // character, so it moves back to that character's first byte. With a limit of 2, "aé" (three
    // bytes) gives "a".
    std::size_t cut = limit;
    while (cut > 0 && is_continuation(static_cast<unsigned char>(s[cut]))) --cut;
    return s.substr(0, cut);
}

// Shortens the stem and keeps the extension where possible. With a limit of 10, "abcdefghij.txt"
// has a four-byte extension, which leaves six bytes for the stem: "abcdef.txt".
std::string shorten_name(std::string name, std::uint64_t id) {
    if (name.size() <= max_file_name_bytes) return name;
    std::size_t dot = name.rfind('.');
    // A leading dot does not start an extension, and the extension must leave at least one byte
    // for the stem.
    if (dot != std::string::npos && dot > 0 && name.size() - dot < max_file_name_bytes) {
        std::string_view stem = utf8_prefix(std::string_view(name).substr(0, dot),
                                            max_file_name_bytes - (name.size() - dot));
        // The stem is empty when its first character is wider than the space left; the name is
        // then cut as a whole.
        if (!stem.empty()) return std::string(stem) + name.substr(dot);
    }
    std::string cut(utf8_prefix(name, max_file_name_bytes));
    // The cut may have exposed a dot or space at the end, so the name is trimmed again.
    trim_trailing_dots_and_spaces(cut);
    if (cut.empty()) return fmt::format("attachment-{}", id);
    return cut;
}

}  // namespace

std::string attachment_refs_to_links(std::string_view html, const std::vector<Attachment>& list) {
    return rewrite_refs(html, list, Rewrite::Links);
}

std::string attachment_refs_to_images(std::string_view html, const std::vector<Attachment>& list) {
    return rewrite_refs(html, list, Rewrite::Images);
}

// `key` must already be in the match_key form; only the file name is converted here, so a key with
// capital letters does not match.
bool attachment_name_matches(std::string_view key, std::string_view file_name) {
    return match_key(file_name) == key;
}

// Returns null when nothing matches. The result points into `list` and is valid only as long as
// the list is not changed.
const Attachment* find_attachment_by_name(std::string_view name,
                                          const std::vector<Attachment>& list) {
    const std::string key = match_key(name);
    const Attachment* best = nullptr;
    for (const auto& a : list) {
        if (!attachment_name_matches(key, a.filename)) continue;
        // With equal times the later entry in the list wins, because of >=.
        if (!best || a.created_on >= best->created_on) best = &a;
    }
    return best;
}

// Replaces only white space: first the references to it, then the Unicode characters themselves.
// "a&nbsp;b" becomes "a b", while "&amp;" stays as written.
std::string decode_html_entities(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            decoded.push_back(text[i++]);
            continue;
        }
        // The semicolon is looked for within 12 bytes counted from the '&'. If that limit falls
        // inside a UTF-8 character, the search runs to the end of the text instead.
        std::size_t end = i + 12;
        if (end >= text.size())
            end = text.size();
        else if (is_continuation(static_cast<unsigned char>(text[end])))
            end = text.size();
        std::size_t semi = text.substr(0, end).find(';', i + 1);
        if (semi != std::string_view::npos &&
            white_space_reference(text.substr(i + 1, semi - i - 1))) {
            decoded.push_back(' ');
            i = semi + 1;
            continue;
        }
        // Only the '&' is copied and the scan goes on with the next byte, so a reference starting
        // right after it is still found: "&&nbsp;" becomes "& ".
        decoded.push_back('&');
        ++i;
    }
    std::string out;
    out.reserve(decoded.size());
    for (std::size_t p = 0; p < decoded.size();) {
        auto [cp, len] = detail::decode_utf8(decoded, p);
        // ASCII white space such as a tab is below 0x80 and is kept as it is.
        if (cp >= 0x80 && len > 1 && detail::is_white_space(cp))
            out.push_back(' ');
        else
            out.append(decoded, p, len);
        p += len;
    }
    return out;
}

// Judges by the leading bytes, not by a name or a declared type. Each length is checked first, so
// short or empty input gives no type.
std::optional<std::string_view> sniff_image_type(std::string_view b) {
    if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
        return "image/png";
    }
    if (b.size() >= 3 && b.substr(0, 3) == "\xFF\xD8\xFF") return "image/jpeg";
    if (b.size() >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) {
        return "image/gif";
    }
    // Bytes 4 to 7 of a RIFF file hold its size, so they are skipped.
    if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return "image/webp";
    return std::nullopt;
}

std::optional<std::string> image_data_url(std::string_view bytes) {
    auto type = sniff_image_type(bytes);
    if (!type) return std::nullopt;
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    // The length from libsodium includes the closing zero byte: three bytes of input need 4 + 1 =
    // 5.
    std::string b64(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variant);
    // Drops that zero byte, which would otherwise end up inside the URL.
    b64.resize(b64.find('\0'));
    return fmt::format("data:{};base64,{}", *type, b64);
}

std::filesystem::path picture_cache_path(const std::filesystem::path& cache_dir,
                                         std::uint64_t attachment_id, bool full) {
    // The two sizes of a picture are kept side by side, for example "12-full" and "12-800".
    return cache_dir / "pictures" / fmt::format("{}-{}", attachment_id, full ? "full" : "800");
}

// A failure is only logged, so the caller is not told when nothing was kept. The folder must exist
// before the commit, which is skipped if creating it fails.
void keep_picture(const std::filesystem::path& cache_dir, std::uint64_t attachment_id, bool full,
                  std::string_view bytes) {
    const auto target = picture_cache_path(cache_dir, attachment_id, full);
    std::string failure;
    if (auto made = store::create_private_folders(target.parent_path()); !made.ok()) {
        failure = made.error().text;
    } else if (auto st = store::store_commit(target, bytes); !st.ok()) {
        failure = st.error().text;
    }
    if (!failure.empty()) {
        detail::log_target(log_target)
            ->warn("keeping picture {} failed: {}", attachment_id, failure);
    }
}

std::optional<std::string> read_cached_picture(const std::filesystem::path& cache_dir,
                                               std::uint64_t attachment_id, bool full) {
    // A kept picture is no larger than the download it came from.
    auto bytes =
        store::read_file_bytes(picture_cache_path(cache_dir, attachment_id, full),
                               full ? qo_client::picture_limit : qo_client::thumbnail_limit);
    // A read error and a missing file look the same to the caller.
    if (!bytes.ok() || !bytes.value()) return std::nullopt;
    // The type is worked out again from the bytes, so a kept file that is not a known picture also
    // gives no result.
    return image_data_url(*bytes.value());
}

bool is_openable_extension(std::string_view file_name) {
    std::string_view name = last_component(file_name);
    if (name == "..") return false;
    std::size_t dot = name.rfind('.');
    // A name such as ".png" is all stem and has no extension.
    if (dot == std::string_view::npos || dot == 0) return false;
    // Only the part after the last dot counts, so "a.tar.gz" is judged by "gz" and "b.PNG" by
    // "png".
    std::string ext = detail::to_lower(name.substr(dot + 1));
    for (auto e : k_openable) {
        if (e == ext) return true;
    }
    return false;
}

// Keeps the last path component, replaces characters that are not allowed, trims the end, avoids
// device names and finally limits the length. "dir/a:b?.txt." becomes "a_b_.txt".
std::string safe_attachment_file_name(std::string_view file_name, std::uint64_t attachment_id) {
    std::string_view last = last_component(file_name);
    if (last == "..") last = {};
    std::string name;
    name.reserve(last.size());
    for (std::size_t p = 0; p < last.size();) {
        auto [cp, len] = detail::decode_utf8(last, p);
        if (never_kept(cp))
            name.push_back('_');
        else
            name.append(last.substr(p, len));
        p += len;
    }
    trim_trailing_dots_and_spaces(name);
    // Names such as "..." are trimmed down to nothing, and the id then supplies one.
    if (name.empty()) return fmt::format("attachment-{}", attachment_id);
    // The first dot is used, not the last, so "con.tar.gz" is recognised by its stem "con" and
    // becomes "con_.tar.gz".
    std::size_t dot = name.find('.');
    std::string_view stem = std::string_view(name).substr(0, dot);
    if (reserved_device(stem)) {
        // `stem` points into `name`; format builds the new string completely before the assignment
        // replaces the old one.
        name = fmt::format("{}_{}", stem, dot == std::string::npos ? "" : name.substr(dot));
    }
    // Comes last because the underscore added above makes the name one byte longer.
    return shorten_name(std::move(name), attachment_id);
}

}  // namespace qo_core::attachments
