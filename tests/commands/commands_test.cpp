// The command layer over the real engine: threads, events, decoding, the
// refusal of a second installation and launch.
#include "commands/commands.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>

#include "command_recorder.hpp"
#include "platform/files.hpp"
#include "platform/system.hpp"
#include "support/minisign_tool.hpp"
#include "support/test_environment.hpp"
#include "support/test_release_server.hpp"

namespace quellmar::commands {
namespace {

using nlohmann::json;
using test::CommandRecorder;
using test::Response;
using test::TestEnvironment;

// A release server publishing the test setup program as version 1.4.0.
struct Release {
  // The default member initialisers run before the constructor body, so the server has its
  // address, the keys exist and the setup bytes are loaded by the time the manifest is composed
  // from them.
  test::TestReleaseServer server;
  test::MinisignKeyPair keys;
  std::string setup_bytes = test::read_whole_file(QUELLMAR_TEST_SETUP_PATH);

  // Signing works on a file named by path, so the bytes are first written to `scratch`. The
  // manifest's signature covers exactly those bytes, and whatever is served as /setup.exe must
  // match them for the installation to pass verification.
  explicit Release(const std::string& scratch) {
    test::write_whole_file(scratch, setup_bytes);
    server.serve("/launcher/latest.json",
                 Response::text(R"({"version":"1.4.0","platforms":{"windows-x86_64":{"url":")" +
                                server.base_url() + R"(/setup.exe","signature":")" +
                                keys.sign_base64(scratch) + R"("}}})"));
    serve_setup(Response::text(setup_bytes));
  }
  void serve_setup(Response response) { server.serve("/setup.exe", std::move(response)); }
  // The setup program in four pieces with `pause` before each but the first.
  void serve_setup_slowly(std::chrono::milliseconds pause) {
    Response slow;
    // The added byte rounds the piece size up, so that a remainder does not become a fifth piece:
    // 1003 bytes give 251 and the pieces 251, 251, 251 and 250, while plain division would give
    // 250 and leave 3 bytes over. It also keeps the step above zero, without which the loop would
    // not end.
    const std::size_t quarter = setup_bytes.size() / 4 + 1;
    for (std::size_t at = 0; at < setup_bytes.size(); at += quarter) {
      slow.pieces.push_back(setup_bytes.substr(at, quarter));
    }
    slow.pause = pause;
    serve_setup(slow);
  }
  // Pairs the server's address with the public half of the key that signed the manifest and with
  // the authority behind the server's certificate.
  release::ReleaseConfig config() const {
    return {server.base_url(), keys.public_key_base64(), server.ca_pem()};
  }
};

// A complete, well-typed argument object. Tests that need a bad or an extra member copy it and
// change that one member, so the rest cannot be the cause of a refusal.
json install_args(const std::string& dir) {
  return json{{"options",
               {{"dir", dir},
                {"desktopShortcut", true},
                {"startMenuShortcut", false},
                {"checkUpdates", true}}}};
}

// Port 1 on the loopback address: a lookup fails without leaving the machine, which is why the
// tests below expect a null latestVersion or never get as far as a request.
const release::ReleaseConfig unreachable{"https://127.0.0.1:1", "", ""};

TEST(Commands, GetContextIgnoresItsArgumentsAndAnswersFromAWorker) {
  TestEnvironment environment;
  auto recorder = CommandRecorder::make();
  CommandLayer layer(unreachable);
  test::call(layer, "get_context", json{{"unexpected", 1}}, recorder->replies());
  // The answer arrives on another thread, so the recorded calls are complete only after this wait.
  layer.wait_for_running();
  EXPECT_EQ(recorder->calls(),
            std::vector<std::string>{"ok {\"defaultDir\":\"" + environment.local_app_data() +
                                     "/Quellmar\",\"installed\":null,\"latestVersion\":null}"});
  EXPECT_NE(recorder->answer_thread(), std::this_thread::get_id());
}

// An exception that escapes a thread's function ends the whole process through std::terminate.
// Reaching the expectations at all therefore shows that the worker caught what `answer` threw.
TEST(Commands, LeavesAFailedGetContextUnansweredAndSaysWhyOnStandardError) {
  TestEnvironment environment;
  CommandLayer layer(unreachable);
  protocol::Replies replies;
  replies.answer = [](protocol::Outcome) { throw std::runtime_error("receiver gone"); };
  // Capturing starts before the call because the worker may write at once, and ends after the wait
  // so that its message is not cut off.
  testing::internal::CaptureStderr();
  test::call(layer, "get_context", json::object(), replies);
  layer.wait_for_running();
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(errors.starts_with("a consulta inicial não pode falhar")) << errors;
  EXPECT_NE(errors.find("receiver gone"), std::string::npos) << errors;
}

