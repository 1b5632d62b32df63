// The user's proxy under Wine: the Internet settings written to the registry
// as Windows' settings page writes them, read back through WinHTTP, and
// requests to the loopback test release server that go through the tests'
// own CONNECT proxy, around it, or fail at it. Started by
// with_release_server.sh.
#include "platform/proxy.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "build_config.hpp"
#include "connect_proxy.hpp"
#include "install/pipeline.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/system.hpp"
#include "release/download.hpp"
#include "release/manifest.hpp"
#include "text/utf16.hpp"
#include "windows_test_support.hpp"

namespace quellmar::install {
namespace {

using platform::ProxyRoute;
using test::ConnectProxy;
using text::to_wide;

constexpr wchar_t connections_key[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr wchar_t settings_value[] = L"DefaultConnectionSettings";

// The flags of the settings, as the settings page sets them.
constexpr std::uint32_t use_direct = 0x1;
constexpr std::uint32_t use_proxy = 0x2;
constexpr std::uint32_t use_script = 0x4;

// The variables that make the environment's proxy rule apply.
constexpr std::array<const wchar_t*, 4> proxy_variables{L"https_proxy", L"HTTPS_PROXY",
                                                        L"all_proxy", L"ALL_PROXY"};

// The binary form Windows keeps the Internet settings in: a version, a
// change counter, the flags, then the proxy list, the bypass list and the
// script address, each as a length and its characters, then reserved space.
std::string connection_settings(std::uint32_t flags, std::string_view proxy,
                                std::string_view bypass = {}, std::string_view script = {}) {
  std::string blob;
  const auto put_number = [&blob](std::size_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
      blob.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
  };
  const auto put_text = [&](std::string_view text) {
    put_number(text.size());
    blob += text;
  };
  put_number(0x46);
  put_number(1);
  put_number(flags);
  put_text(proxy);
  put_text(bypass);
  put_text(script);
  blob.append(32, '\0');
  return blob;
}

// The settings value of the Wine prefix, as it was before the test, put
// back afterwards; in between the test writes its own.
class SavedInternetSettings {
 public:
  SavedInternetSettings() {
    DWORD size = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, connections_key, settings_value, RRF_RT_REG_BINARY,
                       nullptr, nullptr, &size) == ERROR_SUCCESS) {
      std::string value(size, '\0');
      if (::RegGetValueW(HKEY_CURRENT_USER, connections_key, settings_value, RRF_RT_REG_BINARY,
                         nullptr, value.data(), &size) == ERROR_SUCCESS) {
        value.resize(size);
        saved_ = value;
      }
    }
  }
  ~SavedInternetSettings() {
    if (saved_) {
      write(*saved_);
    } else {
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, connections_key, settings_value);
    }
  }
  SavedInternetSettings(const SavedInternetSettings&) = delete;
  SavedInternetSettings& operator=(const SavedInternetSettings&) = delete;

  static bool write(const std::string& blob) {
    return ::RegSetKeyValueW(HKEY_CURRENT_USER, connections_key, settings_value, REG_BINARY,
                             blob.data(), static_cast<DWORD>(blob.size())) == ERROR_SUCCESS;
  }

 private:
  std::optional<std::string> saved_;
};

class SystemProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* name : proxy_variables) ::SetEnvironmentVariableW(name, nullptr);
    ::SetEnvironmentVariableW(L"APPDATA", to_wide(scratch_.file("appdata")).c_str());
    // The lock and the setup file of this test alone (the test builds' seam):
    // the Wine tests run side by side in one prefix.
    ::SetEnvironmentVariableW(L"QUELLMAR_TEST_PRIVATE_BASE",
                              to_wide(scratch_.file("private")).c_str());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, std::wstring(build::uninstall_subkey).c_str());
    const auto url = platform::environment_variable("QUELLMAR_TEST_RELEASE_URL");
    const auto ca = platform::environment_variable("QUELLMAR_TEST_RELEASE_CA");
    ASSERT_TRUE(url && ca) << "run through with_release_server.sh";
    config_ = release::ReleaseConfig{*url, QUELLMAR_DEMO_PUBLIC_KEY, *ca};
    // "https://localhost:<port>": what a tunnel to the server asks for.
    server_ = url->substr(std::string_view("https://").size());
  }
  void TearDown() override {
    for (const wchar_t* name : proxy_variables) ::SetEnvironmentVariableW(name, nullptr);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, std::wstring(build::uninstall_subkey).c_str());
  }

  // The manual proxy `proxy`, with `bypass`, as the user's setting.
  static void use_manual_proxy(const std::string& proxy, const std::string& bypass = {}) {
    ASSERT_TRUE(
        SavedInternetSettings::write(connection_settings(use_direct | use_proxy, proxy, bypass)));
  }

  std::string connect_line() const { return "CONNECT " + server_ + " HTTP/1.1"; }

  SavedInternetSettings saved_settings_;
  test::ScratchFolder scratch_;
  release::ReleaseConfig config_;
  std::string server_;
};

