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

// The boolean member `key`; `fallback` when it is absent or null.
std::expected<bool, std::string> bool_arg(const BridgeCall& call, const char* key, bool fallback);

// What dialog.open asks for: folders or files, one or several, and where to
// start (empty: the dialog's own choice).
struct DialogRequest {
  bool directory = false;
  bool multiple = false;
  std::string default_path;
};

// The request in a dialog.open call; fails for a member of the wrong type.
std::expected<DialogRequest, std::string> dialog_request(const BridgeCall& call);

}  // namespace quellmar::shell
