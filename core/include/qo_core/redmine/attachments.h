// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/records/issue.h"

namespace qo_core::attachments {

inline constexpr const char* log_target = "qo_core::attachments";

using records::Attachment;

/// Turns each `attachment:"name"` of ticket HTML into a link to the named attachment (its
/// `content_url`), or into the escaped name alone when none matches or it has no address.
std::string attachment_refs_to_links(std::string_view html, const std::vector<Attachment>& list);
/// The same walk, giving `<img data-att="{id}" alt="{name}">` for attachments with a thumbnail.
std::string attachment_refs_to_images(std::string_view html, const std::vector<Attachment>& list);

/// The attachment a reference name points to: file names compared without case and with HTML
/// white space decoded; of several, the newest by `created_on`, the later on a tie.
const Attachment* find_attachment_by_name(std::string_view name,
                                          const std::vector<Attachment>& list);
/// `key` is a name already decoded and lower-cased.
bool attachment_name_matches(std::string_view key, std::string_view file_name);

/// White space references ("&nbsp;", "&ensp;", "&emsp;", "&thinsp;" and numeric references of
/// white space) and non-ASCII white space become plain spaces; every other text stays.
std::string decode_html_entities(std::string_view text);

/// "image/png", "image/jpeg", "image/gif" or "image/webp" by the first bytes, or none.
std::optional<std::string_view> sniff_image_type(std::string_view bytes);
/// "data:{type};base64,{bytes}" for a recognised picture, or none.
std::optional<std::string> image_data_url(std::string_view bytes);

/// `{cache}/pictures/{id}-800`, or `{id}-full` for the whole picture.
std::filesystem::path picture_cache_path(const std::filesystem::path& cache_dir,
                                         std::uint64_t attachment_id, bool full);
/// Writes the picture through a temporary file and a rename; a failure is only logged.
void keep_picture(const std::filesystem::path& cache_dir, std::uint64_t attachment_id, bool full,
                  std::string_view bytes);
/// The cached picture as a data URL; none when missing, unreadable or no picture.
std::optional<std::string> read_cached_picture(const std::filesystem::path& cache_dir,
                                               std::uint64_t attachment_id, bool full);

/// Whether a saved file of this name may be opened with its default application.
bool is_openable_extension(std::string_view file_name);

/// The longest saved file name, in bytes.
inline constexpr std::size_t max_file_name_bytes = 255;
/// A name that is safe to save under in the attachment's own folder: the last path component,
/// characters Windows refuses replaced by "_", trailing dots and spaces removed, reserved
/// device names given a "_", shortened to `max_file_name_bytes` keeping the extension, and
/// "attachment-{id}" when nothing is left. Never a path separator, "." or "..".
std::string safe_attachment_file_name(std::string_view file_name, std::uint64_t attachment_id);

}  // namespace qo_core::attachments
