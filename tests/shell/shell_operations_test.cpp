// The shell's own operations as every backend answers them: names routed to
// the window, its queries and the application's, the closed window, events
// and the folder dialog, against a recording stand-in for the window.
#include "shell/shell_operations.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quellmar::shell {
namespace {

using json = nlohmann::ordered_json;

class RecordingWindow final : public WindowOperations {
 public:
  bool open = true;
  std::vector<std::string> done;
  std::optional<DialogRequest> dialog;
  Reply dialog_reply;

  bool window_open() const override { return open; }
  void open_dialog(const DialogRequest& request, Reply reply) override {
    dialog = request;
    dialog_reply = std::move(reply);
  }
  void emit_to_page(std::string_view event, const json& payload) override {
    done.push_back("emit " + std::string(event) + " " + payload.dump());
  }
  void minimize() override { done.push_back("minimize"); }
  void close() override { done.push_back("close"); }
  Outcome start_dragging() override { return std::unexpected("no mouse press to drag from"); }
  json state() override { return {{"visible", true}}; }
  json size() override { return {{"width", 1120}, {"height", 640}}; }
  json position() override { return {{"x", 10}, {"y", 20}}; }
  std::string title() override { return "Instalar Quellmar"; }
  bool dark_theme() override { return true; }
  json monitors() override { return json::array(); }
  std::string shell_version() override { return "Engine 1.2.3"; }
};

class ShellOperations : public ::testing::Test {
 protected:
  ShellOperations() {
    context.identity = {"Quellmar", "com.quellmar.installer", "1.0.0", "quellmar-installer"};
    context.window.label = "main";
  }

  // The one reply to `command`, which must come at once.
  Outcome run(const char* command, const char* args = "{}") {
    std::vector<Outcome> replies;
    run_shell_operation(window, context, BridgeCall{1, command, json::parse(args)},
                        [&](Outcome outcome) { replies.push_back(std::move(outcome)); });
    EXPECT_EQ(replies.size(), 1u) << command;
    return replies.empty() ? Outcome(std::unexpected("no reply")) : replies.front();
  }

  ApplicationContext context;
  RecordingWindow window;
};

TEST_F(ShellOperations, NamesReachTheirAnswers) {
  struct Case {
    const char* command;
    Outcome answer;
  };
  const Case cases[] = {
      {"app.name", json("Quellmar")},
      {"app.version", json("1.0.0")},
      {"app.identifier", json("com.quellmar.installer")},
      {"app.shell_version", json("Engine 1.2.3")},
      {"window.title", json("Instalar Quellmar")},
      {"window.theme", json("dark")},
      {"window.size", json{{"width", 1120}, {"height", 640}}},
      {"window.position", json{{"x", 10}, {"y", 20}}},
      {"window.state", json{{"visible", true}}},
      {"window.monitors", json::array()},
      {"window.start_dragging", std::unexpected("no mouse press to drag from")},
      {"window.minimize", json(nullptr)},
      {"window.close", json(nullptr)},
      {"window.fly", std::unexpected("unknown command: window.fly")},
      {"app.fly", std::unexpected("unknown command: app.fly")},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.command), c.answer) << c.command;
  EXPECT_EQ(window.done, (std::vector<std::string>{"minimize", "close"}));
}

TEST_F(ShellOperations, AClosedWindowRefusesItsOperationsButTheApplicationStillAnswers) {
  window.open = false;
  EXPECT_EQ(run("window.minimize"), Outcome(std::unexpected("the window is closed")));
  EXPECT_EQ(run("window.title"), Outcome(std::unexpected("the window is closed")));
  EXPECT_EQ(run("dialog.open"), Outcome(json(nullptr)));
  EXPECT_FALSE(window.dialog);
  EXPECT_EQ(run("app.name"), Outcome(json("Quellmar")));
  EXPECT_TRUE(window.done.empty());
}

TEST_F(ShellOperations, EventsGoToThePageOnlyForTheOneWindow) {
  EXPECT_EQ(run("event.emit", R"({"event":"ping"})"), Outcome(json(nullptr)));
  EXPECT_EQ(run("event.emit_to", R"({"event":"ping","target":"main","payload":{"n":1}})"),
            Outcome(json(nullptr)));
  EXPECT_EQ(run("event.emit_to", R"({"event":"ping","target":"other"})"),
            Outcome(std::unexpected("no window labelled other")));
  EXPECT_EQ(run("event.emit_to", R"({"event":"ping"})"),
            Outcome(std::unexpected("invalid args for event.emit_to: `target` must be a string")));
  EXPECT_EQ(run("event.listen", R"({"event":"ping"})"), Outcome(json(nullptr)));
  EXPECT_EQ(run("event.unlisten", "{}"),
            Outcome(std::unexpected("invalid args for event.unlisten: `event` must be a string")));
  EXPECT_EQ(window.done, (std::vector<std::string>{"emit ping null", R"(emit ping {"n":1})"}));
}

TEST_F(ShellOperations, TheDialogRepliesWhenTheWindowDoesAndBadArgumentsAtOnce) {
  std::vector<Outcome> replies;
  const auto reply = [&](Outcome outcome) { replies.push_back(std::move(outcome)); };
  run_shell_operation(window, context,
                      BridgeCall{1, "dialog.open", json::parse(R"({"defaultPath":"C:\\Jogos"})")},
                      reply);
  ASSERT_TRUE(window.dialog);
  EXPECT_EQ(window.dialog->default_path, "C:\\Jogos");
  EXPECT_TRUE(replies.empty());
  window.dialog_reply(json("C:\\Jogos\\Quellmar"));
  EXPECT_EQ(replies, std::vector<Outcome>{json("C:\\Jogos\\Quellmar")});

  window.dialog.reset();
  EXPECT_EQ(
      run("dialog.open", R"({"defaultPath":7})"),
      Outcome(std::unexpected("invalid args for dialog.open: `defaultPath` must be a string")));
  EXPECT_FALSE(window.dialog);
}

}  // namespace
}  // namespace quellmar::shell
