// See router.hpp.
#include "protocol/router.hpp"

#include <algorithm>
#include <utility>

#include "protocol/messages.hpp"

namespace quellmar::protocol {

namespace {

// The shell's operations are named `facility.operation`, the program's
// commands never are. A caller that can hold grants is told that a dotted
// name nobody routes is not allowed, as for one it was not granted, so the
// page learns nothing of what exists beyond its grants.
bool is_operation_name(std::string_view name) {
  return name.find('.') != std::string_view::npos;
}

}  // namespace

Router::Router(std::vector<Route> routes) {
  for (auto& route : routes) add(std::move(route));
}

void Router::add(Route route) {
  if (find(route.name) == nullptr) routes_.push_back(std::move(route));
}

const Route* Router::find(std::string_view name) const {
  const auto found = std::ranges::find(routes_, name, &Route::name);
  return found != routes_.end() ? &*found : nullptr;
}

void Router::route(const Call& call, Replies replies, const Caller& caller) const {
  if (caller.admit) {
    if (auto admitted = caller.admit(call.name); !admitted) {
      replies.answer(std::unexpected(std::move(admitted.error())));
      return;
    }
  }
  const Route* route = find(call.name);
  if (route == nullptr) {
    const bool operation = caller.granted && is_operation_name(call.name);
    replies.answer(std::unexpected(operation ? messages::not_allowed(call.name)
                                             : messages::unknown_command(call.name)));
    return;
  }
  if (route->grant == Grant::needed && !(caller.granted && caller.granted(call.name))) {
    replies.answer(std::unexpected(messages::not_allowed(call.name)));
    return;
  }
  route->handler(call, std::move(replies));
}

}  // namespace quellmar::protocol
