// SPDX-License-Identifier: MIT
// The script engine options of the page's process, which it takes from the environment it
// starts with; included inside platform/linux and by its tests.
#pragma once

// As GIO declares it, so that the tests need no GIO headers.
typedef struct _GAppLaunchContext GAppLaunchContext;

namespace qo_platform_linux {

/// Sets the options in this process's environment, each unless the user set it already. Call
/// once, before other threads run: setting the environment is not safe beside reading it.
void set_page_engine_options();

/// Takes the options `set_page_engine_options` set out of what `context` launches, so that
/// programs opened from here start with their own defaults.
void drop_page_engine_options(GAppLaunchContext* context);

}  // namespace qo_platform_linux
