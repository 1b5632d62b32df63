// The manifest client against the loopback release server: every message,
// in the order the checks run.
#include "release/manifest.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/test_release_server.hpp"

namespace quellmar::release {
namespace {

using test::Response;

// Put in front of failures at the request stage. A body that breaks off, is too large or does not
// parse gives its message without it, and the tests below check both sides.
constexpr const char* prefix = "não foi possível consultar a versão mais recente: ";

class Manifest : public testing::Test {
 protected:
  ReleaseConfig config() const { return {server.base_url(), "", server.ca_pem()}; }
  // Publishes the body at the fixed manifest path and then fetches it. A later call in the same
  // test replaces the earlier answer, which the loops over case tables depend on.
  std::expected<LatestRelease, std::string> fetch(const std::string& body) {
    server.serve("/launcher/latest.json", Response::text(body));
    return fetch_latest_release(config());
  }
  std::string base() const { return server.base_url(); }

  test::TestReleaseServer server;
};

TEST_F(Manifest, ACompleteManifestGivesItsThreeTextsUnchanged) {
  // The literal is split around base() because the server's address is known only at run time and
  // the url has to start with it. The numeric linux url, the notes array and the size member are
  // there to be ignored.
  const auto release = fetch(R"({"version": " 2.1.0 ", "notes": [1], "platforms": {
      "linux-x86_64": {"url": 1},
      "windows-x86_64": {"url": ")" +
                             base() + R"(/files/setup 2.1.0.exe?x=1",
                         "signature": "", "size": 12}}})");
  ASSERT_TRUE(release.has_value()) << release.error();
  // The blanks around the version survive, so code that compares versions receives the text
  // exactly as published.
  EXPECT_EQ(release->version, " 2.1.0 ");
  EXPECT_EQ(release->url, base() + "/files/setup 2.1.0.exe?x=1");
  // An empty signature counts as present here; this step checks that the member exists and is a
  // string, not what it holds.
  EXPECT_EQ(release->signature, "");
}

