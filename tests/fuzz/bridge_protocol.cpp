// Fuzz target: the page bridge's message decoder, which reads what any script
// in the web view posts. A call it accepts carries an object of arguments,
// and the refusal the shell sends back for an unknown command, which quotes
// the page's own command name, must be a plain ASCII script whatever bytes
// that name holds. So must an event's payload, which the page gets back.
#include "shell/bridge_protocol.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/permissions.hpp"

namespace {

bool is_plain_ascii(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace shell = quellmar::shell;
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  const auto decoded = shell::parse_call(message);
  if (!decoded) {
    if (decoded.error().empty()) std::abort();
    return 0;
  }
  // A call that is refused is still answered, with its reason.
  if (const auto* refused = std::get_if<shell::RefusedCall>(&*decoded)) {
    if (refused->reason.empty()) std::abort();
    if (!is_plain_ascii(shell::answer_script(refused->id, std::unexpected(refused->reason)))) {
      std::abort();
    }
    return 0;
  }
  const auto* call = &std::get<shell::BridgeCall>(*decoded);
  if (!call->args.is_object()) std::abort();

  const auto admitted = shell::admit_shell_operation(shell::Permissions{}, call->command);
  if (admitted) std::abort();  // an empty permission list grants nothing
  const std::string script = shell::answer_script(call->id, std::unexpected(admitted.error()));
  if (!is_plain_ascii(script)) std::abort();

  // An event the page emits comes back to it with its payload as sent, the
  // way the window's event.emit passes it on.
  if (const auto payload = call->args.find("payload"); payload != call->args.end()) {
    if (!is_plain_ascii(shell::event_script("event", nlohmann::json(*payload)))) std::abort();
  }
  return 0;
}
