// A Linux stand-in for Windows' reg.exe, enough for the installer and its
// test setup program: `reg query KEY /v NAME` and
// `reg add KEY /v NAME [/t TYPE] /d DATA [/f]`. Keys live in a per-user store,
// $XDG_CONFIG_HOME/quellmar-standin-registry (default ~/.config/...), one file
// per key holding "NAME<TAB>TYPE<TAB>DATA" lines. Output copies reg.exe's:
// CRLF lines, a blank line, the key, four-space columns, a blank line.
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "standin_text.hpp"

namespace {

// Turns a query or add command line into a lookup in, or a rewrite of, one text file. main picks
// the verb, and both verbs find the file through key_file and parse it with load. A query prints
// the first value whose name matches, while an add loads the whole list, swaps in the new value
// and writes everything back. Names and data pass through escape when written and unescape when
// read, so those two must stay exact inverses.
struct Value {
  std::string name;
  std::string type;
  std::string data;
};

constexpr const char* not_found =
    "ERROR: The system was unable to find the specified registry key or value.\r\n";

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// reg.exe prints the root by its long name.
std::string full_key(const std::string& key) {
  const std::vector<std::pair<std::string, std::string>> roots = {{"HKCU", "HKEY_CURRENT_USER"},
                                                                  {"HKLM", "HKEY_LOCAL_MACHINE"},
                                                                  {"HKCR", "HKEY_CLASSES_ROOT"},
                                                                  {"HKU", "HKEY_USERS"},
                                                                  {"HKCC", "HKEY_CURRENT_CONFIG"}};
  // Without a backslash, find gives npos and substr takes the whole key, so a bare root such as
  // "hkcu" is expanded too.
  const std::string root = upper(key.substr(0, key.find('\\')));
  for (const auto& [short_name, long_name] : roots) {
    // Only the root changes; the rest keeps its spelling, so hkcu\Software becomes
    // HKEY_CURRENT_USER\Software.
    if (root == short_name) return long_name + key.substr(short_name.size());
  }
  return key;
}

// Keys and value names compare without regard to ASCII case, as on Windows.
std::string key_file(const std::string& key) {
  const std::string folder =
      standin::environment("XDG_CONFIG_HOME").value_or(standin::home_folder() + "/.config") +
      "/quellmar-standin-registry";
  std::string name;
  // The root is expanded before upper-casing, so short and long spellings of a key share one file.
  // For example, HKCU\Ab gives HKEY%5FCURRENT%5FUSER%5CAB.
  for (const char c : upper(full_key(key))) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.') {
      name += c;
    } else {
      // Room for the percent sign, two hex digits and the terminating null.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      name += escaped;
    }
  }
  return folder + "/" + name;
}

// Tabs and line ends separate fields and records in the store, so they must not appear raw inside
// one. The percent sign is escaped as well, or unescape would take a literal one for a code: "5%"
// is stored as "5%25".
std::string escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the percent sign; a shorter tail is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<Value> load(const std::string& file) {
  std::vector<Value> values;
  const auto content = standin::read_file(file);
  // A key that was never written reads as an empty list, which lets the first add create it.
  if (!content) return values;
  std::size_t start = 0;
  while (start < content->size()) {
    std::size_t end = content->find('\n', start);
    if (end == std::string::npos) end = content->size();
    const std::string line = content->substr(start, end - start);
    start = end + 1;
    const std::size_t first = line.find('\t');
    // Searching from npos finds nothing, so a line with no tab at all also reaches the skip below.
    // Skipped lines are not kept, and the next add to this key drops them from the file.
    const std::size_t second = line.find('\t', first == std::string::npos ? first : first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    values.push_back(Value{unescape(line.substr(0, first)),
                           line.substr(first + 1, second - first - 1),
                           unescape(line.substr(second + 1))});
  }
  return values;
}

int usage() {
  std::fputs("ERROR: Invalid syntax.\r\nType \"REG /?\" for usage.\r\n", stderr);
  return 1;
}

// The value after `flag` among the arguments after the key, if present.
std::optional<std::string> option(const std::vector<std::string>& args, const std::string& flag) {
  // The scan starts behind the verb and the key, and stops one short of the end so that a flag
  // always has an argument after it. The first match wins, and `flag` must be given in upper case.
  for (std::size_t i = 2; i + 1 < args.size(); ++i) {
    if (upper(args[i]) == flag) return args[i + 1];
  }
  return std::nullopt;
}

int query(const std::vector<std::string>& args) {
  const auto name = option(args, "/V");
  // Exactly verb, key, /v and name.
  if (args.size() != 4 || !name) return usage();
  for (const auto& value : load(key_file(args[1]))) {
    if (upper(value.name) != upper(*name)) continue;
    std::printf("\r\n%s\r\n    %s    %s    %s\r\n\r\n", full_key(args[1]).c_str(),
                value.name.c_str(), value.type.c_str(), value.data.c_str());
    return 0;
  }
  std::fputs(not_found, stderr);
  return 1;
}

int add(const std::vector<std::string>& args) {
  const auto name = option(args, "/V");
  const auto data = option(args, "/D");
  const std::string type = upper(option(args, "/T").value_or("REG_SZ"));
  if (args.size() < 2 || !name || !data) return usage();
  if (type != "REG_SZ" && type != "REG_EXPAND_SZ" && type != "REG_MULTI_SZ") {
    std::fputs("ERROR: Invalid key name.\r\nType \"REG ADD /?\" for usage.\r\n", stderr);
    return 1;
  }
  const std::string file = key_file(args[1]);
  std::vector<Value> values = load(file);
  // Removing the old value first makes an add overwrite without asking, with or without /f. The
  // new value moves to the end and takes the spelling of this call.
  std::erase_if(values, [&](const Value& value) { return upper(value.name) == upper(*name); });
  values.push_back(Value{*name, type, *data});
  std::string content;
  for (const auto& value : values) {
    // The type needs no escaping, as it was checked against three fixed words.
    content += escape(value.name) + "\t" + value.type + "\t" + escape(value.data) + "\n";
  }
  if (!standin::make_folders(file.substr(0, file.rfind('/'))) ||
      !standin::replace_file(file, content)) {
    std::fputs("ERROR: Access is denied.\r\n", stderr);
    return 1;
  }
  std::fputs("The operation completed successfully.\r\n", stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  const std::string verb = upper(args[0]);
  if (verb == "QUERY") return query(args);
  if (verb == "ADD") return add(args);
  return usage();
}
