// SPDX-License-Identifier: MIT
#include "qo_tray_lib/feedback/feedback.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "qo_core/base/unicode.h"
#include "qo_core/base/url_parts.h"
#include "qo_core/json/record.h"
#include "qo_core/redmine/attachments.h"
#include "qo_core/redmine/instance.h"
#include "qo_core/store/store_catalogue.h"
#include "qo_tray_lib/update/update_task.h"

namespace qo_tray_lib::feedback {

namespace json = qo_core::json;
namespace fs = std::filesystem;
using qo_core::Err;

namespace {

// A limit in bytes, not characters: 200 * 1024 = 204,800.
constexpr std::size_t k_tail = 204'800;
constexpr std::string_view k_install_file = "feedback-install.txt";

// The order of the names matters, because the readers below get a field's position in this list
// and choose the target by it.
constexpr std::string_view k_picture_keys[] = {"type", "data"};
const json::StructInfo k_picture_info{"Picture", k_picture_keys, 0b11, 0, false};
constexpr std::string_view k_draft_keys[] = {"kind",     "body",     "contact",   "screen",
                                             "language", "pictures", "includeLog"};
// Bits count from the right and follow the key list: 0, 1, 3 and 4 are set, which are kind, body,
// screen and language. Contact, pictures and includeLog have theirs clear. A new or moved key
// needs the mask and the switch in read_feedback_draft changed with it.
const json::StructInfo k_draft_info{"Draft", k_draft_keys, 0b11011, 0, false};

constexpr json::Choice<FeedbackKind> k_kinds[] = {{"bug", FeedbackKind::bug},
                                                  {"missing", FeedbackKind::missing},
                                                  {"unclear", FeedbackKind::unclear},
                                                  {"idea", FeedbackKind::idea}};

// Uses the reading table backwards, so that both directions share one spelling. A value missing
// from the table is sent as "bug".
std::string_view kind_text(FeedbackKind k) {
    for (const auto& c : k_kinds) {
        if (c.value == k) return c.text;
    }
    return "bug";
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// Changes only A to Z and leaves other bytes alone, so the result has the same length as the
// input. replace_host relies on that to use positions from one text in the other.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

// Matches exactly what new_install_id prints: 16 digits in lower case. Upper case is refused.
bool is_hex_id(std::string_view s) {
    if (s.size() != 16) return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// One code point of UTF-8 at `i`: its value and length; an invalid sequence gives none with
// the length of the bytes to replace.
struct CodePoint {
    std::optional<char32_t> value;
    std::size_t length = 1;
};
CodePoint decode_at(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The leading bits of the first byte give the length of the sequence; 0 marks a byte that
    // can't start one, such as a stray continuation byte.
    const int n = c < 0x80           ? 1
                  : (c >> 5) == 0x6  ? 2
                  : (c >> 4) == 0xE  ? 3
                  : (c >> 3) == 0x1E ? 4
                                     : 0;
    if (n == 0) return {std::nullopt, 1};
    if (n == 1) return {c, 1};
    // The shift leaves just the payload bits of the first byte: 0x1F for two bytes, 0x0F for three
    // and 0x07 for four.
    char32_t cp = c & (0x7F >> n);
    for (int k = 1; k < n; ++k) {
        if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) >> 6) != 0x2)
            return {std::nullopt, static_cast<std::size_t>(k)};
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    // The smallest value that needs each length, indexed by that length. It refuses overlong
    // forms: C0 80 decodes to 0, which is below 0x80. Surrogates and values above 0x10FFFF are
    // refused as well.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {std::nullopt, static_cast<std::size_t>(n)};
    return {cp, static_cast<std::size_t>(n)};
}

// Copies valid sequences and puts U+FFFD in place of each invalid one. The result can be longer
// than the input, as one bad byte turns into three. The loop ends because decode_at reports a
// length of at least 1.
std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        auto cp = decode_at(bytes, i);
        if (cp.value) {
            out.append(bytes.substr(i, cp.length));
        } else {
            out += "\xEF\xBF\xBD";
        }
        i += cp.length;
    }
    return out;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool ends_link(char32_t c) {
    switch (c) {
        case '"':
        case '\'':
        case '(':
        case ')':
        case '<':
        case '>':
        case '[':
        case ']':
            return true;
        default:
            return is_white_space(c);
    }
}

// The parts of a link the excerpt keeps.
struct LinkParts {
    std::string scheme;
    std::string host;
    std::string path;
};
// Gives nothing when the text doesn't parse or has no host. User info, port, query and fragment
// are not carried over, so they can't reach the excerpt. The host is put in lower case to make it
// comparable.
std::optional<LinkParts> read_link(const std::string& text) {
    namespace url_parts = qo_core::url_parts;
    url_parts::UrlHandle u = url_parts::parse(text.c_str());
    if (!u) return std::nullopt;
    auto scheme = url_parts::part(u.get(), CURLUPART_SCHEME);
    auto host = url_parts::part(u.get(), CURLUPART_HOST);
    auto path = url_parts::part(u.get(), CURLUPART_PATH);
    if (!scheme || !host || !path || host->empty()) return std::nullopt;
    return LinkParts{*scheme, lower_ascii(*host), *path};
}

std::string replace_links(std::string_view text, const std::optional<std::string>& host) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto a = text.find("http://", at);
        const auto b = text.find("https://", at);
        // A prefix that isn't found gives npos, the largest value, so the minimum is the nearest
        // link, and npos is left only if neither occurs.
        const auto start = std::min(a, b);
        if (start == std::string_view::npos) break;
        out.append(text.substr(at, start - at));
        std::size_t end = start;
        while (end < text.size()) {
            // Goes by whole code points, since the white space that ends a link may take several
            // bytes. Invalid bytes count as part of the link.
            auto cp = decode_at(text, end);
            if (cp.value && ends_link(*cp.value)) break;
            end += cp.length;
        }
        auto link = read_link(std::string(text.substr(start, end - start)));
        if (!link) {
            // A link that can't be split is replaced as a whole. Otherwise the path stays: on the
            // user's own server "/issues/7?x=1" becomes "<easy8>/issues/7", and on another host
            // only the scheme and path remain around "<host>".
            out += "<url>";
        } else if (host && link->host == *host) {
            out += "<easy8>" + link->path;
        } else {
            out += link->scheme + "://<host>" + link->path;
        }
        at = end;
    }
    out.append(text.substr(std::min(at, text.size())));
    return out;
}

