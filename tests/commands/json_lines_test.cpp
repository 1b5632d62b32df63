// The headless protocol, served in-process so that the release server and
// key of the test can be used.
#include "commands/json_lines.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <mutex>
#include <sstream>

#include "support/minisign_tool.hpp"
#include "support/test_environment.hpp"
#include "support/test_release_server.hpp"

namespace quellmar::commands {
namespace {

using nlohmann::json;
using test::TestEnvironment;

// Parsed values compare without regard to member order, because nlohmann::json sorts its members.
// Tests that care about order use `texts` instead. A status of -1 means that serving never
// returned one.
struct Served {
  std::vector<json> lines;
  std::vector<std::string> texts;  // as written, for member order
  int status = -1;
};

// Runs one whole session over `input`. Serving ends at the end of the stream or after a successful
// launch, and only then is the collected output handed back, so callers need no lock to read it.
Served serve(const release::ReleaseConfig& config, const std::string& input) {
  CommandLayer layer(config);
  std::istringstream stream(input);
  std::mutex mutex;
  Served served;
  const WriteLine write_line = [&](std::string_view line) {
    // Every line must be one whole JSON value.
    const json value = json::parse(line);
    // Answers and events can come from worker threads as well as from the reading one, so both
    // vectors grow under one lock and entry i of each belongs to the same line.
    std::lock_guard lock(mutex);
    served.lines.push_back(value);
    served.texts.emplace_back(line);
  };
  served.status = serve_json_lines(layer, stream, write_line);
  return served;
}

const release::ReleaseConfig unreachable{"https://127.0.0.1:1", "", ""};

TEST(JsonLines, ARequestNestedTooDeeplyIsMalformedAndTheNextOneIsServed) {
  TestEnvironment environment;
  // Far deeper than a real request. The nesting is tried once inside the arguments and once as the
  // id itself, and neither may bring the process down.
  const std::size_t levels = 100'000;
  const std::string deep = std::string(levels, '[') + std::string(levels, ']');
  const Served served =
      serve(unreachable, "{\"id\": 1, \"cmd\": \"launch\", \"args\": {\"dir\": " + deep + "}}\n" +
                             "{\"id\": " + deep + ", \"cmd\": \"launch\"}\n" +
                             "{\"id\": 2, \"cmd\": \"launch\", \"args\": {}}\n");
  EXPECT_EQ(served.status, 0);
  ASSERT_EQ(served.lines.size(), 3u);
  // The id is null even for the first line, whose id 1 is readable: a line that fails to parse as
  // a whole gives up nothing, not even its id.
  const json malformed = {{"id", nullptr},
                          {"err", "malformed request: the line is not one JSON value"}};
  EXPECT_EQ(served.lines[0], malformed);
  EXPECT_EQ(served.lines[1], malformed);
  // Only the id matters here. It shows that reading went on with the following line after two
  // refusals.
  EXPECT_EQ(served.lines[2]["id"], 2);
}

TEST(JsonLines, LinesEndAtALineFeedAndOneLongerThanTheLimitIsRefusedWhole) {
  TestEnvironment environment;
  // Requests padded with blanks to the limit and one byte past it, with and
  // without a final line feed; and lines that end in CR LF.
  const std::string request = R"({"id": 1, "cmd": "nope"})";
  // Trailing blanks are allowed after a JSON value, so the padded text stays valid and its length
  // alone decides the outcome. `size` must not be below the request's own length, or the unsigned
  // subtraction would wrap around.
  const auto padded = [&](std::size_t size) {
    return request + std::string(size - request.size(), ' ');
  };
  // Has its own id, 3, so that an answer to it would stand out if reading resumed in the middle of
  // a refused line.
  const std::string hidden = R"({"id": 3, "cmd": "nope"})";
  const json unknown = {{"id", 1}, {"err", "unknown command `nope`"}};
  const json too_long = {{"id", nullptr},
                         {"err", "malformed request: the line is longer than " +
                                     std::to_string(max_request_line) + " bytes"}};
  const std::string next = R"({"id": 2, "cmd": "nope"})";
  const json unknown_next = {{"id", 2}, {"err", "unknown command `nope`"}};
  // The limit counts the bytes before the line feed: exactly max_request_line is served, one more
  // is refused. A refused line gets one answer however long it is, as the case of twice the limit
  // shows, and empty lines get none, even when they hold a carriage return.
  const struct {
    std::string input;
    std::vector<json> answers;
  } cases[] = {
      {padded(max_request_line) + "\n" + next, {unknown, unknown_next}},
      {padded(max_request_line + 1) + "\n" + next, {too_long, unknown_next}},
      {padded(max_request_line + 1), {too_long}},
      {padded(2 * max_request_line) + "\n\n" + next + "\n", {too_long, unknown_next}},
      // What lies past the limit belongs to the refused line, even a request.
      {std::string(max_request_line, ' ') + hidden + "\n" + next, {too_long, unknown_next}},
      {request + "\r\n\r\n" + next + "\r\n", {unknown, unknown_next}},
  };
  for (const auto& c : cases) {
    const Served served = serve(unreachable, c.input);
    EXPECT_EQ(served.status, 0);
    // Unknown commands and refusals are answered in reading order, so the whole list can be
    // compared. On failure the input's size is printed, as the text itself may be enormous.
    EXPECT_EQ(served.lines, c.answers) << c.input.size() << " bytes";
  }
}

TEST(JsonLines, AnswersEveryLineAndWaitsForRunningRequestsAtTheEnd) {
  TestEnvironment environment;
  // Each line fails at a different stage: routing, parsing, the check for an object, the check of
  // `cmd`, and the decoding of arguments. Only get_context succeeds.
  const Served served = serve(unreachable,
                              "{\"id\": 1, \"cmd\": \"get_context\", \"args\": {}}\n"
                              "{\"id\": 2, \"cmd\": \"Install\", \"args\": {}}\n"
                              "{not json\n"
                              "\n"
                              "[1]\n"
                              "{\"id\": \"x\"}\n"
                              "{\"id\": 3, \"cmd\": \"install\", \"args\": {\"options\": {}}}\n");
  EXPECT_EQ(served.status, 0);
  // Seven lines go in and six answers come out, because the empty line is skipped.
  ASSERT_EQ(served.lines.size(), 6u);
  // get_context is answered by a worker, so its place among the other answers is not fixed. The
  // lines are searched for instead of compared by index.
  auto has = [&](const json& line) {
    return std::find(served.lines.begin(), served.lines.end(), line) != served.lines.end();
  };
  EXPECT_TRUE(has(json{{"id", 2}, {"err", "unknown command `Install`"}}));
  EXPECT_TRUE(
      has(json{{"id", nullptr}, {"err", "malformed request: the line is not one JSON value"}}));
  EXPECT_TRUE(
      has(json{{"id", nullptr}, {"err", "malformed request: the line is not a JSON object"}}));
  EXPECT_TRUE(has(json{{"id", "x"}, {"err", "malformed request: `cmd` must be a string"}}));
  EXPECT_TRUE(
      has(json{{"id", 3}, {"err", "invalid args for install: `options.dir` must be a string"}}));
  EXPECT_TRUE(has(json{{"id", 1},
                       {"ok",
                        {{"defaultDir", environment.local_app_data() + "/Quellmar"},
                         {"installed", nullptr},
                         {"latestVersion", nullptr}}}}));
}

TEST(JsonLines, WritesProgressEventsBeforeTheInstallAnswer) {
  TestEnvironment environment;
  test::TestReleaseServer server;
  test::MinisignKeyPair keys;
  const std::string setup = test::read_whole_file(QUELLMAR_TEST_SETUP_PATH);
  // The signing tool reads a file, so the served bytes are also written to disk.
  test::write_whole_file(environment.root() + "/setup", setup);
  server.serve("/setup.exe", test::Response::text(setup));
  server.serve("/launcher/latest.json",
               test::Response::text(R"({"version":"1.4.0","platforms":{"windows-x86_64":{"url":")" +
                                    server.base_url() + R"(/setup.exe","signature":")" +
                                    keys.sign_base64(environment.root() + "/setup") + R"("}}})"));
  const json install = {{"id", 5},
                        {"cmd", "install"},
                        {"args",
                         {{"options",
                           {{"dir", environment.root() + "/Q"},
                            {"desktopShortcut", false},
                            {"startMenuShortcut", false},
                            {"checkUpdates", true}}}}}};
  // dump() without an indent writes no line breaks, which keeps the request on the single line the
  // protocol demands.
  const Served served =
      serve({server.base_url(), keys.public_key_base64(), server.ca_pem()}, install.dump() + "\n");
  // The least a full run can write is one download report, three later phases and the answer.
  ASSERT_GE(served.lines.size(), 5u);
  // Compared as text, since the parsed form would hide a change in member order.
  EXPECT_EQ(
      served.texts.front(),
      R"({"event":"install-progress","payload":{"phase":"downloading","doneBytes":0,"totalBytes":null}})");
  // Events carry no request id. Their place before the answer is what ties them to the
  // installation.
  EXPECT_EQ(served.lines[served.lines.size() - 2],
            (json{{"event", "install-progress"}, {"payload", {{"phase", "finishing"}}}}));
  EXPECT_EQ(served.lines.back(), (json{{"id", 5}, {"ok", "1.4.0"}}));
}

