// From a call's name to its handler, with the checks every call meets on
// the way: whether this caller may call at all, whether the name is routed,
// and, for the shell's operations, whether the caller holds the grant. Every
// refusal is answered, so no caller waits for nothing. Pure.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/call.hpp"

namespace quellmar::protocol {

// Carries out one admitted call and answers through `replies`, now or later.
// Called on the transport's thread (the event loop).
using Handler = std::function<void(const Call& call, Replies replies)>;

// The program's commands may be called by any admitted caller; the shell's
// operations only by one holding their grant.
enum class Grant { not_needed, needed };

struct Route {
  std::string_view name;  // static text
  Grant grant = Grant::not_needed;
  Handler handler;
};

// What a transport knows of whoever sent the call.
struct Caller {
  // Refuses a caller that may not call anything (another origin); none for
  // a transport whose every caller is admitted.
  std::function<std::expected<void, std::string>(std::string_view name)> admit;
  // Whether the caller holds the grant for `name`; none for a caller that
  // can hold no grants (the headless driver's).
  std::function<bool(std::string_view name)> granted;
};

class Router {
 public:
  Router() = default;
  explicit Router(std::vector<Route> routes);

  // Adds one route; a name already routed keeps its first handler.
  void add(Route route);

  // Admits the call and hands it to its handler, or answers the refusal:
  // the caller's own, messages::unknown_command or messages::not_allowed.
  // Names are compared exactly, byte for byte.
  void route(const Call& call, Replies replies, const Caller& caller = {}) const;

 private:
  const Route* find(std::string_view name) const;

  std::vector<Route> routes_;
};

}  // namespace quellmar::protocol
