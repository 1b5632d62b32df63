// The texts of Windows' proxy settings, checked on every host.
#include "platform/windows_proxy_rules.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quellmar::platform {
namespace {

TEST(WindowsProxyRules, TheProxyForHttpsComesFromTheEntryThatServesHttps) {
  const struct {
    const char* list;
    std::optional<std::string> proxy;
  } cases[] = {
      {"proxy.corp:3128", "http://proxy.corp:3128"},
      {"  proxy.corp:3128  ", "http://proxy.corp:3128"},
      {"127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"[::1]:8080", "http://[::1]:8080"},
      {"http=web:80;https=secure:443;ftp=files:21", "http://secure:443"},
      {"HTTPS=secure:443", "http://secure:443"},
      {"http=web:80 https=secure:443", "http://secure:443"},
      {"every:3128;https=secure:443", "http://secure:443"},
      {"https=secure:443;every:3128", "http://secure:443"},
      {"first:1;second:2", "http://first:1"},
      {"http=web:80;socks=sock:1080", "socks4://sock:1080"},
      {"socks=sock:1080;every:3128", "http://every:3128"},
      {"http://proxy.corp:3128", "http://proxy.corp:3128"},
      {"https=http://secure:443", "http://secure:443"},
      // Entries for other schemes never serve https addresses.
      {"http=web:80", std::nullopt},
      {"http=web:80;ftp=files:21", std::nullopt},
      {"https=", std::nullopt},
      {"", std::nullopt},
      {" ; ;", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows::proxy_for_https(c.list), c.proxy) << '"' << c.list << '"';
  }
}

TEST(WindowsProxyRules, TheBypassListExemptsMatchingHostsAndLocalNames) {
  const struct {
    const char* bypass;
    const char* host;
    bool bypassed;
  } cases[] = {
      {"<local>", "localhost", true},
      {"<local>", "intranet", true},
      {"<LOCAL>", "intranet", true},
      {"<local>", "releases.example", false},
      {"<local>", "127.0.0.1", false},
      {"<local>", "::1", false},
      {"releases.example", "releases.example", true},
      {"releases.example", "RELEASES.Example", true},
      {"Releases.Example", "releases.example", true},
      {"releases.example", "cdn.releases.example", false},
      {"releases.example", "releases.example.evil", false},
      {"*.example", "cdn.releases.example", true},
      {"*.example", "example", false},
      {"10.*", "10.1.2.3", true},
      {"10.*", "110.1.2.3", false},
      {"*", "anything", true},
      {"*cdn*", "eu-cdn-3.example", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbYcZ", false},
      {"other;<local>", "localhost", true},
      {"other, localhost", "localhost", true},
      {"other\tlocalhost", "localhost", true},
      {"first.example;second.example", "second.example", true},
      {"first.example;second.example", "third.example", false},
      {"", "localhost", false},
      {";;", "localhost", false},
      {"*", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows::bypasses_proxy(c.bypass, c.host), c.bypassed)
        << '"' << c.bypass << "\" for \"" << c.host << '"';
  }
}

TEST(WindowsProxyRules, TheHostIsTakenFromTheUrlWithoutUserPortOrBrackets) {
  const struct {
    const char* url;
    const char* host;
  } cases[] = {
      {"https://releases.example/launcher/latest.json", "releases.example"},
      {"https://releases.example:8443/launcher/latest.json", "releases.example"},
      {"https://localhost:8443", "localhost"},
      {"https://user:secret@releases.example:8443/x", "releases.example"},
      {"https://releases.example?x=1", "releases.example"},
      {"https://releases.example#top", "releases.example"},
      {"https://[::1]:8443/x", "::1"},
      {"https://[::1", ""},
      {"releases.example/x", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows::url_host(c.url), c.host) << '"' << c.url << '"';
  }
}

}  // namespace
}  // namespace quellmar::platform
