// What a page call meets on every backend: who may call, which calls the
// program's commands take, and the shell's own operations (names routed to
// the window, its queries and the application's, the closed window, events,
// the folder dialog, and the start ended by the first call), against a
// recording stand-in for the window.
#include "shell/shell_operations.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quellmar::shell {
namespace {

using json = nlohmann::ordered_json;

// It records side effects in `started`, `done` and `dialog`, and answers queries from fixed values
// or from its public fields. A test therefore sets a field before the call and reads the record
// after it.
class RecordingWindow final : public WindowOperations {
 public:
  bool open = true;
  int started = 0;
  // Only emit_to_page, minimize and close append here, in the order they are called. Comparing the
  // whole vector therefore also proves that none of the three ran when it should not have.
  std::vector<std::string> done;
  std::optional<DialogRequest> dialog;
  Reply dialog_reply;
  WindowState window_state{.visible = true, .focused = true};
  std::vector<Monitor> screens;

  bool window_open() const override { return open; }
  void page_started() override { ++started; }
  // Stores the request and the reply without answering, so the test decides when the dialog ends
  // by calling `dialog_reply`. A set `dialog` is the sign that a request got as far as the window.
  void open_dialog(const DialogRequest& request, Reply reply) override {
    dialog = request;
    dialog_reply = std::move(reply);
  }
  // The payload is dumped as compact JSON, so an entry reads `emit ping {"n":1}`, or `emit ping
  // null` for a null payload.
  void emit_to_page(std::string_view event, const json& payload) override {
    done.push_back("emit " + std::string(event) + " " + payload.dump());
  }
  void minimize() override { done.push_back("minimize"); }
  void close() override { done.push_back("close"); }
  // Fails on every call, which lets the case table check that the window's own error text reaches
  // the page unchanged.
  Outcome start_dragging() override { return std::unexpected("no mouse press to drag from"); }
  WindowState state() override { return window_state; }
  WindowSize size() override { return {1400, 800}; }
  WindowPosition position() override { return {-1810, 20}; }
  std::string title() override { return "Instalar Quellmar"; }
  bool dark_theme() override { return true; }
  std::vector<Monitor> monitors() override { return screens; }
  std::string shell_version() override { return "Engine 1.2.3"; }
};

// Calls operations through the router directly, with no message parsing and no origin check.
// PageMessages below builds on the same window and context and adds those steps.
class ShellOperations : public ::testing::Test {
 protected:
  ShellOperations() {
    context.identity = {"Quellmar", "com.quellmar.installer", "1.0.0", "quellmar-installer"};
    context.window.label = "main";
  }

  // Routes `command` as a page granted every operation calls it.
  void route(const char* command, const char* args, Reply reply) {
    // Every name counts as granted here, so a "not allowed" seen through this route comes from the
    // shell not having the operation, not from the page's permissions.
    const protocol::Caller granted_all{.admit = {},
                                       .granted = [](std::string_view) { return true; }};
    // Only `answer` is filled in. Events from event.emit are seen through the window's
    // emit_to_page, not through `emit`.
    page_router({}, window, context)
        .route(protocol::Call{1, command, json::parse(args)},
               protocol::Replies{.answer = std::move(reply), .emit = {}, .exit = {}}, granted_all);
  }

