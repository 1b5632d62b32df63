// The texts of Windows' proxy settings, read as pure functions so that every
// host can compile and test them: the proxy list ("host:port", or
// "http=host:port;https=host:port;socks=host:port") that the Internet
// settings and a proxy auto-configuration answer give, and the bypass list
// ("<local>;*.example.com;10.*") of a manual proxy. win32_proxy.cpp asks
// WinHTTP for the texts and applies these rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quellmar::platform::windows {

// The proxy that `list` names for https addresses, in the form libcurl
// takes ("http://host:port", or "socks4://host:port" for a SOCKS entry).
// Entries are separated by ';' or white space. An "https=" entry wins, then
// the first entry without a scheme (it serves every scheme), then a "socks="
// entry; entries for other schemes never serve https. An entry that already names its scheme
// ("http://host:port") is kept as it is. nullopt when no entry serves https.
std::optional<std::string> proxy_for_https(std::string_view list);

// True when `host` (a host name or address, as in the request's url) is
// exempt from the manual proxy by `bypass_list`. Entries are separated by ';',
// ',' or white space and compared without regard to case; '*' stands for any
// run of characters, and "<local>" exempts every name without a dot.
bool bypasses_proxy(std::string_view bypass_list, std::string_view host);

// The host of an absolute url ("scheme://[user@]host[:port][/...]"), without
// the brackets of an IPv6 address; empty when the url has none.
std::string url_host(std::string_view url);

}  // namespace quellmar::platform::windows
