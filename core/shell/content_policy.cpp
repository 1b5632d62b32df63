// See content_policy.hpp.
#include "shell/content_policy.hpp"

namespace quellmar::shell {

// Writes "; " only once the header holds text, so none trails; a directive without sources becomes
// its bare name.
std::string policy_header(const ContentPolicy& policy) {
  std::string header;
  for (const auto& [directive, sources] : policy.directives) {
    if (!header.empty()) header += "; ";
    header += directive;
    for (const auto& source : sources) {
      header += ' ';
      header += source;
    }
  }
  return header;
}

}  // namespace quellmar::shell