bool ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool local_char(char c) {
    return ascii_alnum(c) || c == '%' || c == '+' || c == '-' || c == '.' || c == '_';
}
bool domain_char(char c) {
    return ascii_alnum(c) || c == '-' || c == '.';
}

// Wants a dot and at least two letters after the last one, so "b.cz" passes while "b", "1.2" and
// "b.c" don't.
bool mail_domain(std::string_view d) {
    const auto dot = d.rfind('.');
    if (dot == std::string_view::npos) return false;
    const auto last = d.substr(dot + 1);
    if (last.size() < 2) return false;
    for (char c : last) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}

std::string replace_mail(std::string_view text) {
    std::string out;
    std::size_t copied = 0;
    std::size_t floor = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '@') {
            ++i;
            continue;
        }
        std::size_t ls = i;
        while (ls > floor && local_char(text[ls - 1])) --ls;
        std::size_t de = i + 1;
        while (de < text.size() && domain_char(text[de])) ++de;
        while (de > i + 1 && text[de - 1] == '.') --de;
        if (ls < i && mail_domain(text.substr(i + 1, de - i - 1))) {
            out.append(text.substr(copied, ls - copied));
            out += "<email>";
            copied = floor = i = de;
        } else {
            ++i;
        }
    }
    out.append(text.substr(copied));
    return out;
}

// Replaces the bare host name wherever it still stands, in any ASCII case. The host must already
// be in lower case, as read_link returns it, because only the text is folded here.
std::string replace_host(std::string_view text, const std::string& host) {
    // An empty host would be found at every position without moving forward, and the loop would
    // never end.
    if (host.empty()) return std::string(text);
    const std::string folded = lower_ascii(text);
    std::string out;
    std::size_t at = 0;
    for (auto hit = folded.find(host); hit != std::string::npos; hit = folded.find(host, at)) {
        out.append(text.substr(at, hit - at));
        out += "<easy8>";
        at = hit + host.size();
    }
    out.append(text.substr(at));
    return out;
}

std::string base64(std::string_view bytes) {
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    // The length libsodium gives includes room for a terminating zero, which is why one character
    // is cut off at the end.
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variant);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