TEST_F(Manifest, MissingOrMistypedMembersGiveTheFirstFailingChecksMessage) {
  // Already wrapped in JSON quotes, so it can be spliced into the entries below as a finished
  // value.
  const std::string url = "\"" + base() + "/s.exe\"";
  const std::string version_missing = "versão ausente na resposta do servidor";
  const std::string url_missing = "link de download ausente";
  const std::string signature_missing = "assinatura ausente";
  const std::string outside = "o link de download aponta para fora do servidor esperado";
  // Adds the comma only when both parts are given, so a case can leave one out and still be valid
  // JSON. Without that, the parser's message would hide the check being tested.
  auto manifest = [](const std::string& version, const std::string& platforms) {
    return "{" + version + (version.empty() || platforms.empty() ? "" : ",") + platforms + "}";
  };
  auto windows = [](const std::string& entry) {
    return R"("platforms": {"windows-x86_64": {)" + entry + "}}";
  };
  const std::string complete = windows("\"url\": " + url + ", \"signature\": \"sig\"");
  // Pairs a body with its expected message, where an empty message means success. The order of the
  // checks is version, url, signature, and then the address of the url. An empty version string
  // passes, while a number or null is treated like a missing one, and so is a top level that is an
  // array or a string.
  const std::pair<std::string, std::string> cases[] = {
      {manifest(R"("version": "")", complete), ""},
      {manifest(R"("version": 2)", complete), version_missing},
      {manifest(R"("version": null)", complete), version_missing},
      {manifest("", complete), version_missing},
      {"{}", version_missing},
      {"[]", version_missing},
      {R"("2.1.0")", version_missing},
      {manifest(R"("version": "1")", ""), url_missing},
      {manifest(R"("version": "1")", R"("platforms": {"linux-x86_64": {}})"), url_missing},
      {manifest(R"("version": "1")", R"("platforms": [])"), url_missing},
      {manifest(R"("version": "1")", R"("platforms": {"windows-x86_64": "x"})"), url_missing},
      {manifest(R"("version": "1")", windows(R"("signature": "sig")")), url_missing},
      {manifest(R"("version": "1")", windows(R"("url": 5, "signature": "sig")")), url_missing},
      {manifest(R"("version": "1")", windows("\"url\": " + url)), signature_missing},
      {manifest(R"("version": "1")", windows("\"url\": " + url + ", \"signature\": {}")),
       signature_missing},
      // A wrong url only counts once the signature is there.
      {manifest(R"("version": "1")", windows(R"("url": "https://elsewhere/x")")),
       signature_missing},
  };
  for (const auto& [body, error] : cases) {
    SCOPED_TRACE(body);
    const auto release = fetch(body);
    if (error.empty()) {
      EXPECT_TRUE(release.has_value()) << release.error();
    } else {
      ASSERT_FALSE(release.has_value());
      EXPECT_EQ(release.error(), error);
    }
  }
}

TEST_F(Manifest, TheDownloadAddressMustBeginWithTheBaseAddressAndASlash) {
  // URL schemes ignore letter case, but the check compares plain text, so the same address written
  // with HTTPS has to be refused.
  std::string upper_scheme = base();
  upper_scheme.replace(0, 5, "HTTPS");
  const std::pair<std::string, bool> cases[] = {
      {base() + "/", true},
      {base() + "/launcher/setup.exe", true},
      {base() + "/?download=1", true},
      {base(), false},
      {base() + ".evil.example/setup.exe", false},
      {base() + "0/setup.exe", false},
      {upper_scheme + "/setup.exe", false},
      {"https://localhost" + base().substr(base().rfind(':')) + "/setup.exe", false},
      {"/launcher/setup.exe", false},
      {"", false},
  };
  for (const auto& [url, accepted] : cases) {
    SCOPED_TRACE(url);
    // Built by the JSON library and not by joining strings, so the url is escaped as needed. The
    // nested pairs that start with a string become objects.
    const nlohmann::json manifest = {
        {"version", "1"}, {"platforms", {{"windows-x86_64", {{"url", url}, {"signature", "s"}}}}}};
    const auto release = fetch(manifest.dump());
    if (accepted) {
      EXPECT_TRUE(release.has_value());
    } else {
      ASSERT_FALSE(release.has_value());
      EXPECT_EQ(release.error(), "o link de download aponta para fora do servidor esperado");
    }
  }
}

TEST_F(Manifest, BodiesThatAreNotOneJsonValueGiveTheReadersDescriptionAlone) {
  for (const std::string body : {"{} extra", "", "{\"a\":"}) {
    SCOPED_TRACE(body);
    std::string expected;
    // Parses the same body directly to learn the library's own wording, so the test does not have
    // to spell out its messages.
    try {
      const auto ignored = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& error) {
      expected = error.what();
    }
    // Also catches a body that parses after all: nothing would be thrown, expected would stay
    // empty and the test would stop here.
    ASSERT_TRUE(expected.starts_with("[json.exception.parse_error."));
    const auto release = fetch(body);
    ASSERT_FALSE(release.has_value());
    EXPECT_EQ(release.error(), expected);
  }
  // Whitespace around the value is legal JSON, so this body gets past the parser and fails at the
  // version check, because 1 is not a string.
  const auto padded = fetch(" \n{\"version\": 1}\r\n ");
  ASSERT_FALSE(padded.has_value());
  EXPECT_EQ(padded.error(), "versão ausente na resposta do servidor");
}

TEST_F(Manifest, AManifestNestedTooDeeplyIsRefusedInsteadOfOverflowingTheStack) {
  // The brackets are balanced, so depth is the one thing wrong with this body, and it lies far
  // beyond the limit of 64.
  const std::size_t levels = 100'000;
  const auto release =
      fetch("{\"version\": " + std::string(levels, '[') + std::string(levels, ']') + "}");
  ASSERT_FALSE(release.has_value());
  EXPECT_EQ(release.error(), "JSON nested deeper than 64 levels");
}

TEST_F(Manifest, ABodyThatIsNotUtf8GivesTheCheckersDescriptionAlone) {
  // The text before the bad byte, {"version": ", is 13 bytes long, which gives index 13. \xC3
  // opens a two-byte sequence, but the bracket after it cannot continue one.
  const auto release = fetch("{\"version\": \"\xC3(\"}");
  ASSERT_FALSE(release.has_value());
  EXPECT_EQ(release.error(), "invalid utf-8 sequence of 1 bytes from index 13");
}

TEST_F(Manifest, ABodyOverTenMebibytesIsRefusedWithoutPrefix) {
  // The JSON text is 14 bytes long, so the whole body ends 6 bytes below the limit. Getting the
  // version message shows that it was read to its end and parsed.
  const std::string padding(manifest_size_limit - 20, ' ');
  const std::string exactly = padding + "{\"version\": 1}";  // under the cap: parsed
  ASSERT_LT(exactly.size(), manifest_size_limit);
  EXPECT_EQ(fetch(exactly).error(), "versão ausente na resposta do servidor");

  // One byte over the limit. The body is nothing but blanks, so a parser message here would mean
  // that the size check came too late.
  const auto over = fetch(std::string(manifest_size_limit + 1, ' '));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "a resposta do servidor excede o limite de 10485760 bytes");
}

TEST_F(Manifest, RequestFailuresCarryThePrefixAndTheClientsDescription) {
  server.serve("/launcher/latest.json", Response::text("gone", 404));
  EXPECT_EQ(fetch_latest_release(config()).error(),
            std::string(prefix) + "The requested URL returned error: 404");

  server.serve("/launcher/latest.json", Response::text("oops", 500));
  EXPECT_EQ(fetch_latest_release(config()).error(),
            std::string(prefix) + "The requested URL returned error: 500");

  // A server whose certificate another CA signed is refused.
  test::TestReleaseServer stranger;
  // Points at the stranger's address while trusting the CA of the fixture's server, so the
  // connection works but the certificate does not check out.
  const ReleaseConfig trusting_only_ours{stranger.base_url(), "", server.ca_pem()};
  const auto refused = fetch_latest_release(trusting_only_ours);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with(std::string(prefix) + "SSL certificate problem"))
      << refused.error();
  // The handshake fails before the client sends its request, so the stranger has nothing on
  // record.
  EXPECT_TRUE(stranger.requests().empty());
}