TEST(Commands, InstallSendsOneEventPerReportInOrderAndNoneAfterItsAnswer) {
  TestEnvironment environment;
  Release release(environment.root() + "/setup");
  auto recorder = CommandRecorder::make();
  CommandLayer layer(release.config());
  json args = install_args(environment.root() + "/Quellmar");
  // An unknown member must not turn valid options into a refusal.
  args["options"]["extra"] = "ignored";
  test::call(layer, "install", args, recorder->replies());
  ASSERT_TRUE(recorder->wait_for_answers(1));
  // The answer alone does not prove that the worker is done. Waiting for it as well gives a stray
  // event after the answer the chance to be recorded and to spoil the comparison of the last four
  // calls.
  layer.wait_for_running();

  const auto calls = recorder->calls();
  // Six is the smallest complete run: a first and a last download report, three further phases and
  // the answer. The number of download reports between those two is left open, so later checks
  // count from the end.
  ASSERT_GE(calls.size(), 6u);
  EXPECT_EQ(calls.front(),
            R"(event install-progress {"phase":"downloading","doneBytes":0,"totalBytes":null})");
  const std::string total = std::to_string(release.setup_bytes.size());
  EXPECT_EQ(calls[calls.size() - 5],
            R"(event install-progress {"phase":"downloading","doneBytes":)" + total +
                R"(,"totalBytes":)" + total + "}");
  EXPECT_EQ(std::vector(calls.end() - 4, calls.end()),
            (std::vector<std::string>{R"(event install-progress {"phase":"verifying"})",
                                      R"(event install-progress {"phase":"installing"})",
                                      R"(event install-progress {"phase":"finishing"})",
                                      R"(ok "1.4.0")"}));
}

TEST(Commands, InstallRefusesUndecodableOptionsBeforeAnyWork) {
  TestEnvironment environment;
  Release release(environment.root() + "/setup");
  CommandLayer layer(release.config());
  json missing = install_args("/x");
  missing["options"].erase("checkUpdates");
  json number = install_args("/x");
  number["options"]["desktopShortcut"] = 1;
  json text = install_args("/x");
  text["options"]["desktopShortcut"] = "true";
  // The cases are a missing member, a number and a text in place of a boolean, and no options at
  // all. Each gets its own recorder, so one answer per call can be checked.
  for (const json& args : {missing, number, text, json::object()}) {
    auto recorder = CommandRecorder::make();
    test::call(layer, "install", args, recorder->replies());
    ASSERT_TRUE(recorder->wait_for_answers(1));
    const auto calls = recorder->calls();
    ASSERT_EQ(calls.size(), 1u) << args;
    // The expected prefix stops inside the quoted name so that it fits both forms, "`options` must
    // be ..." and "`options.checkUpdates` must be ...".
    EXPECT_TRUE(calls[0].starts_with("err invalid args for install: `options")) << calls[0];
  }
  layer.wait_for_running();
  // An empty request log, read once no worker is left, shows that the refusal came before the
  // manifest was fetched.
  EXPECT_TRUE(release.server.requests().empty());
}

TEST(Commands, InstallPassesThePipelineMessageOnUnchanged) {
  TestEnvironment environment;
  auto recorder = CommandRecorder::make();
  CommandLayer layer(unreachable);
  // An empty folder is still a string and so passes decoding. The refusal comes from the
  // installation itself and must carry no "invalid args" prefix.
  test::call(layer, "install", install_args(""), recorder->replies());
  layer.wait_for_running();
  EXPECT_EQ(recorder->calls(),
            std::vector<std::string>{"err escolha uma pasta de instalação válida"});
}

TEST(Commands, LeavesNamesThatAreNotExactlyItsOwnUnknown) {
  CommandLayer layer(unreachable);
  // The last name is built with an explicit length of 7 to keep its NUL. Without the length the
  // text would end after six characters and be the real command "launch".
  const std::string names[] = {"Install", "INSTALL", "install ", "get-context",
                               "launc",   "",        "Launch",   {"launch\0", 7}};
  for (const auto& name : names) {
    auto recorder = CommandRecorder::make();
    test::call(layer, name, install_args("/x"), recorder->replies());
    // Read without waiting, because an unknown name is answered before the call returns.
    EXPECT_EQ(recorder->calls(), std::vector<std::string>{"err unknown command `" + name + "`"})
        << name;
  }
  layer.wait_for_running();
}