  // The one reply to `command`, which must come at once.
  Outcome run(const char* command, const char* args = "{}") {
    // A vector rather than a single value, so that a second reply is counted instead of
    // overwriting the first. The callback refers to this local, so run() is only for calls that
    // answer before route() returns; a dialog left pending must go through route().
    std::vector<Outcome> replies;
    route(command, args, [&](Outcome outcome) { replies.push_back(std::move(outcome)); });
    EXPECT_EQ(replies.size(), 1u) << command;
    // front() on an empty vector is undefined, so a missing reply becomes an error outcome and the
    // test fails on the comparison instead.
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
  // A json value is a success and std::unexpected a failure. The rows share one window, and its
  // close() only records and leaves `open` true, so the rows after window.close still meet an open
  // window.
  const Case cases[] = {
      {"app.name", json("Quellmar")},
      {"app.version", json("1.0.0")},
      {"app.identifier", json("com.quellmar.installer")},
      {"app.shell_version", json("Engine 1.2.3")},
      {"window.title", json("Instalar Quellmar")},
      {"window.theme", json("dark")},
      {"window.size", json{{"width", 1400}, {"height", 800}}},
      {"window.position", json{{"x", -1810}, {"y", 20}}},
      {"window.monitors", json::array()},
      {"window.start_dragging", std::unexpected("no mouse press to drag from")},
      {"window.minimize", json(nullptr)},
      {"window.close", json(nullptr)},
      // Not the shell's: refused whatever the page was granted.
      {"window.fly", std::unexpected("not allowed: window.fly")},
      {"app.fly", std::unexpected("not allowed: app.fly")},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.command), c.answer) << c.command;
  // Of the fourteen rows only these two leave a record: the queries, the failed drag and the two
  // refused names add nothing.
  EXPECT_EQ(window.done, (std::vector<std::string>{"minimize", "close"}));
}

// The one shape of each window query, whatever the backend measured: the
// page reads these members by name and type.
TEST_F(ShellOperations, TheWindowQueriesAnswerInOneShape) {
  // This replaces the whole state, so `focused`, true in the fixture, falls back to its default
  // and comes out as false below.
  window.window_state = {.visible = true, .minimized = true, .decorated = false};
  // Comparing dumped text pins the member order and the way numbers are written. Compared as json
  // values, a scale factor of 1 would equal 1.0 and the difference would go unnoticed.
  EXPECT_EQ(run("window.state").value().dump(),
            R"({"visible":true,"focused":false,"minimized":true,"maximized":false,)"
            R"("fullscreen":false,"resizable":false,"decorated":false})");
  EXPECT_EQ(run("window.size").value().dump(), R"({"width":1400,"height":800})");
  EXPECT_EQ(run("window.position").value().dump(), R"({"x":-1810,"y":20})");
  // Members left out here still appear in the answer: `y` as 0, `primary` and `current` as false.
  // A monitor without a name gives `"name":null` rather than dropping the member.
  window.screens = {
      {.name = "Generic PnP Monitor",
       .width = 1920,
       .height = 1080,
       .scale_factor = 1.25,
       .primary = true,
       .current = true},
      {.name = std::nullopt, .x = -2560, .width = 2560, .height = 1440, .scale_factor = 1.0},
  };
  EXPECT_EQ(run("window.monitors").value().dump(),
            R"([{"name":"Generic PnP Monitor","x":0,"y":0,"width":1920,"height":1080,)"
            R"("scaleFactor":1.25,"primary":true,"current":true},)"
            R"({"name":null,"x":-2560,"y":0,"width":2560,"height":1440,)"
            R"("scaleFactor":1.0,"primary":false,"current":false}])");
}

TEST_F(ShellOperations, AClosedWindowRefusesItsOperationsButTheApplicationStillAnswers) {
  window.open = false;
  EXPECT_EQ(run("window.minimize"), Outcome(std::unexpected("the window is closed")));
  EXPECT_EQ(run("window.title"), Outcome(std::unexpected("the window is closed")));
  // Unlike the window operations, the dialog on a closed window is no error: it answers null at
  // once, which is why run() can be used, and no request reaches the window.
  EXPECT_EQ(run("dialog.open"), Outcome(json(nullptr)));
  EXPECT_FALSE(window.dialog);
  EXPECT_EQ(run("app.name"), Outcome(json("Quellmar")));
  EXPECT_TRUE(window.done.empty());
}

TEST_F(ShellOperations, EventsGoToThePageOnlyForTheOneWindow) {
  // An event without a payload is sent with null, as the first entry in `done` shows.
  EXPECT_EQ(run("event.emit", R"({"event":"ping"})"), Outcome(json(nullptr)));
  EXPECT_EQ(run("event.emit_to", R"({"event":"ping","target":"main","payload":{"n":1}})"),
            Outcome(json(nullptr)));
  // The target is compared with the window's label, "main" in the fixture. Any other label is an
  // error naming it, not an event silently dropped.
  EXPECT_EQ(run("event.emit_to", R"({"event":"ping","target":"other"})"),
            Outcome(std::unexpected("no window labelled other")));
  EXPECT_EQ(run("event.emit_to", R"({"event":"ping"})"),
            Outcome(std::unexpected("invalid args for event.emit_to: `target` must be a string")));
  EXPECT_EQ(run("event.listen", R"({"event":"ping"})"), Outcome(json(nullptr)));
  EXPECT_EQ(run("event.unlisten", "{}"),
            Outcome(std::unexpected("invalid args for event.unlisten: `event` must be a string")));
  // Six calls leave two entries: the refused ones send nothing, and listening never touches the
  // window.
  EXPECT_EQ(window.done, (std::vector<std::string>{"emit ping null", R"(emit ping {"n":1})"}));
}

TEST_F(ShellOperations, TheDialogRepliesWhenTheWindowDoesAndBadArgumentsAtOnce) {
  std::vector<Outcome> replies;
  const auto reply = [&](Outcome outcome) { replies.push_back(std::move(outcome)); };
  // Goes through route() because the reply stays pending until the window gives it; run() would
  // count zero replies and fail.
  route("dialog.open", R"({"defaultPath":"C:\\Jogos"})", reply);
  ASSERT_TRUE(window.dialog);
  EXPECT_EQ(window.dialog->default_path, "C:\\Jogos");
  EXPECT_TRUE(replies.empty());
  window.dialog_reply(json("C:\\Jogos\\Quellmar"));
  EXPECT_EQ(replies, std::vector<Outcome>{json("C:\\Jogos\\Quellmar")});

  // Clears the first request, so that the last check shows the second one never reached the
  // window.
  window.dialog.reset();
  EXPECT_EQ(
      run("dialog.open", R"({"defaultPath":7})"),
      Outcome(std::unexpected("invalid args for dialog.open: `defaultPath` must be a string")));
  EXPECT_FALSE(window.dialog);
}

// Page messages, with a program that knows one command ("install") and a
// page granted only "window.minimize".
class PageMessages : public ShellOperations {
 protected:
  static constexpr const char* page = "quellmar://localhost/index.html";

