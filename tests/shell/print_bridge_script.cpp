// Prints the bridge script and the names it is filled in with, as one JSON
// object, for the script's own tests (bridge_script_test.mjs), which run it
// in node against a fake channel.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/bridge_protocol.hpp"
#include "shell/bridge_script.hpp"

int main() {
  using namespace quellmar::shell;
  const nlohmann::json out = {{"script", bridge_script()},
                              {"handler", std::string(message_handler_name)},
                              {"receive", std::string(receive_function)}};
  std::fputs(out.dump().c_str(), stdout);
  return 0;
}
