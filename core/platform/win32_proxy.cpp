// The proxy route on Windows. libcurl with Schannel reads proxies only from
// environment variables, while Windows users set theirs in the system's
// Internet settings (a manual proxy with a bypass list, a configuration
// script, automatic detection); WinHTTP reads those settings for us and runs
// the script. The pure rules for the texts are in windows_proxy_rules.cpp.
// Depends on winhttp.
#include <windows.h>
#include <winhttp.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app_config_data.hpp"
#include "platform/proxy.hpp"
#include "platform/system.hpp"
#include "platform/windows_proxy_rules.hpp"
#include "text/utf16.hpp"

namespace quellmar::platform {
namespace {

// WinHTTP hands out its texts in GlobalAlloc memory that the caller frees.
struct GlobalFreeDeleter {
  void operator()(wchar_t* text) const { ::GlobalFree(text); }
};
using GlobalText = std::unique_ptr<wchar_t, GlobalFreeDeleter>;

std::string taken_text(wchar_t* text) {
  const GlobalText owned(text);
  return owned ? text::to_utf8(owned.get()) : std::string();
}

struct InternetDeleter {
  void operator()(void* handle) const { ::WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetDeleter>;

// The current user's Internet settings, as the system's settings page shows
// them.
struct UserSettings {
  bool auto_detect = false;
  std::string config_url;
  std::string proxy;
  std::string bypass;
};

std::optional<UserSettings> read_user_settings() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
  UserSettings settings;
  settings.auto_detect = config.fAutoDetect != FALSE;
  settings.config_url = taken_text(config.lpszAutoConfigUrl);
  settings.proxy = taken_text(config.lpszProxy);
  settings.bypass = taken_text(config.lpszProxyBypass);
  return settings;
}

// What automatic detection or the configuration script says for `url`;
// nullopt when neither is set or they give no answer (no script found, a
// script that fails).
std::optional<ProxyRoute> automatic_route(const UserSettings& settings, const std::string& url) {
  if (!settings.auto_detect && settings.config_url.empty()) return std::nullopt;
  const std::wstring agent = text::to_wide(std::string(config_data::identity.package_name));
  const InternetHandle session(::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return std::nullopt;
  const std::wstring wide_url = text::to_wide(url);
  const std::wstring config_url = text::to_wide(settings.config_url);
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (settings.auto_detect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!config_url.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = config_url.c_str();
  }
  WINHTTP_PROXY_INFO info{};
  // Without the user's credentials first, as WinHTTP's documentation asks;
  // with them only when the script's server demands a login.
  bool found = ::WinHttpGetProxyForUrl(session.get(), wide_url.c_str(), &options, &info);
  if (!found && ::GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE) {
    options.fAutoLogonIfChallenged = TRUE;
    found = ::WinHttpGetProxyForUrl(session.get(), wide_url.c_str(), &options, &info);
  }
  if (!found) return std::nullopt;
  const std::string proxy = taken_text(info.lpszProxy);
  (void)taken_text(info.lpszProxyBypass);
  if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
    if (auto chosen = windows::proxy_for_https(proxy)) {
      return ProxyRoute{ProxyRoute::Kind::proxy, std::move(*chosen)};
    }
  }
  return ProxyRoute{ProxyRoute::Kind::direct, {}};
}

}  // namespace

ProxyRoute system_proxy_for(const std::string& url) {
  // The variables libcurl itself reads for an https address.
  constexpr std::array<std::string_view, 4> proxy_variables{"https_proxy", "HTTPS_PROXY",
                                                            "all_proxy", "ALL_PROXY"};
  for (const std::string_view name : proxy_variables) {
    if (const auto value = environment_variable(name); value && !value->empty()) {
      return ProxyRoute{};
    }
  }
  const auto settings = read_user_settings();
  if (!settings) return ProxyRoute{ProxyRoute::Kind::direct, {}};
  if (auto route = automatic_route(*settings, url)) return std::move(*route);
  if (settings->proxy.empty() ||
      windows::bypasses_proxy(settings->bypass, windows::url_host(url))) {
    return ProxyRoute{ProxyRoute::Kind::direct, {}};
  }
  if (auto chosen = windows::proxy_for_https(settings->proxy)) {
    return ProxyRoute{ProxyRoute::Kind::proxy, std::move(*chosen)};
  }
  return ProxyRoute{ProxyRoute::Kind::direct, {}};
}

}  // namespace quellmar::platform
