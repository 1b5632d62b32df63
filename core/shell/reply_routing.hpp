// How the replies of a page call reach the page, written once for every
// backend: the answer and each event become bridge texts
// (bridge_protocol.hpp) and, with the request to end, go to the backend's
// transport, which carries them onto the window's thread. A backend supplies
// only the transport.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace quellmar::shell {

struct ReplyTransport {
  // The bridge texts this backend's page takes: messages to post, or
  // scripts to run.
  std::string (*answer_text)(std::uint64_t id,
                             const std::expected<nlohmann::ordered_json, std::string>& outcome);
  std::string (*event_text)(std::string_view event, const nlohmann::ordered_json& payload);
  // Both are called from any thread and run their work later on the
  // window's thread, each call on its own and in the order called (through
  // the backend's WorkQueue), and not at all once the window is gone.
  // `to_page` hands one text to the page.
  std::function<void(std::string text)> to_page;
  std::function<void(int status)> end;
};

// The replies of call `id`, carried by `transport`.
protocol::Replies route_replies(const ReplyTransport& transport, std::uint64_t id);

}  // namespace quellmar::shell
