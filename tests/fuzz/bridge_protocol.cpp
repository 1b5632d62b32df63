// Fuzz target: the page bridge's call decoder, which reads what any script
// in the web view posts. A call it accepts carries an object of arguments,
// and the refusal the router sends back for a call nobody routes, which
// quotes the page's own command name, must be a plain ASCII script whatever
// bytes that name holds. So must an event's payload, which the page gets
// back.
#include "shell/bridge_protocol.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/call_decoding.hpp"
#include "protocol/router.hpp"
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
  namespace protocol = quellmar::protocol;
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  const auto decoded = protocol::decode_call(message, protocol::CallIds::unsigned_integers);
  if (!decoded) {
    if (decoded.error().empty()) std::abort();
    return 0;
  }
  // A call that is refused is still answered, with its reason.
  if (const auto* refused = std::get_if<protocol::RefusedCall>(&*decoded)) {
    const auto id = refused->id.get<std::uint64_t>();
    if (refused->reason.empty()) std::abort();
    if (!is_plain_ascii(shell::answer_script(id, std::unexpected(refused->reason)))) std::abort();
    return 0;
  }
  const auto* call = &std::get<protocol::Call>(*decoded);
  if (!call->args.is_object()) std::abort();

  // No route and an empty permission list: every call is refused, once.
  const shell::Permissions nothing_granted{"main", "quellmar://localhost", {}};
  std::vector<std::string> scripts;
  protocol::Router().route(
      *call,
      protocol::Replies{.answer =
                            [&](protocol::Outcome outcome) {
                              if (outcome) std::abort();
                              scripts.push_back(
                                  shell::answer_script(call->id.get<std::uint64_t>(), outcome));
                            },
                        .emit = {},
                        .exit = {}},
      shell::page_caller(nothing_granted, "main", "quellmar://localhost/index.html"));
  if (scripts.size() != 1 || !is_plain_ascii(scripts.front())) std::abort();

  // An event the page emits comes back to it with its payload as sent, the
  // way the window's event.emit passes it on.
  if (const auto payload = call->args.find("payload"); payload != call->args.end()) {
    if (!is_plain_ascii(shell::event_script("event", nlohmann::json(*payload)))) std::abort();
  }
  return 0;
}
