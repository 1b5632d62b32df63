// Starts the installed launcher and lets it go.
#pragma once

#include <expected>
#include <string>

namespace quellmar::install {

// Starts "quellmar-launcher.exe" from `folder` with white space trimmed at
// both ends as run_installation trims it (otherwise not checked), with no
// arguments and that folder as working folder, and
// returns as soon as the process exists, keeping no handle to it. Error: the
// system error text of the failed start.
std::expected<void, std::string> start_launcher(const std::string& folder);

}  // namespace quellmar::install
