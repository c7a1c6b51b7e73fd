// SPDX-License-Identifier: MIT
#include "qo_core/redmine/instance.h"

#include <algorithm>

#include "qo_core/base/unicode.h"
#include "qo_core/base/url_parts.h"
#include "qo_core/json/record.h"
#include "qo_core/text/ticket_lists.h"

namespace qo_core::instance {

namespace {

// Keeps the server's address, its kind and a resolved status id in one stored file, and passes the
// kind on to server_kind for the running program. Changes go through store_update with a callback
// that edits the loaded InstanceFile; the stored_ functions read the file afresh on each call.
// Keys outside the two listed here are carried in `kept` and written back, so an update of one
// value leaves the others alone. Addresses are put in one form by normalize_server_url, built on
// libcurl's URL parser.
constexpr std::string_view instance_keys[] = {"url", "kind"};
constexpr json::StructInfo instance_info{"InstanceFile", instance_keys, 0, 0, true};
// Not among instance_keys, so this value lives in `kept` and is set, erased and looked up there by
// name.
constexpr std::string_view resolved_key = "resolvedStatusId";

using unicode::trim_ascii_space;

using url_parts::part;
using url_parts::UrlHandle;

void lower_ascii(std::string& s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
}

/// In an http or https address a backslash before the query reads as "/", as browsers read it.
std::string with_forward_slashes(std::string text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) return text;
    std::string scheme = text.substr(0, colon);
    lower_ascii(scheme);
    if (scheme != "http" && scheme != "https") return text;
    const auto end = std::min(text.find('?'), text.find('#'));
    for (std::size_t i = colon; i < text.size() && i < end; ++i) {
        if (text[i] == '\\') text[i] = '/';
    }
    return text;
}

UrlHandle parse_url(const std::string& text) {
    // The first flag lets schemes libcurl doesn't support parse as well, which leaves the refusal
    // to normalize_server_url's own check.
    return url_parts::parse(with_forward_slashes(text).c_str(),
                            CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE);
}

/// The URL's host in lower case, a domain in its ASCII form; none without a host.
std::optional<std::string> host_of(CURLU* u) {
    auto host = part(u, CURLUPART_HOST);
    if (!host || host->empty()) return std::nullopt;
    // A bracket marks an IPv6 address, which is no domain name and skips the ASCII conversion;
    // only its hex digits are lowered, "[2001:DB8::1]" to "[2001:db8::1]".
    if (host->front() == '[') {
        lower_ascii(*host);
        return host;
    }
    return unicode::domain_to_ascii(*host);
}

}  // namespace

json::Status read_instance_file(json::Reader& r, InstanceFile& out) {
    // Clears whatever the caller's object held, so a key absent from the input can't keep an old
    // value.
    out = InstanceFile{};
    return json::read_struct(
        r, instance_info,
        [&](std::size_t i) -> json::Status {
            // i is the position in instance_keys, 0 for "url" and 1 for "kind"; reordering that
            // array means changing this test too.
            if (i == 0) return json::read_optional(r, out.url, json::read_text);
            return json::read_choice(r, out.kind, server_kind::server_kind_choices);
        },
        &out.kept);
}

json::Result<InstanceFile> instance_file_from_json(std::string_view bytes) {
    return json::parse_whole<InstanceFile>(bytes, read_instance_file);
}

void write_instance_file(json::Writer& w, const InstanceFile& file) {
    w.begin_object();
    if (file.url) {
        w.key("url");
        w.string(*file.url);
    }
    // Only Redmine is spelled out. For another kind the key is left out altogether.
    if (file.kind == ServerKind::Redmine) {
        w.key("kind");
        w.string("redmine");
    }
    // Without this, saving the address or kind would lose the resolved status id and other
    // unlisted keys.
    w.unknown(file.kept);
    w.end_object();
}

store::FsStatus instance_update_tray(const store_catalogue::StoreAccess& access,
                                     const std::string& url, ServerKind kind) {
    auto r = store::store_update<InstanceFile>(access.folder, store_catalogue::names::instance,
                                               store::LoadMode::Lenient,
                                               store::WriteMode::WhenChanged, [&](InstanceFile& f) {
                                                   // The address is stored as given; stored_server_url
                                                   // normalizes it when reading.
                                                   f.url = url;
                                                   f.kind = kind;
                                               });
    if (!r.ok()) return Err{std::move(r).error()};
    // Reached only after a successful save, so a failed one leaves the running program on its
    // former kind.
    server_kind::set_server_kind(kind == ServerKind::Redmine);
    return {};
}

// Clears the address and kind in the file only: `kept`, with the resolved status id, stays, and
// the running program's kind is left to forget_server.
store::FsStatus instance_update_server(const store_catalogue::StoreAccess& access) {
    auto r = store::store_update<InstanceFile>(access.folder, store_catalogue::names::instance,
                                               store::LoadMode::Lenient,
                                               store::WriteMode::WhenChanged, [](InstanceFile& f) {
                                                   f.url.reset();
                                                   f.kind = ServerKind::Easy8;
                                               });
    if (!r.ok()) return Err{std::move(r).error()};
    return {};
}

