// The page and the icon images carried inside the program. The definitions
// are generated at build time by tools/assets (quellmar-embed-assets) from
// the page build and icons/.
#pragma once

#include <span>

#include "shell/shell.hpp"

namespace quellmar::app {

// The page's files, Brotli-compressed, with the page script's hash source.
shell::AssetSet embedded_page_assets();

// The application icon at every size icons/ provides; empty while there is
// none.
std::span<const shell::Asset> embedded_icons();

}  // namespace quellmar::app
