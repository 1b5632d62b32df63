// See operation_args.hpp.
#include "shell/operation_args.hpp"

#include "protocol/arguments.hpp"

namespace quellmar::shell {

// Reads the one argument a folder dialog takes: an optional without a value becomes an empty path,
// a decoding error passes through unchanged.
std::expected<DialogRequest, std::string> dialog_request(const protocol::Call& call) {
  auto default_path = protocol::optional_string_arg(call, "defaultPath");
  if (!default_path) return std::unexpected(default_path.error());
  return DialogRequest{default_path->value_or("")};
}

}  // namespace quellmar::shell
