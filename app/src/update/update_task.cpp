// SPDX-License-Identifier: MIT
#include "qo_tray_lib/update/update_task.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <vector>

#include "qo_core/base/url_parts.h"
#include "qo_core/json/json.h"
#include "qo_tray_lib/base/log.h"
#include "qo_tray_lib/shell/app_presence.h"
#include "qo_tray_lib/update/update_status.h"

namespace qo_tray_lib::update {

namespace json = qo_core::json;
namespace http = qo_core::http_transport;
namespace minisign = qo_core::minisign;
using qo_core::Err;
using Kind = app::UpdateStatus::Kind;

namespace {

// The platform named in the check's address.
constexpr const char* k_target =
#if defined(__x86_64__)
    "linux-x86_64";
#elif defined(__aarch64__)
    "linux-aarch64";
#else
    "linux";
#endif

// Gives the three numbers alone, such as "1.4.0"; check_url puts this text in the address.
std::string version_text(const definition::SemVer& v) {
    return fmt::format("{}.{}.{}", v.major, v.minor, v.patch);
}

// The last path segment of an address, without its query or fragment.
std::string file_name_of(std::string_view url) {
    // The query and fragment go first, so a slash inside them isn't taken for a path separator:
    // "pkg/app.bin?from=a/b" gives "app.bin". A path that ends in a slash gives an empty name,
    // which check_once refuses.
    url = url.substr(0, url.find_first_of("?#"));
    auto slash = url.rfind('/');
    return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

// The value of `name` among the trusted comment's tab-separated "name:value" fields.
std::optional<std::string_view> comment_field(std::string_view comment, std::string_view name) {
    // Walks the fields from left to right and returns the first match. The result is a view into
    // the comment, so it is valid only as long as that text is.
    while (!comment.empty()) {
        auto end = comment.find('\t');
        auto field = comment.substr(0, end);
        // The size test makes the index of the colon valid. The colon test keeps a longer name
        // from matching: "file" doesn't match "filename:x".
        if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':')
            return field.substr(name.size() + 1);
        if (end == std::string_view::npos) break;
        comment.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// The timeout for the whole request differs between the check and the download, while the limit
// for connecting is the same 30 seconds in both.
http::Request get(std::string url, std::uint64_t limit, std::chrono::seconds timeout) {
    http::Request req;
    req.url = std::move(url);
    req.max_body = limit;
    req.timeout = timeout;
    req.connect_timeout = std::chrono::seconds(30);
    return req;
}

std::string transport_text(const http::TransportError& e) {
    return e.text.empty() ? std::string("no answer") : e.text;
}

}  // namespace

// Accepts a bare https origin only: no user, password, query or fragment, and no path beyond "/".
// The prefix test is case-sensitive. Anything else gives nullopt, which why_off reports as a
// reason to turn updates off.
std::optional<std::string> service_url(std::string_view base, std::string_view path) {
    if (base.substr(0, 8) != "https://") return std::nullopt;
    namespace url_parts = qo_core::url_parts;
    const std::string text(base);
    url_parts::UrlHandle u = url_parts::parse(text.c_str());
    auto missing = [&u](CURLUPart part) { return !url_parts::part(u.get(), part); };
    // The handle is tested first, so the parts are not asked of an address that failed to parse.
    const bool fine = u && missing(CURLUPART_USER) && missing(CURLUPART_PASSWORD) &&
                      missing(CURLUPART_QUERY) && missing(CURLUPART_FRAGMENT) &&
                      url_parts::part(u.get(), CURLUPART_PATH) == "/";
    if (!fine) return std::nullopt;
    // The base may come with or without its final slash; either way exactly one stands before the
    // path.
    return (text.back() == '/' ? text : text + "/") + std::string(path);
}

// Reads the service's JSON object. Unknown keys are skipped, so the service may add fields, and a
// repeated key keeps its last value. The three known fields are required and must be strings.
qo_core::Result<Offer, std::string> read_offer(std::string_view body) {
    json::Reader r(body);
    auto read = [&]() -> json::Result<Offer> {
        QO_TRY(r.begin_object());
        std::optional<std::string> version, url, signature;
        std::string key;
        for (;;) {
            QO_TRY_ASSIGN(bool more, r.next_key(key));
            if (!more) break;
            // Points to the variable the key fills, or is null for an unknown key.
            std::optional<std::string>* slot = key == "version"     ? &version
                                               : key == "url"       ? &url
                                               : key == "signature" ? &signature
                                                                    : nullptr;
            if (!slot) {
                QO_TRY(r.skip_value());
                continue;
            }
            QO_TRY_ASSIGN(auto text, r.read_string());
            *slot = std::move(text);
        }
        // Checked before the missing fields, so text after the object is reported as the error it
        // is, even if a field is missing too.
        QO_TRY(r.finish());
        if (!version) return Err{r.data_error("missing field `version`")};
        if (!url) return Err{r.data_error("missing field `url`")};
        if (!signature) return Err{r.data_error("missing field `signature`")};
        return Offer{std::move(*version), std::move(*url), std::move(*signature)};
    };
    auto offer = read();
    if (!offer.ok()) return Err{offer.error().text()};
    return std::move(offer).value();
}

// Leaves env.install unset, so why_off gives its first reason and run_update_task ends at once
// with the status off. A transport set on the app is used in place of the default one.
TaskEnv app_task_env(const app::App& app, std::string base_url) {
    TaskEnv env;
    env.base_url = std::move(base_url);
    env.public_key = app.definition.updater.public_key;
    env.running = app.definition.package.version;
    env.target = k_target;
    env.transport = app.transport ? app.transport : http::default_transport();
    // Linux has no installer of the program's packages: the task offers no updates here.
    return env;
}

// Returns the first reason not to run, or nullopt. The later code relies on these tests: the
// installer and the transport can be called, and the key can be decoded.
std::optional<std::string> why_off(const TaskEnv& env) {
    if (!env.install) return std::string("this platform has no installer");
    if (!check_url(env)) return std::string("the build names no https update service");
    if (auto key = minisign::decode_public_key(env.public_key); !key.ok())
        return fmt::format("the build's update key is unusable: {}", key.error());
    if (!env.transport) return std::string("no transport");
    return std::nullopt;
}

// The running version is part of the address, for example "update/linux-x86_64/1.4.0" after the
// base.
std::optional<std::string> check_url(const TaskEnv& env) {
    return service_url(env.base_url,
                       fmt::format("update/{}/{}", env.target, version_text(env.running)));
}

// Has three outcomes: an error text, an empty optional when there is nothing newer, or a verified
// package. The cheap tests of version, address and signature format come first, so a bad offer
// costs no download.
qo_core::Result<std::optional<Package>, std::string> check_once(const TaskEnv& env,
                                                                const minisign::PublicKey& key) {
    auto url = check_url(env);
    if (!url) return Err{std::string("no update service")};
    auto answer = env.transport->send(get(*url, offer_limit, std::chrono::seconds(30)));
    if (!answer.ok()) return Err{transport_text(answer.error())};
    // Status 204 has no offer to read and means that there is no update, so it must be handled
    // before the test for 200.
    if (answer->status == 204) return std::optional<Package>{};
    if (answer->status != 200) return Err{fmt::format("the service answered {}", answer->status)};
    auto offer = read_offer(answer->body);
    if (!offer.ok()) return Err{"the service's answer: " + offer.error()};

    auto version = definition::parse_version(offer->version);
    if (!version)
        return Err{fmt::format("the offered version \"{}\" is not a version", offer->version)};
    // An older or equal version is never offered, signed or not.
    if (*version <= env.running) {
        // Not an error: the caller shows it as up to date. With 1.4.0 running, an offer of 1.4.0
        // or 1.3.9 ends here.
        log::info(log_target, "the service offers {}, not newer than {}", offer->version,
                  version_text(env.running));
        return std::optional<Package>{};
    }
    const std::string file = file_name_of(offer->url);
    if (!offer->url.starts_with("https://") || file.empty())
        return Err{std::string("the package's address is not an https address of a file")};
    // A signature that can't be read is refused before anything is downloaded.
    auto signature = minisign::base64_decode(offer->signature);
    if (!signature.ok() || !minisign::parse_signature(*signature).ok())
        return Err{std::string(minisign::describe(minisign::VerifyError::malformed))};

    auto download =
        env.transport->send(get(offer->url, env.package_limit, std::chrono::seconds(600)));
    if (!download.ok()) return Err{"the download failed: " + transport_text(download.error())};
    if (download->status != 200)
        return Err{fmt::format("the download answered {}", download->status)};
    // Verifies the exact bytes that are handed on below. Success yields the trusted comment, whose
    // fields are compared with the offer next.
    auto comment = minisign::verify(key, *signature, download->body);
    if (!comment.ok()) return Err{std::string(minisign::describe(comment.error()))};
    // The signature must be made for this file of this version, so an older signed package
    // can't be passed off as a newer one.
    if (comment_field(*comment, "file") != std::string_view(file) ||
        comment_field(*comment, "version") != std::string_view(offer->version))
        return Err{std::string("the signature was made for another file or version")};
    return std::optional<Package>{Package{offer->version, file, std::move(download->body)}};
}

// Runs until it is told to stop or has installed a package. Each round without a package makes one
// check; once a package is found, the rounds only wait for an install request and for the window
// to be hidden.
void run_update_task(app::App& app, const TaskEnv& env, const std::function<bool()>& keep_going) {
    if (auto why = why_off(env)) {
        log::info(log_target, "updates are off: {}", *why);
        update::set_update_status(app, {Kind::off, {}});
        return;
    }
    app::AppState& s = *app.state();
    // value() may be taken directly because why_off has already decoded the same key with success.
    const auto key = minisign::decode_public_key(env.public_key).value();
    // Ends early when update_wake is notified, either by check_updates or by the stop callback of
    // UpdateTask.
    auto wait = [&](std::chrono::nanoseconds interval) {
        (void)shell::wait_update_or_wake(interval, s.update_wake);
    };
    // Kept across rounds, so waking up doesn't download the package again. It is emptied only
    // after a failed install.
    std::optional<Package> ready;
    while (keep_going()) {
        if (!ready) {
            update::set_update_status(app, {Kind::checking, {}});
            auto found = check_once(env, key);
            // The check can take minutes, since its download alone is allowed 600 seconds, so a
            // stop asked for meanwhile is honoured before the status changes.
            if (!keep_going()) return;
            if (!found.ok()) {
                log::warn(log_target, "update check failed: {}", found.error());
                update::set_update_status(app, {Kind::failed, {}});
                wait(env.failed_interval);
                continue;
            }
            if (!*found) {
                update::set_update_status(app, {Kind::upToDate, {}});
                wait(env.check_interval);
                continue;
            }
            // The first star opens the result and the second the optional; both were tested above.
            ready = std::move(**found);
            log::info(log_target, "update {} is ready", ready->version);
            // A request made before this package was found was for an older one.
            s.install_requested = false;
            update::set_update_status(app, {Kind::ready, ready->version});
        }
        if (s.install_requested && update::can_install_update_now(app)) {
            // Cleared before the attempt, so a failed install isn't repeated until the user asks
            // again.
            s.install_requested = false;
            log::info(log_target, "installing update {}", ready->version);
            if (auto st = env.install(*ready); !st.ok()) {
                log::warn(log_target, "installing update {} failed: {}", ready->version,
                          st.error());
                // Dropping the package makes the next round check and download afresh instead of
                // trying the same one.
                ready.reset();
                update::set_update_status(app, {Kind::failed, {}});
                wait(env.failed_interval);
                continue;
            }
            // The restart callback is optional. The task ends after a successful install whether
            // or not one is set.
            if (env.restart) env.restart();
            return;
        }
        // A request still standing here was held back by can_install_update_now, so it is tried
        // again after install_retry. Without a request the task sleeps for check_interval, or
        // until it is woken.
        wait(s.install_requested ? env.install_retry : env.check_interval);
    }
}

// The environment is moved into the run callback and lives as long as that does. The app is
// captured by reference and must outlive the task. The second callback wakes the waiting loop so
// that it notices a stop.
UpdateTask::UpdateTask(app::App& app, TaskEnv env)
    : m_task(
          log_target, "the update task",
          [&app, env = std::move(env)](const std::function<bool()>& keep_going) {
              run_update_task(app, env, keep_going);
          },
          [&app] {
              if (auto* s = app.state()) s->update_wake.notify_one();
          }) {}

}  // namespace qo_tray_lib::update
