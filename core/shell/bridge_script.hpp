// The script the shell puts into the page's main frame before any page
// script runs: it defines the frozen window.__QUELLMAR__ (invoke, listen,
// emit) and the drag region. Pure text; no GUI.
#pragma once

#include <string>

namespace quellmar::shell {

// The bridge script source.
std::string bridge_script();

}  // namespace quellmar::shell
