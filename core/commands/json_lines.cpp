// The headless protocol (see json_lines.hpp): line framing around the
// shared call decoding and routing.
#include "commands/json_lines.hpp"

#include <atomic>
#include <memory>
#include <string>

#include "commands/messages.hpp"
#include "protocol/call_decoding.hpp"

namespace quellmar::commands {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Text that cannot be written as JSON (invalid UTF-8) is replaced rather
// than lost, so every request still gets its line.
std::string serialise(const ordered_json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string error_line(const json& id, std::string_view message) {
  ordered_json line = ordered_json::object();
  line["id"] = id;
  line["err"] = message;
  return serialise(line);
}

enum class LineRead { line, too_long, end };

// Reads the next line into `text` as std::getline does, but keeps at most
// max_request_line bytes: the rest of a longer line is read and dropped.
LineRead read_line(std::istream& input, std::string& text) {
  text.clear();
  std::streambuf& buffer = *input.rdbuf();
  bool too_long = false;
  for (;;) {
    const auto next = buffer.sbumpc();
    if (next == std::char_traits<char>::eof()) {
      input.setstate(std::ios::eofbit);
      if (too_long) return LineRead::too_long;
      return text.empty() ? LineRead::end : LineRead::line;
    }
    if (next == '\n') return too_long ? LineRead::too_long : LineRead::line;
    if (text.size() < max_request_line) {
      text += std::char_traits<char>::to_char_type(next);
    } else {
      too_long = true;
    }
  }
}

// Each answer and event becomes one line; a successful launch's exit status
// is left for the reading loop.
protocol::Replies replies_for(const json& id, const WriteLine& write_line,
                              const std::shared_ptr<std::atomic<int>>& exit_status) {
  return {
      .answer =
          [write_line, id](protocol::Outcome outcome) {
            if (!outcome) {
              write_line(error_line(id, outcome.error()));
              return;
            }
            ordered_json line = ordered_json::object();
            line["id"] = id;
            line["ok"] = std::move(*outcome);
            write_line(serialise(line));
          },
      .emit =
          [write_line](std::string_view event, const ordered_json& payload) {
            ordered_json line = ordered_json::object();
            line["event"] = event;
            line["payload"] = payload;
            write_line(serialise(line));
          },
      .exit = [exit_status](int status) { exit_status->store(status); },
  };
}

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

int serve_json_lines(CommandLayer& layer, std::istream& input, const WriteLine& write_line) {
  // Set by a successful launch; read back on this thread after dispatch.
  auto exit_status = std::make_shared<std::atomic<int>>(-1);
  // The driver's caller is admitted to the commands and holds no grants.
  const protocol::Router router(layer.routes());
  std::string text;
  for (LineRead read; (read = read_line(input, text)) != LineRead::end;) {
    if (read == LineRead::too_long) {
      write_line(error_line(nullptr, messages::request_line_too_long(max_request_line)));
      continue;
    }
    if (is_blank(text)) continue;
    auto decoded = protocol::decode_call(text, protocol::CallIds::any_value);
    if (!decoded) {
      write_line(error_line(nullptr, decoded.error()));
      continue;
    }
    if (const auto* refused = std::get_if<protocol::RefusedCall>(&*decoded)) {
      write_line(error_line(refused->id, refused->reason));
      continue;
    }
    const auto& call = std::get<protocol::Call>(*decoded);
    router.route(call, replies_for(call.id, write_line, exit_status));
    if (const int status = exit_status->load(); status >= 0) return status;
  }
  layer.wait_for_running();
  return 0;
}

}  // namespace quellmar::commands
