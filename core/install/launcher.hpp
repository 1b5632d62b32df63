// Starts the installed launcher and lets it go.
#pragma once

#include <expected>
#include <string>

namespace quellmar::install {

// Starts "quellmar-launcher.exe" from `folder` (used exactly as given: not
// trimmed or checked), with no arguments and `folder` as working folder, and
// returns as soon as the process exists, keeping no handle to it. Error: the
// system error text of the failed start.
std::expected<void, std::string> start_launcher(const std::string& folder);

}  // namespace quellmar::install