TEST_F(Manifest, ABodyCutShortGivesTheClientsDescriptionWithoutPrefix) {
  // 15 bytes of the 100 announced. The head has already arrived, so this is a body failure and
  // goes without the prefix.
  Response cut = Response::text("{\"version\": \"1\"");
  cut.headers.emplace_back("Content-Length", "100");
  cut.cut_after_pieces = true;
  server.serve("/launcher/latest.json", cut);
  const auto release = fetch_latest_release(config());
  ASSERT_FALSE(release.has_value());
  EXPECT_FALSE(release.error().starts_with(prefix)) << release.error();
  EXPECT_FALSE(release.error().empty());
}

TEST_F(Manifest, EachCallAsksTheServerAfreshWithoutHeadersOfItsOwn) {
  // The empty object fails the version check, but the results are dropped because this test looks
  // only at what the server received.
  server.serve("/launcher/latest.json", Response::text("{}"));
  (void)fetch_latest_release(config());
  (void)fetch_latest_release(config());
  const auto requests = server.requests();
  // Two calls must give two requests, which rules out an answer kept from the first call.
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/launcher/latest.json");
    for (const auto& [name, value] : request.headers) {
      // A list of permitted names, so any added header fails the test, for example a conditional
      // one that could bring back a 304 without a body.
      EXPECT_TRUE(name == "host" || name == "accept" || name == "accept-encoding" ||
                  name == "user-agent")
          << name;
      if (name == "user-agent") {
        EXPECT_EQ(value, "quellmar-installer/1.0.0");
      }
    }
  }
}

}  // namespace
}  // namespace quellmar::release
