// Decoding the arguments of the folder dialog, the same for every backend.
// Pure; no GUI.
#pragma once

#include <expected>
#include <string>

#include "protocol/call.hpp"

namespace quellmar::shell {

// What dialog.open asks for. The page's one dialog picks one local folder, so
// only where to start is read (empty: the dialog's own choice); other
// options the page may send are not.
struct DialogRequest {
  std::string default_path;
};

// The request in a dialog.open call; fails for a `defaultPath` that is
// neither a string nor null.
std::expected<DialogRequest, std::string> dialog_request(const protocol::Call& call);

}  // namespace quellmar::shell
