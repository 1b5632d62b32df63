// The headless protocol of quellmar-cmd: one JSON request per input line,
// {"id": ID, "cmd": NAME, "args": {...}}, and one JSON value per output line:
// {"id":ID,"ok":ANSWER}, {"id":ID,"err":"MESSAGE"} or
// {"event":"install-progress","payload":{...}}. Requests run concurrently
// through the routes of a CommandLayer; this file only frames them.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <string_view>

#include "commands/commands.hpp"

namespace quellmar::commands {

// Writes one whole output line (without its line feed). Called from several
// threads; each call must land as one unbroken line.
using WriteLine = std::function<void(std::string_view line)>;

// The longest request line read, line feed not counted. A request is a few
// hundred bytes; a longer line is answered with an err line and skipped
// without being held, so no input can make the driver grow without bound.
inline constexpr std::size_t max_request_line = std::size_t{4} << 20;

// Reads requests from `input` until its end, then waits for every running
// request and returns 0. A successful launch returns its exit status (0) at
// once, after its answer has been written, without waiting for the others.
// A line that is not a request, or is longer than max_request_line, gets an
// err line with a null id.
int serve_json_lines(CommandLayer& layer, std::istream& input, const WriteLine& write_line);

}  // namespace quellmar::commands
