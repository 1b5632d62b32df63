// See reply_routing.hpp.
#include "shell/reply_routing.hpp"

#include <utility>

namespace quellmar::shell {

// Builds the callbacks through which a call answers, emits events or ends the program. Each holds
// its own copy of the transport, so it works after the caller's is gone; only the answer carries
// `id`.
protocol::Replies route_replies(const ReplyTransport& transport, std::uint64_t id) {
  return protocol::Replies{
      .answer =
          [transport, id](std::expected<nlohmann::ordered_json, std::string> outcome) {
            transport.to_page(transport.answer_text(id, outcome));
          },
      .emit =
          [transport](std::string_view event, const nlohmann::ordered_json& payload) {
            transport.to_page(transport.event_text(event, payload));
          },
      .exit = [transport](int status) { transport.end(status); },
  };
}

}  // namespace quellmar::shell
