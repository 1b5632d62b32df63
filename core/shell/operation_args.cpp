// See operation_args.hpp.
#include "shell/operation_args.hpp"

namespace quellmar::shell {

std::expected<std::string, std::string> string_arg(const BridgeCall& call, const char* key) {
  const auto found = call.args.find(key);
  if (found == call.args.end() || !found->is_string()) {
    return std::unexpected("invalid args for " + call.command + ": `" + key + "` must be a string");
  }
  return found->get<std::string>();
}

std::expected<DialogRequest, std::string> dialog_request(const BridgeCall& call) {
  DialogRequest request;
  if (const auto found = call.args.find("defaultPath");
      found != call.args.end() && !found->is_null()) {
    if (!found->is_string()) {
      return std::unexpected("invalid args for " + call.command +
                             ": `defaultPath` must be a string");
    }
    request.default_path = found->get<std::string>();
  }
  return request;
}

}  // namespace quellmar::shell
