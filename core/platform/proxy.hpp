// The proxy the user's settings give for an HTTPS request. posix_proxy.cpp
// and win32_proxy.cpp implement it; the pure rules for Windows' setting
// texts are in windows_proxy_rules.hpp.
#pragma once

#include <string>

namespace quellmar::platform {

// How one HTTPS request reaches its server.
struct ProxyRoute {
  enum class Kind {
    // The HTTP client's own rule: the proxy environment variables
    // (https_proxy, all_proxy and no_proxy, any case), else no proxy.
    environment,
    // No proxy, whatever the environment says.
    direct,
    // Through `proxy`.
    proxy,
  };
  Kind kind = Kind::environment;
  // Kind::proxy only: the proxy as libcurl takes it ("http://host:port").
  std::string proxy;
};

// The route the user's settings give for the https address `url`.
// POSIX: always the environment rule, which is the user's setting there.
// Windows: the environment rule too when https_proxy, HTTPS_PROXY, all_proxy
// or ALL_PROXY is set, so an explicit setting keeps precedence; otherwise the
// current user's Internet settings, through WinHTTP: automatic detection or
// a configuration script first (their answer for this url), then the manual
// proxy unless its bypass list exempts the host, else direct. A lookup that
// fails (no script found, a script that fails) counts as no answer. Never
// fails itself.
ProxyRoute system_proxy_for(const std::string& url);

}  // namespace quellmar::platform
