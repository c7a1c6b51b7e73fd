// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

#include "qo_platform/status.h"

namespace qo_platform {

/// Desktop notifications. Title and body are plain text; the backing escapes them.
class Notifier {
public:
    virtual ~Notifier() = default;

    /// Shows a notification; `on_click`, when set, runs on the desktop thread when the user
    /// clicks it. `click_label` names that action where the desktop offers it as a button.
    Status show(const std::string& title, const std::string& body,
                std::function<void()> on_click = {}, const std::string& click_label = {}) {
        return show_impl(title, body, std::move(on_click), click_label);
    }

protected:
    virtual Status show_impl(const std::string& title, const std::string& body,
                             std::function<void()> on_click, const std::string& click_label) = 0;
};

}  // namespace qo_platform
