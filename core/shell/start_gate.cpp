// See start_gate.hpp.
#include "shell/start_gate.hpp"

#include "shell/messages.hpp"
#include "shell/permissions.hpp"

namespace quellmar::shell {

bool StartGate::page_called(std::string_view document_uri) {
  // Once open the gate stays open, so later messages skip the origin check.
  if (open_ || !is_page_uri(document_uri)) return false;
  open_ = true;
  return true;
}

std::string timed_out_detail() {
  // A test build bound to 2 s says "within 2 s" here.
  return "no answer within " + std::to_string(start_bound.count()) + " s";
}

std::string silent_page_reason() {
  return std::string(messages::page_silent) + timed_out_detail();
}

}  // namespace quellmar::shell
