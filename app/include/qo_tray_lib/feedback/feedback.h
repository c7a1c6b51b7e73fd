// SPDX-License-Identifier: MIT
// Feedback reports to the maker: the draft the page sends, the installation id, the scrubbed
// log excerpt and the report posted to the update service.
// May use base, state, shell, view, editing, sync and update.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qo_core/base/result.h"
#include "qo_core/json/json.h"
#include "qo_core/redmine/http_transport.h"
#include "qo_core/store/store.h"
#include "qo_tray_lib/state/app.h"

namespace qo_tray_lib::feedback {

enum class FeedbackKind : std::uint8_t { bug, missing, unclear, idea };
/// Which application a report comes from; this program always sends `tray`.
enum class FeedbackApp : std::uint8_t { team, tray };

struct Picture {
    std::string type;  ///< media type
    std::string data;  ///< Base64
    bool operator==(const Picture&) const = default;
};

/// The form's report as the page sends it.
struct Draft {
    FeedbackKind kind = FeedbackKind::bug;
    std::string body;
    std::optional<std::string> contact;
    std::string screen;
    std::string language;
    std::vector<Picture> pictures;  ///< read and checked, never sent
    bool include_log = false;
};

qo_core::json::Status read_feedback_draft(qo_core::json::Reader& r, Draft& out);
qo_core::json::Status read_picture(qo_core::json::Reader& r, Picture& out);
void write_picture_json(qo_core::json::Writer& w, const Picture& p);

/// What a report says about the installation.
struct FeedbackContext {
    std::string version;
    std::string os;
    std::string install;
};
/// {"app":"tray","version":…,"os":…,"install":…}
std::string feedback_context_json(const FeedbackContext& c);

/// The id in "feedback-install.txt" of the folder, made and written on first use.
qo_core::store::FsResult<std::string> install_id(const std::filesystem::path& folder);

/// The last at most 204,800 bytes of a text, from a line start.
std::string log_tail(std::string_view text);
/// The tail of the newest "*.log" file in the folder, or none.
std::optional<std::string> newest_log_tail(const std::filesystem::path& folder);
/// Links, mail addresses and the server's host name replaced by placeholders.
std::string feedback_log_excerpt(std::string_view text, const std::optional<std::string>& server);
/// The excerpt of the application's log, or none.
std::optional<std::string> log_preview(app::App& app, const std::filesystem::path& shared);

/// A PNG, JPEG or WebP picture of the bytes; none for anything else.
std::optional<Picture> picture_of_file(std::string_view bytes);

/// The report endpoint: an https base address with the path "/" only, followed by "feedback".
std::optional<std::string> feedback_service_url(std::string_view base);

/// The compact report.
std::string report_json(const Draft& draft, const FeedbackContext& context,
                        const std::vector<Picture>& pictures,
                        const std::optional<std::string>& log);

inline constexpr std::size_t report_limit = 15'728'640;

/// Posts the report; the stored report's id, or "offline", "too_large", "rate_limited",
/// "server".
qo_core::Result<std::string, std::string> post_report(
    const std::string& base, const std::string& token, const std::string& report,
    std::shared_ptr<qo_core::http_transport::HttpTransport> transport);

}  // namespace qo_tray_lib::feedback
