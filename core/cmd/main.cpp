// quellmar-cmd: the installer's commands without a window, as JSON lines on
// standard input and output (protocol in lib/json_lines.hpp). It uses the
// release configuration compiled into the program, like the window does.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "build_config.hpp"
#include "lib/commands.hpp"
#include "lib/json_lines.hpp"
#include "platform/platform.hpp"

int main() {
  quellmar::platform::harden_process();
  quellmar::CommandLayer layer(quellmar::ReleaseConfig{
      .base_url = std::string(quellmar::build::release_base_url),
      .public_key = std::string(quellmar::build::release_public_key),
      .ca_pem = std::string(quellmar::build::release_ca_pem),
  });
  // One fwrite per line: stdio locks the stream for the whole call, so lines
  // written by different workers never interleave.
  const quellmar::WriteLine write_line = [](std::string_view line) {
    std::string framed(line);
    framed += '\n';
    std::fwrite(framed.data(), 1, framed.size(), stdout);
    std::fflush(stdout);
  };
  const int status = quellmar::serve_json_lines(layer, std::cin, write_line);
  // After a launch, workers may still run; they must not hold the exit up.
  std::fflush(stdout);
  std::_Exit(status);
}
