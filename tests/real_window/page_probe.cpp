// The real window with a page of the test's choosing: the HTML file named by
// the one argument is served as /index.html, beside /call.js, a script that
// makes one bridge call, and /end.js, whose call ends the program with
// events for the page still queued behind the end. Ends as the program does when its start fails:
// status 101 and the reason on standard error.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"

namespace {

constexpr std::string_view call_script = "window.__QUELLMAR__.invoke('ping');\n";
constexpr std::string_view end_script = "window.__QUELLMAR__.invoke('end');\n";

std::span<const unsigned char> bytes_of(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quellmar;
  if (argc != 2) {
    std::fprintf(stderr, "usage: page-probe PAGE.html\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::string page{std::istreambuf_iterator<char>(file), {}};
  const shell::Asset assets[] = {
      {"/index.html", "text/html; charset=utf-8", bytes_of(page), page.size(), false},
      {"/call.js", "text/javascript", bytes_of(call_script), call_script.size(), false},
      {"/end.js", "text/javascript", bytes_of(end_script), end_script.size(), false},
  };

  shell::ApplicationContext context;
  context.identity = {"Page probe", "com.quellmar.probe", "0.0.0", "page-probe"};
  context.window = {.label = "main",
                    .title = "Page probe",
                    .content = "/index.html",
                    .width = 320,
                    .height = 200,
                    .resizable = false,
                    .decorations = false};
  context.policy = {{{"default-src", {"'self'"}}}};
  context.permissions = {"main", std::string(shell::page_origin), {}};
  context.assets = {assets, {}};

  shell::ShellSettings settings;
  protocol::Router commands;
  commands.add(
      {"ping", protocol::Grant::not_needed, [](const protocol::Call&, protocol::Replies replies) {
         replies.answer(nlohmann::ordered_json("pong"));
       }});
  // All queued at once, on the window's thread, so the window goes with the
  // events and the answer still waiting behind it.
  commands.add(
      {"end", protocol::Grant::not_needed, [](const protocol::Call&, protocol::Replies replies) {
         replies.exit(0);
         for (int tick = 0; tick < 3; ++tick) replies.emit("tick", tick);
         replies.answer(nlohmann::ordered_json(nullptr));
       }});
  settings.commands = std::move(commands);
  const auto status = shell::run_application(std::move(settings), context);
  if (!status) {
    std::fprintf(stderr, "%s\n", status.error().reason.c_str());
    return 101;
  }
  return *status;
}
