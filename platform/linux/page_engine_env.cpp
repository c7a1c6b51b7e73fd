// SPDX-License-Identifier: MIT
// The script engine options of the page's process, set in the environment it starts with and
// taken out of what the program launches.
#include <gio/gio.h>

#include <array>
#include <atomic>
#include <cstdlib>

#include "qo_platform_linux/page_engine.h"

namespace qo_platform_linux {

namespace {

struct EngineOption {
    const char* name;
    const char* value;
};

constexpr std::array page_engine_options{
    // A page drawn once per poll runs well enough in the engine's interpreter; the compilers'
    // code, caches and profiles cost the page's process over 10 MB.
    EngineOption{"JSC_useJIT", "false"},
    // The interpreter's code for the page's functions is kept: the engine drops code older than
    // a few seconds at each collection, and the first show after a quiet while made it again,
    // about 60 ms more before the list was drawn.
    EngineOption{"JSC_forceCodeBlockLiveness", "true"},
};

// Which options this process set (a value the user set is left alone and passed on).
std::array<std::atomic<bool>, page_engine_options.size()> g_engine_option_set{};

}  // namespace

void set_page_engine_options() {
    for (std::size_t i = 0; i < page_engine_options.size(); ++i) {
        const auto& option = page_engine_options[i];
        if (std::getenv(option.name) != nullptr) continue;
        setenv(option.name, option.value, 1);
        g_engine_option_set[i] = true;
    }
}

void drop_page_engine_options(GAppLaunchContext* context) {
    for (std::size_t i = 0; i < page_engine_options.size(); ++i)
        if (g_engine_option_set[i])
            g_app_launch_context_unsetenv(context, page_engine_options[i].name);
}

}  // namespace qo_platform_linux