store::FsStatus save_resolved_status_id(const store_catalogue::StoreAccess& access,
                                        std::optional<std::uint64_t> id) {
    auto r = store::store_update<InstanceFile>(access.folder, store_catalogue::names::instance,
                                               store::LoadMode::Lenient,
                                               store::WriteMode::WhenChanged, [&](InstanceFile& f) {
                                                   // An id adds or replaces the entry and none removes
                                                   // it; erasing a key that isn't there does nothing.
                                                   if (id) {
                                                       f.kept[std::string(resolved_key)] = *id;
                                                   } else {
                                                       f.kept.erase(std::string(resolved_key));
                                                   }
                                               });
    if (!r.ok()) return Err{std::move(r).error()};
    return {};
}

store::FsStatus instance_update_resolved_status(const store_catalogue::StoreAccess& access) {
    return save_resolved_status_id(access, std::nullopt);
}

store::FsStatus forget_server(const store_catalogue::StoreAccess& access) {
    // Set before the file is written, so the program stops treating the server as Redmine even
    // when the save fails.
    server_kind::set_server_kind(false);
    return instance_update_server(access);
}

store::FsResult<InstanceFile> read_instance(const store_catalogue::StoreAccess& access) {
    auto f = store::store_read<InstanceFile>(access.folder, store_catalogue::names::instance);
    // A failed read counts as not Redmine, yet the error still reaches the caller in f.
    server_kind::set_server_kind(f.ok() && f->kind == ServerKind::Redmine);
    return f;
}

bool adopt_stored_server_kind(const store_catalogue::StoreAccess& access) {
    const bool redmine = stored_server_is_redmine(access);
    server_kind::set_server_kind(redmine);
    return redmine;
}

// Only reads, leaving the running program's kind as it is; adopt_stored_server_kind is the variant
// that also applies the answer.
bool stored_server_is_redmine(const store_catalogue::StoreAccess& access) {
    auto f = store::store_read<InstanceFile>(access.folder, store_catalogue::names::instance);
    return f.ok() && f->kind == ServerKind::Redmine;
}

std::optional<std::string> stored_server_url(const store_catalogue::StoreAccess& access) {
    auto f = store::store_read<InstanceFile>(access.folder, store_catalogue::names::instance);
    if (!f.ok() || !f->url) return std::nullopt;
    return normalize_server_url(*f->url);
}

bool stored_server_missing(const store_catalogue::StoreAccess& access) {
    auto f = store::store_read<InstanceFile>(access.folder, store_catalogue::names::instance);
    // A file that can't be read doesn't count as a missing server. True needs a successful read
    // with no address or one that normalize_server_url refuses.
    if (!f.ok()) return false;
    return !f->url || !normalize_server_url(*f->url);
}

std::optional<std::uint64_t> stored_resolved_status_id(const store_catalogue::StoreAccess& access) {
    auto f = store::store_read<InstanceFile>(access.folder, store_catalogue::names::instance);
    if (!f.ok()) return std::nullopt;
    auto it = f->kept.find(std::string(resolved_key));
    // A negative, fractional or text value is treated as no id, so the get below doesn't convert
    // from another type.
    if (it == f->kept.end() || !it->second.is_number_unsigned()) return std::nullopt;
    return it->second.get<std::uint64_t>();
}

std::optional<std::string> normalize_server_url(std::string_view typed) {
    std::string text(trim_ascii_space(typed));
    if (text.empty()) return std::nullopt;
    if (text.find("://") == std::string::npos) text = "https://" + text;
    UrlHandle u = parse_url(text);
    if (!u) return std::nullopt;
    auto scheme = part(u.get(), CURLUPART_SCHEME);
    if (!scheme) return std::nullopt;
    lower_ascii(*scheme);
    if (*scheme != "http" && *scheme != "https") return std::nullopt;
    auto host = host_of(u.get());
    if (!host) return std::nullopt;
    auto port = part(u.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
    const std::string path = part(u.get(), CURLUPART_PATH).value_or("/");
    // Rebuilt from chosen parts only, so a user name, password, query or fragment in the typed
    // text is dropped.
    std::string out = *scheme + "://" + *host;
    if (port) out += ":" + *port;
    // The path always begins with "/", so the first segment is the empty one before it.
    const auto segments = ticket_lists::base_path_segments(path);
    for (std::size_t i = 1; i < segments.size(); ++i) out += "/" + segments[i];
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

std::string server_label(std::string_view address) {
    std::string text(address);
    UrlHandle u = parse_url(text);
    if (!u) return text;
    auto host = host_of(u.get());
    if (!host) return text;
    auto port = part(u.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
    if (port) return *host + ":" + *port;
    return *host;
}

}  // namespace qo_core::instance
