// Decoding requests as the bridge and the driver read them: the call with
// its arguments, the refusals that are still answered, and the requests
// nobody could answer.
#include "protocol/call_decoding.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace quellmar::protocol {
namespace {

using nlohmann::json;

// The call a request decodes to; fails the test if it was refused or dropped.
Call decoded_call(std::string_view text, CallIds ids = CallIds::unsigned_integers) {
  auto decoded = decode_call(text, ids);
  if (!decoded) {
    ADD_FAILURE() << text << ": " << decoded.error();
    return {};
  }
  const auto* call = std::get_if<Call>(&*decoded);
  if (call == nullptr) {
    ADD_FAILURE() << text << " was refused: " << std::get<RefusedCall>(*decoded).reason;
    return {};
  }
  return *call;
}

TEST(CallDecoding, AWellFormedCallIsDecodedWithItsArguments) {
  const auto call =
      decoded_call(R"({"id": 7, "cmd": "install", "args": {"options": {"dir": "x"}}})");
  EXPECT_EQ(call.id, 7u);
  EXPECT_EQ(call.name, "install");
  EXPECT_EQ(call.args, json::parse(R"({"options": {"dir": "x"}})"));
}

TEST(CallDecoding, MissingOrNullArgumentsBecomeAnEmptyObject) {
  for (const char* text :
       {R"({"id":1,"cmd":"get_context"})", R"({"id":1,"cmd":"a","args":null})"}) {
    const auto call = decoded_call(text);
    EXPECT_TRUE(call.args.is_object() && call.args.empty()) << text;
  }
}

TEST(CallDecoding, RequestsWithoutAUsableCallIdCannotBeAnswered) {
  for (const char* text :
       {"", "[]", "not json", R"({"cmd":"x"})", R"({"id":-1,"cmd":"x"})", R"({"id":"1","cmd":"x"})",
        R"({"id":1.5,"cmd":"x"})", R"({"id":null,"cmd":"x","args":5})"}) {
    EXPECT_FALSE(decode_call(text, CallIds::unsigned_integers)) << text;
  }
}

TEST(CallDecoding, AnyIdIsEchoedWhereTheTransportCanAnswerIt) {
  EXPECT_EQ(decoded_call(R"({"id":"x-1","cmd":"launch"})", CallIds::any_value).id, "x-1");
  EXPECT_EQ(decoded_call(R"({"id":[1,{"a":2}],"cmd":"launch"})", CallIds::any_value).id,
            json::parse(R"([1,{"a":2}])"));
  EXPECT_EQ(decoded_call(R"({"cmd":"launch"})", CallIds::any_value).id, nullptr);
  // Still no answer for what is no request at all.
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"{not json", "malformed request: the line is not one JSON value"},
      {"", "malformed request: the line is not one JSON value"},
      {"[1]", "malformed request: the line is not a JSON object"},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_call(c.text, CallIds::any_value);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error(), c.reason) << c.text;
  }
}

TEST(CallDecoding, ARequestNestedTooDeeplyIsRefusedWithoutOverflowingTheStack) {
  const std::size_t levels = 100'000;
  const std::string deep = std::string(levels, '[') + std::string(levels, ']');
  for (const auto ids : {CallIds::unsigned_integers, CallIds::any_value}) {
    EXPECT_FALSE(decode_call(R"({"id":1,"cmd":"get_context","args":{"a":)" + deep + "}}", ids));
    EXPECT_FALSE(decode_call(R"({"id":)" + deep + R"(,"cmd":"get_context"})", ids));
  }
}

TEST(CallDecoding, CallsWithAnIdButNoCommandOrNonObjectArgumentsAreRefusedWithAReason) {
  struct Case {
    const char* text;
    json id;
    const char* reason;
  };
  const Case cases[] = {
      {R"({"id":1})", 1, "malformed request: `cmd` must be a string"},
      {R"({"id":2,"cmd":3})", 2, "malformed request: `cmd` must be a string"},
      {R"({"id":3,"cmd":"get_context","args":5})", 3,
       "invalid args for get_context: `args` must be an object"},
      {R"({"id":4,"cmd":"launch","args":"x"})", 4,
       "invalid args for launch: `args` must be an object"},
      {R"({"id":5,"cmd":"install","args":[1]})", 5,
       "invalid args for install: `args` must be an object"},
      {R"({"id":6,"cmd":"x","args":false})", 6, "invalid args for x: `args` must be an object"},
      {R"({"id":"x","args":{}})", "x", "malformed request: `cmd` must be a string"},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_call(c.text, CallIds::any_value);
    ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
    const auto* refused = std::get_if<RefusedCall>(&*decoded);
    ASSERT_NE(refused, nullptr) << c.text;
    EXPECT_EQ(refused->id, c.id) << c.text;
    EXPECT_EQ(refused->reason, c.reason) << c.text;
  }
}

}  // namespace
}  // namespace quellmar::protocol
