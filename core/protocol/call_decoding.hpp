// Decoding one request, {"id": ID, "cmd": NAME, "args": {...}}, as the page
// bridge posts it and as the headless driver reads it from a line. Pure.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "protocol/call.hpp"

namespace quellmar::protocol {

// Which ids a transport can answer. The bridge settles a page promise by
// number; the driver echoes whatever its client sent, and null for none.
enum class CallIds { unsigned_integers, any_value };

// A request that names an id but cannot run as sent (no command name, or
// arguments that are not an object). It is answered at once with `reason`,
// so the caller never waits for nothing.
struct RefusedCall {
  nlohmann::json id;
  std::string reason;
};

using DecodedCall = std::variant<Call, RefusedCall>;

// Decodes `text`. A missing or null `args` is an empty object. A request
// with an id the transport can answer always decodes, to the call or to its
// refusal; otherwise this fails with the reason (messages.hpp), for the
// transport to report without an id or to drop.
std::expected<DecodedCall, std::string> decode_call(std::string_view text, CallIds ids);

}  // namespace quellmar::protocol
