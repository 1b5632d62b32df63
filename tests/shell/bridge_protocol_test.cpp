// The bridge's wire form back to the page: the scripts and messages that
// settle calls and deliver events.
#include "shell/bridge_protocol.hpp"

#include <gtest/gtest.h>

namespace quellmar::shell {
namespace {

// The script's argument is JSON; reading it back shows what the page gets.
nlohmann::json delivered(const std::string& script) {
  const std::string prefix = "window.__QUELLMAR_RECEIVE__(";
  EXPECT_TRUE(script.starts_with(prefix) && script.ends_with(");")) << script;
  return nlohmann::json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2));
}

TEST(BridgeProtocol, AnswersCarryTheValueOrTheFailureStringUnchanged) {
  nlohmann::ordered_json context = {{"defaultDir", "C:\\Users\\Você"}, {"installed", nullptr}};
  const auto ok = answer_script(3, context);
  EXPECT_EQ(delivered(ok), nlohmann::json::parse(R"({"kind":"answer","id":3,"ok":true,
      "value":{"defaultDir":"C:\\Users\\Você","installed":null}})"));
  // Members keep their order on the way to the page.
  EXPECT_LT(ok.find("defaultDir"), ok.find("installed"));

  const auto failed = answer_script(4, std::unexpected(std::string("falha no download: x")));
  EXPECT_EQ(delivered(failed)["value"], "falha no download: x");
  EXPECT_EQ(delivered(failed)["ok"], false);
}

TEST(BridgeProtocol, TextThatCouldBreakOutOfTheScriptArrivesAsPlainData) {
  // Quotes, a line separator (a line break in older script engines) and a
  // byte that is not UTF-8 (replaced rather than failing the delivery).
  const std::string hostile = "\"');alert(1)//\u2028\xff";
  const auto script = event_script("install-progress", nlohmann::ordered_json(hostile));
  for (const unsigned char c : script) EXPECT_LT(c, 0x80) << script;
  EXPECT_EQ(delivered(script)["event"], "install-progress");
  EXPECT_EQ(delivered(script)["payload"], "\"');alert(1)//\u2028\uFFFD");
}

TEST(BridgeProtocol, PostedMessagesAreTheRecordsTheScriptsDeliver) {
  const nlohmann::ordered_json payload = {{"phase", "downloading"}, {"doneBytes", 5}};
  EXPECT_EQ(nlohmann::json::parse(event_message("install-progress", payload)),
            delivered(event_script("install-progress", payload)));
  const std::expected<nlohmann::ordered_json, std::string> failed =
      std::unexpected(std::string("n\u00e3o foi poss\u00edvel \u2028\xff"));
  const auto message = answer_message(9, failed);
  EXPECT_EQ(nlohmann::json::parse(message), delivered(answer_script(9, failed)));
  // ASCII only, so the text survives any conversion on the way.
  for (const unsigned char c : message) EXPECT_LT(c, 0x80) << message;
}

}  // namespace
}  // namespace quellmar::shell
