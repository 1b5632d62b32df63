// quellmar-cmd: the installer's commands without a window, as JSON lines on
// standard input and output (protocol in commands/json_lines.hpp). It uses the
// release configuration compiled into the program, like the window does.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "build_config.hpp"
#include "commands/commands.hpp"
#include "commands/json_lines.hpp"
#include "platform/standard_output.hpp"
#include "platform/startup.hpp"

int main() {
  quellmar::platform::harden_process();
  quellmar::commands::CommandLayer layer(quellmar::build::release_config());
  // The protocol owns standard output. The setup program, the tools and the
  // launcher inherit standard error in its place: a line they print must not
  // pass for an answer, and a launcher that outlives us must not hold the
  // client's stream open.
  auto protocol = quellmar::platform::take_standard_output();
  if (!protocol) {
    std::fprintf(stderr, "quellmar-cmd: %s\n", protocol.error().c_str());
    return 101;
  }
  // A client that stops reading must not end us halfway through an
  // installation (an orphaned setup program, its file never deleted): a line
  // that cannot be written is dropped, as the window drops a progress event
  // that cannot be sent, and every request runs to its end.
  quellmar::platform::survive_lost_readers();
  std::FILE* const out = protocol->get();
  // One fwrite per line: stdio locks the stream for the whole call, so lines
  // written by different workers never interleave. Failures (EPIPE) are
  // ignored: the line is dropped.
  const quellmar::commands::WriteLine write_line = [out](std::string_view line) {
    std::string framed(line);
    framed += '\n';
    std::fwrite(framed.data(), 1, framed.size(), out);
    std::fflush(out);
  };
  const int status = quellmar::commands::serve_json_lines(layer, std::cin, write_line);
  // After a launch, workers may still run; they must not hold the exit up.
  std::fflush(out);
  std::_Exit(status);
}
