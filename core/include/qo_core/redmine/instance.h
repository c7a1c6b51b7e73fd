// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "qo_core/json/json.h"
#include "qo_core/redmine/server_kind.h"
#include "qo_core/store/store.h"
#include "qo_core/store/store_catalogue.h"

namespace qo_core::instance {

using server_kind::ServerKind;

/// The shared `instance` store: which server the shared data belongs to. Keys of other
/// writers (among them "resolvedStatusId") are kept and written back.
struct InstanceFile {
    std::optional<std::string> url;
    ServerKind kind = ServerKind::Easy8;
    json::UnknownKeys kept;
    bool operator==(const InstanceFile&) const = default;
};

json::Status read_instance_file(json::Reader& r, InstanceFile& out);
json::Result<InstanceFile> instance_file_from_json(std::string_view bytes);
/// "url" when present, "kind" only for Redmine, then the kept keys in key order.
void write_instance_file(json::Writer& w, const InstanceFile& file);

/// Stores the address the user connected to and its kind, and takes that kind as the
/// process-wide one; writes only when that changes.
store::FsStatus instance_update_tray(const store_catalogue::StoreAccess& access,
                                     const std::string& url, ServerKind kind);
/// Forgets the address and sets the kind to Easy8, keeping the other keys.
store::FsStatus instance_update_server(const store_catalogue::StoreAccess& access);
/// Removes "resolvedStatusId".
store::FsStatus instance_update_resolved_status(const store_catalogue::StoreAccess& access);

/// The stored record, whose kind becomes the process-wide one (Easy8 when it can't be read).
store::FsResult<InstanceFile> read_instance(const store_catalogue::StoreAccess& access);
/// Takes the stored kind as the process-wide one; whether it is Redmine.
bool adopt_stored_server_kind(const store_catalogue::StoreAccess& access);
/// True when the stored kind is Redmine; false when Easy8, missing or unreadable.
bool stored_server_is_redmine(const store_catalogue::StoreAccess& access);
/// The stored address, normalised; none when absent, not normalising or unreadable.
std::optional<std::string> stored_server_url(const store_catalogue::StoreAccess& access);
/// True when no usable address is stored; false when the file can't be read.
bool stored_server_missing(const store_catalogue::StoreAccess& access);
/// "resolvedStatusId" when it is a non-negative integer.
std::optional<std::uint64_t> stored_resolved_status_id(const store_catalogue::StoreAccess& access);
/// Sets "resolvedStatusId", or removes it for none.
store::FsStatus save_resolved_status_id(const store_catalogue::StoreAccess& access,
                                        std::optional<std::uint64_t> id);
/// Clears the process-wide kind, then forgets the stored address and kind.
store::FsStatus forget_server(const store_catalogue::StoreAccess& access);

/// A typed server address made canonical ("https://" added, host lower-cased, default port,
/// credentials, query, fragment and the page part of the path dropped); none when unusable.
std::optional<std::string> normalize_server_url(std::string_view typed);
/// "host" or "host:port" of an address; the text itself when it has no host.
std::string server_label(std::string_view address);

}  // namespace qo_core::instance

namespace qo_core::store {
template <>
struct RecordCodec<instance::InstanceFile> {
    /// A server address, its kind and a few kept keys.
    static constexpr std::uint64_t max_bytes = 1'000'000;
    static instance::InstanceFile make_default() { return {}; }
    static json::Result<instance::InstanceFile> parse(std::string_view bytes) {
        return instance::instance_file_from_json(bytes);
    }
    static void write(json::Writer& w, const instance::InstanceFile& v) {
        instance::write_instance_file(w, v);
    }
};
}  // namespace qo_core::store