TEST(Commands, RefusesASecondInstallationWhileOneRuns) {
  TestEnvironment environment;
  Release release(environment.root() + "/setup");
  // Three pauses of 300 ms keep the first download open for at least 900 ms, the window in which
  // the second call has to arrive.
  release.serve_setup_slowly(std::chrono::milliseconds(300));
  CommandLayer layer(release.config());
  auto first = CommandRecorder::make();
  auto second = CommandRecorder::make();
  test::call(layer, "install", install_args(environment.root() + "/A"), first->replies());
  // The first run holds the lock once it reports its download.
  ASSERT_TRUE(first->wait_for_calls(1));
  // The folder differs from the first one, so the refusal applies to the whole layer and not to
  // one target.
  test::call(layer, "install", install_args(environment.root() + "/B"), second->replies());
  ASSERT_TRUE(second->wait_for_answers(1, std::chrono::seconds(5)));
  EXPECT_EQ(second->calls(), std::vector<std::string>{"err já existe uma instalação em andamento"});
  ASSERT_TRUE(first->wait_for_answers(1));
  EXPECT_EQ(first->calls().back(), R"(ok "1.4.0")");

  // Once the answer is out, the next installation is welcome.
  auto third = CommandRecorder::make();
  // Nothing waits for the first worker to end before this call. It succeeds only if the lock is
  // released before the answer is sent, which a client that reacts to the answer at once depends
  // on.
  test::call(layer, "install", install_args(environment.root() + "/C"), third->replies());
  layer.wait_for_running();
  EXPECT_EQ(third->calls().back(), R"(ok "1.4.0")");
}

TEST(Commands, DropsEventsThatCannotBeSentAndStillInstalls) {
  TestEnvironment environment;
  Release release(environment.root() + "/setup");
  auto recorder = CommandRecorder::make();
  protocol::Replies replies = recorder->replies();
  // Only the copy's `emit` is replaced. Answers still reach the recorder, so its list must hold
  // the final answer and nothing else.
  replies.emit = [](std::string_view, const nlohmann::ordered_json&) {
    throw std::runtime_error("window closed");
  };
  CommandLayer layer(release.config());
  test::call(layer, "install", install_args(environment.root() + "/Q"), replies);
  layer.wait_for_running();
  EXPECT_EQ(recorder->calls(), std::vector<std::string>{R"(ok "1.4.0")"});
}

TEST(Commands, DestroyingTheLayerDoesNotWaitForAStalledInstallation) {
  TestEnvironment environment;
  Release release(environment.root() + "/setup");
  release.serve_setup_slowly(std::chrono::milliseconds(1500));
  auto recorder = CommandRecorder::make();
  const auto start = std::chrono::steady_clock::now();
  {
    // The inner block ends the layer's life while its worker is still downloading. The
    // environment, the server and the recorder are declared outside it because that worker goes on
    // using them.
    CommandLayer layer(release.config());
    test::call(layer, "install", install_args(environment.root() + "/Q"), recorder->replies());
    // Gives the worker time to get into the installation, so that the destructor meets a running
    // one.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // The download alone needs three pauses of 1.5 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
  // The let-go worker still finishes its call on its own.
  ASSERT_TRUE(recorder->wait_for_answers(1));
  EXPECT_EQ(recorder->calls().back(), R"(ok "1.4.0")");
}

TEST(Commands, LaunchAsksForTheExitBeforeAnsweringNull) {
  TestEnvironment environment;
  const std::string folder = environment.root() + "/Q";
  ASSERT_TRUE(platform::create_directories(folder));
  const std::string launcher = folder + "/quellmar-launcher.exe";
  test::write_whole_file(launcher, test::read_whole_file(QUELLMAR_TEST_LAUNCHER_PATH));
  ::chmod(launcher.c_str(), 0700);
  const std::string record = environment.root() + "/record";
  // Set before the launch, since a child process takes its environment from its parent when it
  // starts.
  environment.set("QUELLMAR_TEST_LAUNCHER_RECORD", record);

  auto recorder = CommandRecorder::make();
  CommandLayer layer(unreachable);
  test::call(layer, "launch", json{{"dir", folder}}, recorder->replies());
  // Answered before the call returned, on this thread.
  EXPECT_EQ(recorder->calls(), (std::vector<std::string>{"exit 0", "ok null"}));
  EXPECT_EQ(recorder->answer_thread(), std::this_thread::get_id());

  // The launched program runs independently, so its record is polled for at most 250 times 20 ms,
  // or 5 s.
  for (int i = 0; i < 250 && !test::file_exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The number after the first line feed is used as the process id, to stop the launched program
  // so that it does not outlive the test.
  const std::string lines = test::read_whole_file(record);
  ::kill(std::stoi(lines.substr(lines.find('\n') + 1)), SIGKILL);
}

TEST(Commands, LaunchPassesTheStartFailureOnAndDoesNotExit) {
  TestEnvironment environment;
  auto recorder = CommandRecorder::make();
  CommandLayer layer(unreachable);
  // The folder exists but holds no launcher, hence the system's ENOENT text. The second call fails
  // earlier, in decoding. Neither may leave an "exit 0" entry.
  test::call(layer, "launch", json{{"dir", environment.root()}}, recorder->replies());
  test::call(layer, "launch", json{{"dir", 3}}, recorder->replies());
  EXPECT_EQ(recorder->calls(),
            (std::vector<std::string>{"err " + platform::system_error_text(ENOENT),
                                      "err invalid args for launch: `dir` must be a string"}));
}

}  // namespace
}  // namespace quellmar::commands
