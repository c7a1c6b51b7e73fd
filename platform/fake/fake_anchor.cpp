// SPDX-License-Identifier: MIT
// Keeps the library non-empty while it has no other sources.
namespace qo_platform_fake { int anchor = 0; }