// Hashes the time and process id with a random key that is then discarded, so the id can't be
// traced back to them. The eight hash bytes are printed with leading zeros, since is_hex_id wants
// all 16 digits.
std::string new_install_id() {
    unsigned char key[crypto_shorthash_KEYBYTES];
    randombytes_buf(key, sizeof key);
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const std::uint64_t nanos =
        since.count() < 0
            ? 0
            : static_cast<std::uint64_t>(
                  std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    unsigned char input[12];
    std::memcpy(input, &nanos, 8);
    std::memcpy(input + 8, &pid, 4);
    unsigned char hash[crypto_shorthash_BYTES];
    crypto_shorthash(hash, input, sizeof input, key);
    std::uint64_t value = 0;
    std::memcpy(&value, hash, 8);
    return fmt::format("{:016x}", value);
}

// Takes the id from the service's answer and skips other fields, so the service can add some
// without breaking this. An answer without an id is an error, not an empty text.
json::Result<std::string> read_reply_id(std::string_view body) {
    json::Reader r(body);
    QO_TRY(r.begin_object());
    std::optional<std::string> id;
    std::string key;
    for (;;) {
        QO_TRY_ASSIGN(bool more, r.next_key(key));
        if (!more) break;
        if (key == "id") {
            QO_TRY_ASSIGN(auto text, r.read_string());
            id = std::move(text);
        } else {
            QO_TRY(r.skip_value());
        }
    }
    QO_TRY(r.finish());
    if (!id) return Err{r.data_error("missing field `id`")};
    return *id;
}

}  // namespace

json::Status read_picture(json::Reader& r, Picture& out) {
    return json::read_struct(r, k_picture_info, [&](std::size_t i) -> json::Status {
        return json::read_text(r, i == 0 ? out.type : out.data);
    });
}

json::Status read_feedback_draft(json::Reader& r, Draft& out) {
    // The fields go into a local draft that is moved out only after the whole object was read, so
    // a failure halfway leaves the caller's draft as it was.
    Draft d;
    QO_TRY(json::read_struct(r, k_draft_info, [&](std::size_t i) -> json::Status {
        switch (i) {
            case 0:
                return json::read_choice(r, d.kind, k_kinds);
            case 1:
                return json::read_text(r, d.body);
            case 2:
                return json::read_optional(r, d.contact, json::read_text);
            case 3:
                return json::read_text(r, d.screen);
            case 4:
                return json::read_text(r, d.language);
            case 5:
                return json::read_list(r, d.pictures, read_picture);
            default:
                return json::read_bool(r, d.include_log);
        }
    }));
    out = std::move(d);
    return {};
}

void write_picture_json(json::Writer& w, const Picture& p) {
    w.begin_object();
    w.key("type");
    w.string(p.type);
    w.key("data");
    w.string(p.data);
    w.end_object();
}

std::string feedback_context_json(const FeedbackContext& c) {
    json::Writer w;
    w.begin_object();
    w.key("app");
    w.string("tray");
    w.key("version");
    w.string(c.version);
    w.key("os");
    w.string(c.os);
    w.key("install");
    w.string(c.install);
    w.end_object();
    return w.take();
}

// Returns the id kept in the folder, with white space around it ignored, or makes and stores a new
// one if the file is missing or holds something else. If storing fails, the error is returned
// rather than an id that would differ next time.
qo_core::store::FsResult<std::string> install_id(const fs::path& folder) {
    std::ifstream in(folder / k_install_file, std::ios::binary);
    if (in) {
        std::stringstream text;
        text << in.rdbuf();
        const std::string kept = text.str();
        const auto trimmed = qo_core::unicode::trim_white_space(kept);
        if (is_hex_id(trimmed)) return std::string(trimmed);
    }
    std::string id = new_install_id();
    QO_TRY(qo_core::store::write_file_atomically(folder, k_install_file, id));
    return id;
}

// Keeps the end of the text and starts it on a whole line. Of 300,000 bytes the cut falls at
// 95,200, moves past any continuation bytes so no character is split, and then goes on behind the
// next line break. A tail without a line break gives an empty text.
std::string log_tail(std::string_view text) {
    if (text.size() <= k_tail) return std::string(text);
    std::size_t start = text.size() - k_tail;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) >> 6) == 0x2) ++start;
    const auto part = text.substr(start);
    const auto nl = part.find('\n');
    if (nl == std::string_view::npos) return {};
    return std::string(part.substr(nl + 1));
}

std::optional<std::string> newest_log_tail(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::optional<fs::path> newest;
    fs::file_time_type newest_time{};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto& path = it->path();
        if (path.extension() != ".log") continue;
        std::error_code tec;
        const auto t = fs::last_write_time(path, tec);
        // A file whose time can't be read, for instance because it was just removed, is passed
        // over and doesn't end the search.
        if (tec) continue;
        // With equal times the file listed later wins.
        if (!newest || t >= newest_time) {
            newest = path;
            newest_time = t;
        }
    }
    if (!newest) return std::nullopt;
    std::ifstream in(*newest, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    // The bytes are made valid UTF-8 before the cut, because log_tail looks for character
    // boundaries and the replacements can change the length.
    return log_tail(lossy_utf8(bytes.str()));
}

