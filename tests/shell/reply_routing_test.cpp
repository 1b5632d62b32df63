// The routing of a call's replies onto a backend's transport: each reply
// becomes the backend's own bridge text, one text per reply, and the end goes
// through as asked.
#include "shell/reply_routing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/bridge_protocol.hpp"

namespace quellmar::shell {
namespace {

// Sends one call's replies through route_replies into a recorder and compares the texts with those
// the bridge functions give directly. recording() builds the transport with either the script or
// the message form, and both are run in turn.
struct Recorded {
  std::vector<std::string> texts;
  std::vector<int> ends;
};

// The lambdas keep a reference to recorded, so it must outlive the replies made from this
// transport, as it does in the test, where it is declared first.
ReplyTransport recording(Recorded& recorded, bool scripts) {
  return {
      .answer_text = scripts ? answer_script : answer_message,
      .event_text = scripts ? event_script : event_message,
      .to_page = [&recorded](std::string text) { recorded.texts.push_back(std::move(text)); },
      .end = [&recorded](int status) { recorded.ends.push_back(status); },
  };
}

TEST(ReplyRouting, EachReplyReachesTheTransportAsTheBackendsOwnText) {
  for (const bool scripts : {false, true}) {
    Recorded recorded;
    const protocol::Replies replies = route_replies(recording(recorded, scripts), 7);
    const nlohmann::ordered_json payload = {{"phase", "downloading"}};
    replies.answer(nlohmann::ordered_json("1.0.0"));
    replies.answer(std::unexpected(std::string("falha")));
    replies.emit("install-progress", payload);
    replies.emit("install-progress", payload);
    replies.exit(0);

    const auto answer = scripts ? answer_script : answer_message;
    const auto event = scripts ? event_script : event_message;
    const std::vector<std::string> expected = {
        answer(7, nlohmann::ordered_json("1.0.0")),
        answer(7, std::unexpected(std::string("falha"))),
        event("install-progress", payload),
        event("install-progress", payload),
    };
    // Comparing whole vectors checks order and count: the two identical emits must arrive as two
    // texts, not be merged.
    EXPECT_EQ(recorded.texts, expected) << (scripts ? "scripts" : "messages");
    EXPECT_EQ(recorded.ends, std::vector<int>{0});
  }
}

}  // namespace
}  // namespace quellmar::shell