TEST(JsonLines, StopsReadingAfterASuccessfulLaunch) {
  TestEnvironment environment;
  const std::string launcher = environment.root() + "/quellmar-launcher.exe";
  test::write_whole_file(launcher, test::read_whole_file(QUELLMAR_TEST_LAUNCHER_PATH));
  ::chmod(launcher.c_str(), 0700);
  const std::string record = environment.root() + "/record";
  environment.set("QUELLMAR_TEST_LAUNCHER_RECORD", record);
  const json launch = {{"id", 1}, {"cmd", "launch"}, {"args", {{"dir", environment.root()}}}};
  // The second line would earn an "unknown command" answer if it were read. A single answer
  // therefore proves that reading stopped, not merely that the launch worked.
  const Served served = serve(unreachable, launch.dump() + "\n{\"id\":2,\"cmd\":\"Install\"}\n");
  EXPECT_EQ(served.status, 0);
  EXPECT_EQ(served.lines, std::vector<json>{(json{{"id", 1}, {"ok", nullptr}})});

  // Serving returns without waiting for the launched program, so its record may take a moment to
  // appear; the wait is capped at 5 s.
  for (int i = 0; i < 250 && !test::file_exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string lines = test::read_whole_file(record);
  ::kill(std::stoi(lines.substr(lines.find('\n') + 1)), SIGKILL);
}

}  // namespace
}  // namespace quellmar::commands
