// The bridge's wire form: decoding page calls and the scripts that settle
// them and deliver events.
#include "shell/bridge_protocol.hpp"

#include <gtest/gtest.h>

namespace quellmar::shell {
namespace {

// The call a message decodes to; fails the test if it was refused or dropped.
BridgeCall decoded_call(std::string_view text) {
  auto decoded = parse_call(text);
  if (!decoded) {
    ADD_FAILURE() << text << ": " << decoded.error();
    return {};
  }
  const auto* call = std::get_if<BridgeCall>(&*decoded);
  if (call == nullptr) {
    ADD_FAILURE() << text << " was refused: " << std::get<RefusedCall>(*decoded).reason;
    return {};
  }
  return *call;
}

TEST(BridgeProtocol, AWellFormedCallIsDecodedWithItsArguments) {
  const auto call =
      decoded_call(R"({"id": 7, "cmd": "install", "args": {"options": {"dir": "x"}}})");
  EXPECT_EQ(call.id, 7u);
  EXPECT_EQ(call.command, "install");
  EXPECT_EQ(call.args, nlohmann::json::parse(R"({"options": {"dir": "x"}})"));
}

TEST(BridgeProtocol, MissingOrNullArgumentsBecomeAnEmptyObject) {
  for (const char* text :
       {R"({"id":1,"cmd":"get_context"})", R"({"id":1,"cmd":"a","args":null})"}) {
    const auto call = decoded_call(text);
    EXPECT_TRUE(call.args.is_object() && call.args.empty()) << text;
  }
}

TEST(BridgeProtocol, MessagesWithoutAUsableCallIdCannotBeAnsweredAndAreDropped) {
  for (const char* text :
       {"", "[]", "not json", R"({"cmd":"x"})", R"({"id":-1,"cmd":"x"})", R"({"id":"1","cmd":"x"})",
        R"({"id":1.5,"cmd":"x"})", R"({"id":null,"cmd":"x","args":5})"}) {
    EXPECT_FALSE(parse_call(text)) << text;
  }
}

TEST(BridgeProtocol, AMessageNestedTooDeeplyIsDroppedWithoutOverflowingTheStack) {
  const std::size_t levels = 100'000;
  const std::string deep = std::string(levels, '[') + std::string(levels, ']');
  EXPECT_FALSE(parse_call(R"({"id":1,"cmd":"get_context","args":{"a":)" + deep + "}}"));
  EXPECT_FALSE(parse_call(R"({"id":)" + deep + R"(,"cmd":"get_context"})"));
}

TEST(BridgeProtocol, CallsWithAnIdButNoCommandOrNonObjectArgumentsAreRefusedWithAReason) {
  struct Case {
    const char* message;
    std::uint64_t id;
    const char* reason;
  };
  const Case cases[] = {
      {R"({"id":1})", 1, "invalid bridge call: no command name"},
      {R"({"id":2,"cmd":3})", 2, "invalid bridge call: no command name"},
      {R"({"id":3,"cmd":"get_context","args":5})", 3,
       "invalid args for command `get_context`: invalid type: number, expected an object"},
      {R"({"id":4,"cmd":"launch","args":"x"})", 4,
       "invalid args for command `launch`: invalid type: string, expected an object"},
      {R"({"id":5,"cmd":"install","args":[1]})", 5,
       "invalid args for command `install`: invalid type: array, expected an object"},
      {R"({"id":6,"cmd":"x","args":false})", 6,
       "invalid args for command `x`: invalid type: boolean, expected an object"},
  };
  for (const auto& c : cases) {
    const auto decoded = parse_call(c.message);
    ASSERT_TRUE(decoded) << c.message << ": " << decoded.error();
    const auto* refused = std::get_if<RefusedCall>(&*decoded);
    ASSERT_NE(refused, nullptr) << c.message;
    EXPECT_EQ(refused->id, c.id) << c.message;
    EXPECT_EQ(refused->reason, c.reason) << c.message;
  }
}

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