TEST_F(SystemProxy, TheUsersSettingsGiveTheRouteForEachAddress) {
  const struct {
    std::uint32_t flags;
    const char* proxy;
    const char* bypass;
    const char* url;
    ProxyRoute::Kind kind;
    const char* chosen;
  } cases[] = {
      {use_direct | use_proxy, "127.0.0.1:3128", "", "https://releases.example/x",
       ProxyRoute::Kind::proxy, "http://127.0.0.1:3128"},
      {use_direct | use_proxy, "http=web:80;https=secure:443", "", "https://releases.example/x",
       ProxyRoute::Kind::proxy, "http://secure:443"},
      {use_direct | use_proxy, "proxy.corp:3128", "<local>", "https://localhost:8443/x",
       ProxyRoute::Kind::direct, ""},
      {use_direct | use_proxy, "proxy.corp:3128", "<local>", "https://releases.example/x",
       ProxyRoute::Kind::proxy, "http://proxy.corp:3128"},
      {use_direct | use_proxy, "proxy.corp:3128", "*.example;intranet",
       "https://cdn.releases.example/x", ProxyRoute::Kind::direct, ""},
      {use_direct | use_proxy, "http=web:80", "", "https://releases.example/x",
       ProxyRoute::Kind::direct, ""},
      // A proxy written down but switched off.
      {use_direct, "proxy.corp:3128", "", "https://releases.example/x", ProxyRoute::Kind::direct,
       ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SavedInternetSettings::write(connection_settings(c.flags, c.proxy, c.bypass)));
    const ProxyRoute route = platform::system_proxy_for(c.url);
    EXPECT_EQ(route.kind, c.kind) << c.proxy << " / " << c.bypass << " for " << c.url;
    EXPECT_EQ(route.proxy, c.chosen) << c.proxy << " / " << c.bypass << " for " << c.url;
  }
}

TEST_F(SystemProxy, AProxyEnvironmentVariableKeepsPrecedenceOverTheSettings) {
  use_manual_proxy("proxy.corp:3128");
  for (const wchar_t* name : proxy_variables) {
    ::SetEnvironmentVariableW(name, L"http://127.0.0.1:1");
    EXPECT_EQ(platform::system_proxy_for("https://releases.example/x").kind,
              ProxyRoute::Kind::environment)
        << text::to_utf8(name);
    ::SetEnvironmentVariableW(name, nullptr);
  }
  // Set but empty counts as unset, as for libcurl.
  ::SetEnvironmentVariableW(L"https_proxy", L"");
  EXPECT_EQ(platform::system_proxy_for("https://releases.example/x").kind, ProxyRoute::Kind::proxy);

  // End to end: the settings name a proxy that refuses every tunnel, the
  // environment one that tunnels; the request takes the environment's.
  ConnectProxy refusing(ConnectProxy::Mode::refuse);
  ConnectProxy tunnel(ConnectProxy::Mode::tunnel);
  use_manual_proxy(refusing.address());
  ::SetEnvironmentVariableW(L"https_proxy", to_wide("http://" + tunnel.address()).c_str());
  const auto latest = release::fetch_latest_release(config_);
  ASSERT_TRUE(latest) << latest.error();
  EXPECT_EQ(tunnel.requests(), std::vector<std::string>{connect_line()});
  EXPECT_TRUE(refusing.requests().empty());
}

TEST_F(SystemProxy, TheInstallationGoesThroughTheManualProxy) {
  ConnectProxy proxy(ConnectProxy::Mode::tunnel);
  use_manual_proxy(proxy.address());
  const std::string folder = scratch_.file("Quellmar");
  const auto installed =
      run_installation(config_, Options{folder, false, false, true}, [](const InstallProgress&) {});
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, "1.4.0");
  EXPECT_EQ(platform::file_kind(platform::join_path(folder, "quellmar-launcher.exe")),
            platform::FileKind::regular);
  // One tunnel for the manifest, one for the download.
  EXPECT_EQ(proxy.requests(), (std::vector<std::string>{connect_line(), connect_line()}));
}

TEST_F(SystemProxy, AHostInTheBypassListGoesDirect) {
  ConnectProxy proxy(ConnectProxy::Mode::refuse);
  for (const char* bypass : {"<local>", "localhost", "intranet;LOCALHOST", "local*"}) {
    use_manual_proxy(proxy.address(), bypass);
    const auto latest = release::fetch_latest_release(config_);
    ASSERT_TRUE(latest) << bypass << ": " << latest.error();
    EXPECT_EQ(latest->version, "1.4.0");
  }
  EXPECT_TRUE(proxy.requests().empty());
}

TEST_F(SystemProxy, AProxyThatRefusesTheTunnelOrCannotBeReachedFailsLikeAnyConnection) {
  ConnectProxy refusing(ConnectProxy::Mode::refuse);
  const std::string unreachable = "127.0.0.1:" + std::to_string(test::unused_port());
  for (const std::string& address : {refusing.address(), unreachable}) {
    use_manual_proxy(address);
    const auto latest = release::fetch_latest_release(config_);
    ASSERT_FALSE(latest) << address;
    EXPECT_TRUE(latest.error().starts_with("não foi possível consultar a versão mais recente: "))
        << latest.error();
  }
  EXPECT_EQ(refusing.requests(), std::vector<std::string>{connect_line()});
}

TEST_F(SystemProxy, AConfigurationScriptChoosesTheProxyForEachAddress) {
  ConnectProxy tunnel(ConnectProxy::Mode::tunnel);
  // The script's own server is a second proxy object: it answers the GET.
  ConnectProxy script_server(ConnectProxy::Mode::refuse,
                             "function FindProxyForURL(url, host) {\n"
                             "  if (host == \"localhost\") return \"PROXY " +
                                 tunnel.address() +
                                 "\";\n"
                                 "  return \"DIRECT\";\n"
                                 "}\n");
  const std::string script = "http://" + script_server.address() + "/proxy.pac";
  ASSERT_TRUE(
      SavedInternetSettings::write(connection_settings(use_direct | use_script, "", "", script)));
  const ProxyRoute route = platform::system_proxy_for("https://releases.example/x");
  EXPECT_EQ(route.kind, ProxyRoute::Kind::direct);

  const auto latest = release::fetch_latest_release(config_);
  ASSERT_TRUE(latest) << latest.error();
  EXPECT_EQ(tunnel.requests(), std::vector<std::string>{connect_line()});
}

}  // namespace
}  // namespace quellmar::install
