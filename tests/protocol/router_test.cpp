// Routing calls: a command for every admitted caller, an operation only with
// its grant, and one answer for every refusal, in the order the checks run.
#include "protocol/router.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellmar::protocol {
namespace {

// A router with one command ("install") and one operation
// ("window.minimize") that record what reached them.
class Routing : public ::testing::Test {
 protected:
  Routing() {
    router.add({"install", Grant::not_needed, [this](const Call& call, Replies replies) {
                  reached.push_back(call.name);
                  replies.answer(nlohmann::ordered_json("started"));
                }});
    router.add({"window.minimize", Grant::needed, [this](const Call& call, Replies replies) {
                  reached.push_back(call.name);
                  replies.answer(nlohmann::ordered_json(nullptr));
                }});
  }

  // The one answer `name` gets from `caller`, as "ok <json>" or "err <text>".
  std::string answer(const std::string& name, const Caller& caller = {}) {
    std::vector<std::string> answers;
    router.route(Call{1, name, nlohmann::json::object()},
                 Replies{.answer =
                             [&answers](Outcome outcome) {
                               answers.push_back(outcome ? "ok " + outcome->dump()
                                                         : "err " + outcome.error());
                             },
                         .emit = {},
                         .exit = {}},
                 caller);
    EXPECT_EQ(answers.size(), 1u) << name;
    return answers.empty() ? "none" : answers.front();
  }

  Router router;
  std::vector<std::string> reached;
};

// The page: admitted from its own origin only, granted window.minimize and
// fs.read (which nothing routes).
Caller page_from(std::string origin) {
  return Caller{
      .admit = [origin](std::string_view name) -> std::expected<void, std::string> {
        if (origin == "quellmar://localhost") return {};
        return std::unexpected("not allowed from " + origin + ": " + std::string(name));
      },
      .granted =
          [](std::string_view name) { return name == "window.minimize" || name == "fs.read"; },
  };
}

TEST_F(Routing, CommandsNeedNoGrantAndOperationsTheirOwn) {
  const Caller page = page_from("quellmar://localhost");
  EXPECT_EQ(answer("install", page), R"(ok "started")");
  EXPECT_EQ(answer("window.minimize", page), "ok null");
  // A caller without grants reaches the commands only.
  EXPECT_EQ(answer("install"), R"(ok "started")");
  EXPECT_EQ(answer("window.minimize"), "err not allowed: window.minimize");
  EXPECT_EQ(reached, (std::vector<std::string>{"install", "window.minimize", "install"}));
}

TEST_F(Routing, ACallerThatIsNotAdmittedReachesNothingWhateverItCalls) {
  const Caller stranger = page_from("https://evil.example");
  for (const char* name : {"install", "window.minimize", "uninstall", "window.set_size"}) {
    EXPECT_EQ(answer(name, stranger),
              "err not allowed from https://evil.example: " + std::string(name));
  }
  EXPECT_TRUE(reached.empty());
}

TEST_F(Routing, NamesNobodyRoutesAreRefusedOnceAndExactly) {
  const Caller page = page_from("quellmar://localhost");
  const struct {
    std::string name;
    const Caller* caller;
    std::string answer;
  } cases[] = {
      {"Install", &page, "err unknown command `Install`"},
      {"install ", &page, "err unknown command `install `"},
      {{"install\0", 8}, &page, std::string("err unknown command `install\0`", 30)},
      {"", &page, "err unknown command ``"},
      // Dotted names are operations: one the page holds no grant for, or one
      // granted that nothing routes, is not allowed.
      {"window.set_size", &page, "err not allowed: window.set_size"},
      {"fs.read", &page, "err not allowed: fs.read"},
      {"Window.minimize", &page, "err not allowed: Window.minimize"},
      // A caller that holds no grants is told only that the name is unknown.
      {"window.set_size", nullptr, "err unknown command `window.set_size`"},
      {"Install", nullptr, "err unknown command `Install`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.caller ? answer(c.name, *c.caller) : answer(c.name), c.answer) << c.name;
  }
  EXPECT_TRUE(reached.empty());
}

TEST_F(Routing, ANameRoutedTwiceKeepsItsFirstHandler) {
  router.add({"install", Grant::not_needed, [](const Call&, Replies replies) {
                replies.answer(nlohmann::ordered_json("second"));
              }});
  EXPECT_EQ(answer("install"), R"(ok "started")");
}

}  // namespace
}  // namespace quellmar::protocol
