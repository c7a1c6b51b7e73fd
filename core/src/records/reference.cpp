// SPDX-License-Identifier: MIT
#include "qo_core/records/reference.h"

#include "qo_core/json/record.h"

namespace qo_core::records {

using json::Reader;
using json::Status;
using json::StructInfo;
using json::Writer;

namespace {

// Reads and writes the small records that others refer to: id and name pairs, sprints, the current
// user and uploads. Each reader resets its output and fills it through read_struct, whose index is
// the position in the key table, while the binary mask marks the required keys with the lowest bit
// for the first key. The optional and list readers add no parsing of their own but pass the
// single-record readers on to shared helpers. Uploads have both a streaming and a tree writer, and
// these must produce the same members.
constexpr std::string_view named_keys[] = {"id", "name"};
constexpr StructInfo named_info{"Named", named_keys, 0b1};

// Only the id is required, so a sprint can come without a name or a due date.
constexpr std::string_view sprint_keys[] = {"id", "name", "due_date"};
constexpr StructInfo sprint_info{"Sprint", sprint_keys, 0b1};

// All three members are required, unlike in the other tables here.
constexpr std::string_view me_keys[] = {"id", "login", "name"};
constexpr StructInfo me_info{"Me", me_keys, 0b111};

// 0b11 covers token and filename; content_type may be missing.
constexpr std::string_view upload_keys[] = {"token", "filename", "content_type"};
constexpr StructInfo upload_info{"Upload", upload_keys, 0b11};

Status read_optional_text(Reader& r, std::optional<std::string>& out) {
    return json::read_optional(r, out, json::read_text);
}

}  // namespace

// A reference without a name is accepted, and its name keeps the default from the reset.
Status read_named(Reader& r, Named& out) {
    out = Named{};
    return json::read_struct(r, named_info, [&](std::size_t i) -> Status {
        if (i == 0) return json::read_u64(r, out.id);
        return json::read_text(r, out.name);
    });
}

Status read_sprint(Reader& r, Sprint& out) {
    out = Sprint{};
    return json::read_struct(r, sprint_info, [&](std::size_t i) -> Status {
        switch (i) {
            case 0:
                return json::read_u64(r, out.id);
            case 1:
                return json::read_text(r, out.name);
            default:
                // The due date stays text and is not checked as a date.
                return read_optional_text(r, out.due_date);
        }
    });
}

Status read_me(Reader& r, Me& out) {
    out = Me{};
    return json::read_struct(r, me_info, [&](std::size_t i) -> Status {
        switch (i) {
            case 0:
                return json::read_u64(r, out.id);
            case 1:
                return json::read_text(r, out.login);
            default:
                return json::read_text(r, out.name);
        }
    });
}

Status read_upload(Reader& r, Upload& out) {
    out = Upload{};
    return json::read_struct(r, upload_info, [&](std::size_t i) -> Status {
        switch (i) {
            case 0:
                return json::read_text(r, out.token);
            case 1:
                return json::read_text(r, out.filename);
            default:
                return read_optional_text(r, out.content_type);
        }
    });
}

Status read_optional_named(Reader& r, std::optional<Named>& out) {
    return json::read_optional(r, out, read_named);
}

Status read_named_list(Reader& r, std::vector<Named>& out) {
    return json::read_list(r, out, read_named);
}

// An entry without its token or filename makes the whole list fail, since each one goes through
// read_upload.
Status read_upload_list(Reader& r, std::vector<Upload>& out) {
    return json::read_list(r, out, read_upload);
}

// Both members are written even when the name is empty, so the output always has the same shape.
void write_named(Writer& w, const Named& n) {
    w.begin_object();
    w.key("id");
    w.u64(n.id);
    w.key("name");
    w.string(n.name);
    w.end_object();
}

void write_named_list(Writer& w, const std::vector<Named>& list) {
    w.begin_array();
    for (const Named& n : list) write_named(w, n);
    w.end_array();
}

// Writes null for a missing reference. Inside an object the caller has to write the key first.
void write_optional_named(Writer& w, const std::optional<Named>& n) {
    w.or_null(n, [&](const Named& named) { write_named(w, named); });
}

void write_sprint(Writer& w, const Sprint& s) {
    w.begin_object();
    w.key("id");
    w.u64(s.id);
    w.key("name");
    w.string(s.name);
    w.key("due_date");
    // The key is already out, so a missing date is written as null. write_upload does the opposite
    // and leaves out its optional member.
    w.or_null(s.due_date);
    w.end_object();
}

void write_me(Writer& w, const Me& me) {
    w.begin_object();
    w.key("id");
    w.u64(me.id);
    w.key("login");
    w.string(me.login);
    w.key("name");
    w.string(me.name);
    w.end_object();
}

void write_upload(Writer& w, const Upload& u) {
    w.begin_object();
    w.key("token");
    w.string(u.token);
    w.key("filename");
    w.string(u.filename);
    // The test encloses the key as well as the value, so a missing type leaves no trace in the
    // object.
    if (u.content_type) {
        w.key("content_type");
        w.string(*u.content_type);
    }
    w.end_object();
}

// The tree counterpart of write_upload, used where a request body is built as a Value. A change to
// the members of one must be made in the other.
json::Value upload_value(const Upload& u) {
    json::Value v = json::Value::object();
    v["token"] = u.token;
    v["filename"] = u.filename;
    if (u.content_type) v["content_type"] = *u.content_type;
    return v;
}

}  // namespace qo_core::records