std::string feedback_log_excerpt(std::string_view text, const std::optional<std::string>& server) {
    std::optional<std::string> host;
    if (server) {
        if (auto link = read_link(*server)) host = link->host;
    }
    // Links go first, while the host in them can still be compared. Mail goes before the bare
    // host, since "x@" followed by the server's name would otherwise turn into "x@<easy8>" and no
    // longer be recognised as an address.
    std::string out = replace_links(text, host);
    out = replace_mail(out);
    if (host) out = replace_host(out, *host);
    return out;
}

std::optional<std::string> log_preview(app::App& app, const fs::path& shared) {
    auto state = app.services.paths.state_home();
    if (!state) return std::nullopt;
    auto tail = newest_log_tail(*state / app.definition.identifier / "logs");
    if (!tail) return std::nullopt;
    const auto server =
        qo_core::instance::stored_server_url(qo_core::store_catalogue::StoreAccess{shared});
    return log_tail(feedback_log_excerpt(*tail, server));
}

// The type is judged from the content, not from a file name. GIF and anything not recognised give
// nothing.
std::optional<Picture> picture_of_file(std::string_view bytes) {
    auto type = qo_core::attachments::sniff_image_type(bytes);
    if (!type || *type == "image/gif") return std::nullopt;
    return Picture{std::string(*type), base64(bytes)};
}

std::optional<std::string> feedback_service_url(std::string_view base) {
    return update::service_url(base, "feedback");
}

// Builds the body that post_report sends. Pictures come from the separate argument and not from
// the draft, and the log is added only if the draft asks for it and there is one. Keys without a
// value are left out rather than written as null.
std::string report_json(const Draft& draft, const FeedbackContext& context,
                        const std::vector<Picture>& pictures,
                        const std::optional<std::string>& log) {
    json::Writer w;
    w.begin_object();
    w.key("kind");
    w.string(kind_text(draft.kind));
    w.key("body");
    w.string(draft.body);
    if (draft.contact) {
        // A contact made only of white space counts as not given.
        if (auto contact = qo_core::unicode::trim_white_space(*draft.contact); !contact.empty()) {
            w.key("contact");
            w.string(contact);
        }
    }
    w.key("app");
    w.string("tray");
    w.key("version");
    w.string(context.version);
    w.key("os");
    w.string(context.os);
    w.key("screen");
    w.string(draft.screen);
    w.key("language");
    w.string(draft.language);
    w.key("install");
    w.string(context.install);
    if (!pictures.empty()) {
        w.key("pictures");
        w.begin_array();
        for (const auto& p : pictures) write_picture_json(w, p);
        w.end_array();
    }
    if (draft.include_log && log) {
        w.key("log");
        w.string(*log);
    }
    w.end_object();
    return w.take();
}

// Sends the report and returns its id, or one of four short error words: "offline", "too_large",
// "rate_limited" or "server". The address and the size are checked before anything is sent; a
// report of exactly the limit still goes out. A null transport means the default one.
qo_core::Result<std::string, std::string> post_report(
    const std::string& base, const std::string& token, const std::string& report,
    std::shared_ptr<qo_core::http_transport::HttpTransport> transport) {
    auto url = feedback_service_url(base);
    if (!url) return Err{std::string("offline")};
    if (report.size() > report_limit) return Err{std::string("too_large")};
    if (!transport) transport = qo_core::http_transport::default_transport();
    if (!transport) return Err{std::string("offline")};
    qo_core::http_transport::Request req;
    req.method = "POST";
    req.url = *url;
    req.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
    req.body = report;
    req.timeout = std::chrono::seconds(60);
    req.connect_timeout = std::chrono::seconds(60);
    auto answer = transport->send(req);
    if (!answer.ok()) return Err{std::string("offline")};
    switch (answer->status) {
        // Only 201 counts as success; even a 200 ends as "server". A 201 whose body has no
        // readable id is reported as "server" too, as there is no id to return.
        case 201: {
            auto id = read_reply_id(answer->body);
            if (!id.ok()) return Err{std::string("server")};
            return std::move(id).value();
        }
        case 413:
            return Err{std::string("too_large")};
        case 429:
            return Err{std::string("rate_limited")};
        default:
            return Err{std::string("server")};
    }
}

}  // namespace qo_tray_lib::feedback
