// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qo_core/json/json.h"

namespace qo_core::records {

/// A project, tracker, status, priority or person as the server names it inside a record.
struct Named {
    std::uint64_t id = 0;
    std::string name;  ///< empty when the server gave only the id
    bool operator==(const Named&) const = default;
};

/// The Easy8 sprint of a ticket.
struct Sprint {
    std::uint64_t id = 0;
    std::string name;
    std::optional<std::string> due_date;  ///< as the server writes it
    bool operator==(const Sprint&) const = default;
};

/// The signed-in user as the tray state keeps it; also the shape of a `people` entry.
struct Me {
    std::uint64_t id = 0;
    std::string login;
    std::string name;
    bool operator==(const Me&) const = default;
};

/// A file the server accepted through its upload request, named by a ticket change.
struct Upload {
    std::string token;
    std::string filename;
    std::optional<std::string> content_type;
    bool operator==(const Upload&) const = default;
};

json::Status read_named(json::Reader& r, Named& out);
json::Status read_sprint(json::Reader& r, Sprint& out);
json::Status read_me(json::Reader& r, Me& out);
json::Status read_upload(json::Reader& r, Upload& out);

/// null gives none; anything else is read as a `Named`.
json::Status read_optional_named(json::Reader& r, std::optional<Named>& out);
/// A JSON array of `Named`.
json::Status read_named_list(json::Reader& r, std::vector<Named>& out);
/// A JSON array of `Upload`.
json::Status read_upload_list(json::Reader& r, std::vector<Upload>& out);

/// {"id":…,"name":…}
void write_named(json::Writer& w, const Named& n);
/// A JSON array of `Named`.
void write_named_list(json::Writer& w, const std::vector<Named>& list);
/// A `Named` object or null.
void write_optional_named(json::Writer& w, const std::optional<Named>& n);
/// {"id":…,"name":…,"due_date":… or null}
void write_sprint(json::Writer& w, const Sprint& s);
/// {"id":…,"login":…,"name":…}
void write_me(json::Writer& w, const Me& me);
/// {"token":…,"filename":…} with "content_type" only when present.
void write_upload(json::Writer& w, const Upload& u);
/// The same `Upload` form as a generic value, for request bodies.
json::Value upload_value(const Upload& u);

}  // namespace qo_core::records
