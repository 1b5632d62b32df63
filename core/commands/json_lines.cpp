// The headless protocol (see json_lines.hpp). Uses the command layer and
// nlohmann::json.
#include "commands/json_lines.hpp"

#include <atomic>
#include <memory>
#include <string>

#include "commands/messages.hpp"
#include "text/json_input.hpp"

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

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

int serve_json_lines(CommandLayer& layer, std::istream& input, const WriteLine& write_line) {
  // Set by a successful launch; read back on this thread after dispatch.
  auto exit_status = std::make_shared<std::atomic<int>>(-1);
  std::string text;
  for (LineRead read; (read = read_line(input, text)) != LineRead::end;) {
    if (read == LineRead::too_long) {
      write_line(error_line(nullptr, messages::request_line_too_long(max_request_line)));
      continue;
    }
    if (is_blank(text)) continue;
    const auto parsed = text::parse_outside_json(text);
    if (!parsed) {
      write_line(error_line(nullptr, "malformed request: the line is not one JSON value"));
      continue;
    }
    const json& request = *parsed;
    if (!request.is_object()) {
      write_line(error_line(nullptr, "malformed request: the line is not a JSON object"));
      continue;
    }
    const json id = request.contains("id") ? request["id"] : json(nullptr);
    const auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) {
      write_line(error_line(id, "malformed request: `cmd` must be a string"));
      continue;
    }
    const json args = request.contains("args") ? request["args"] : json::object();

    CommandSinks sinks;
    sinks.answer = [write_line, id](std::expected<ordered_json, std::string> outcome) {
      if (!outcome) {
        write_line(error_line(id, outcome.error()));
        return;
      }
      ordered_json line = ordered_json::object();
      line["id"] = id;
      line["ok"] = std::move(*outcome);
      write_line(serialise(line));
    };
    sinks.emit = [write_line](std::string_view event, const ordered_json& payload) {
      ordered_json line = ordered_json::object();
      line["event"] = event;
      line["payload"] = payload;
      write_line(serialise(line));
    };
    sinks.exit = [exit_status](int status) { exit_status->store(status); };

    const std::string name = cmd->get<std::string>();
    if (!layer.dispatch(name, args, std::move(sinks))) {
      write_line(error_line(id, "unknown command `" + name + "`"));
    }
    if (const int status = exit_status->load(); status >= 0) return status;
  }
  layer.wait_for_running();
  return 0;
}

}  // namespace quellmar::commands
