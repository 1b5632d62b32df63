// Decoding the arguments of the shell's own operations, the same for every
// backend: the members a page call names and the folder dialog's request.
// Pure; no GUI.
#pragma once

#include <expected>
#include <string>

#include "shell/bridge_protocol.hpp"

namespace quellmar::shell {

// The string member `key` of the call's arguments, or a failure naming the
// operation and the member.
std::expected<std::string, std::string> string_arg(const BridgeCall& call, const char* key);

// What dialog.open asks for. The page's one dialog picks one local folder, so
// only where to start is read (empty: the dialog's own choice); other
// options the page may send are not.
struct DialogRequest {
  std::string default_path;
};

// The request in a dialog.open call; fails for a `defaultPath` that is
// neither a string nor null.
std::expected<DialogRequest, std::string> dialog_request(const BridgeCall& call);

}  // namespace quellmar::shell
