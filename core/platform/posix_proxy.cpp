// The proxy route on POSIX systems: the environment variables are how users
// set a proxy there, and libcurl reads them itself.
#include "platform/proxy.hpp"

namespace quellmar::platform {

ProxyRoute system_proxy_for(const std::string&) {
  return ProxyRoute{};
}

}  // namespace quellmar::platform