  PageMessages() {
    // The page's origin must match the middle value for its calls to be admitted; the list holds
    // the shell operations it may then use.
    context.permissions = {"main", "quellmar://localhost", {"window.minimize"}};
    // `install` needs no grant, so it runs although it is absent from the granted list. The
    // handler records its arguments and answers at once.
    commands.add({"install", protocol::Grant::not_needed,
                  [this](const protocol::Call& call, protocol::Replies replies) {
                    handled.push_back(call.args.dump());
                    replies.answer(json("started"));
                  }});
  }

  // The answers the message got, as "<id> <outcome>".
  std::vector<std::string> receive(const std::string& message, const char* from = page) {
    std::vector<std::string> answers;
    // The callback makes the replies for one message from its id. A message that carries no id
    // leaves `answers` empty, which is how the tests tell silence from an error.
    handle_page_message(message, from, commands, window, context, start, [&](std::uint64_t id) {
      return protocol::Replies{
          .answer =
              [&answers, id](Outcome outcome) {
                answers.push_back(std::to_string(id) + " " +
                                  (outcome ? outcome->dump() : "error " + outcome.error()));
              },
          .emit = {},
          .exit = {}};
    });
    return answers;
  }

  protocol::Router commands;
  // One gate serves all messages of a test, so a later message finds it as the earlier ones left
  // it.
  StartGate start;
  std::vector<std::string> handled;
};

TEST_F(PageMessages, AdmittedCallsGoToTheProgramFirstThenToGrantedShellOperations) {
  EXPECT_EQ(receive(R"({"id":1,"cmd":"install","args":{"folder":"C:\\Q"}})"),
            std::vector<std::string>{R"(1 "started")"});
  EXPECT_EQ(handled, std::vector<std::string>{R"({"folder":"C:\\Q"})"});
  // `commands` does not know this name, so the call passes on to the shell, where the grant admits
  // it.
  EXPECT_EQ(receive(R"({"id":2,"cmd":"window.minimize"})"), std::vector<std::string>{"2 null"});
  EXPECT_EQ(window.done, std::vector<std::string>{"minimize"});
}

TEST_F(PageMessages, RefusedCallsAreAnsweredAndReachNeitherTheProgramNorTheWindow) {
  struct Case {
    std::string message;
    const char* from;
    std::vector<std::string> answers;
  };
  const Case cases[] = {
      {R"({"id":3,"cmd":"install"})",
       "https://evil.example/x",
       {"3 error not allowed from https://evil.example: install"}},
      {R"({"id":4,"cmd":"window.minimize"})",
       "about:blank",
       {"4 error not allowed from about:blank: window.minimize"}},
      {R"({"id":5,"cmd":"window.close"})", page, {"5 error not allowed: window.close"}},
      {R"({"id":6,"cmd":"uninstall"})", page, {"6 error unknown command `uninstall`"}},
      {R"({"id":7,"args":{}})", page, {"7 error malformed request: `cmd` must be a string"}},
      {R"({"id":8,"cmd":"Install"})", page, {"8 error unknown command `Install`"}},
      {R"({"id":9,"cmd":""})", page, {"9 error unknown command ``"}},
      {R"({"id":10,"cmd":"window.set_size"})", page, {"10 error not allowed: window.set_size"}},
      {R"({"id":11,"cmd":"install","args":[1]})",
       page,
       {"11 error invalid args for install: `args` must be an object"}},
      // No id, so nobody waits for an answer.
      {R"({"cmd":"install"})", page, {}},
      {"not json", page, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(receive(c.message, c.from), c.answers) << c.message;
  EXPECT_TRUE(handled.empty());
  EXPECT_TRUE(window.done.empty());
}

TEST_F(PageMessages, ThePageFirstMessageShowsTheWindowOnceWhateverItSays) {
  // Another origin proves nothing about the page's script.
  receive(R"({"id":1,"cmd":"install"})", "https://evil.example/x");
  receive("not json", "about:blank");
  // The first of these messages was well formed and named a real command, so it is the sender's
  // address that keeps the gate shut.
  EXPECT_EQ(window.started, 0);
  EXPECT_FALSE(start.open());
  // A message the page cannot have meant still shows that its script runs.
  receive("not json");
  EXPECT_EQ(window.started, 1);
  EXPECT_TRUE(start.open());
  receive(R"({"id":2,"cmd":"install"})");
  EXPECT_EQ(window.started, 1);
}

TEST_F(PageMessages, AGrantOfAnOperationTheShellLacksAdmitsNothing) {
  // A grant alone gives no operation: neither `commands` nor the shell knows this name, so the
  // answer is the same refusal as for one never granted.
  context.permissions.granted.push_back("fs.read");
  EXPECT_EQ(receive(R"({"id":1,"cmd":"fs.read"})"),
            std::vector<std::string>{"1 error not allowed: fs.read"});
}

}  // namespace
}  // namespace quellmar::shell
