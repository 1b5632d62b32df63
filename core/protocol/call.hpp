// One call as every transport hands it on, and the replies it is given: the
// page bridge and the headless driver both read {id, cmd, args} into a Call
// and route it with the Replies of their own transport.
#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quellmar::protocol {

// A call's answer: the JSON value, or the failure string. Ordered because
// members are written in declaration order (`version` before `location`,
// `phase` first).
using Outcome = std::expected<nlohmann::ordered_json, std::string>;

struct Call {
  // As the caller sent it: the bridge's is an unsigned integer, the driver
  // echoes any JSON value (null when the request had none).
  nlohmann::json id;
  std::string name;
  nlohmann::json args;  // always an object
};

// Where the outcome of one call goes. `answer` is called exactly once per
// routed call, with the answer or the failure string; `emit` sends one event
// to every listener; `exit` asks the program to end with the given status (a
// successful launch). All three may be called from any thread: the transport
// moves them onto its own in the order they were called.
struct Replies {
  std::function<void(Outcome)> answer;
  std::function<void(std::string_view event, const nlohmann::ordered_json& payload)> emit;
  std::function<void(int status)> exit;
};

}  // namespace quellmar::protocol
