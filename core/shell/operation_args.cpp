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

std::expected<bool, std::string> bool_arg(const BridgeCall& call, const char* key, bool fallback) {
  const auto found = call.args.find(key);
  if (found == call.args.end() || found->is_null()) return fallback;
  if (!found->is_boolean()) {
    return std::unexpected("invalid args for " + call.command + ": `" + key +
                           "` must be a boolean");
  }
  return found->get<bool>();
}

std::expected<DialogRequest, std::string> dialog_request(const BridgeCall& call) {
  auto directory = bool_arg(call, "directory", false);
  if (!directory) return std::unexpected(directory.error());
  auto multiple = bool_arg(call, "multiple", false);
  if (!multiple) return std::unexpected(multiple.error());
  DialogRequest request{*directory, *multiple, {}};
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
