// A Linux stand-in for Windows PowerShell that understands exactly one
// script: the installer's shortcut script. It takes its values from the
// environment, as the script does (QM_FOLDER, QM_NAME, QM_TARGET), and
// writes a freedesktop .desktop entry instead of a shell link:
// "Desktop" -> $XDG_DESKTOP_DIR or ~/Desktop,
// "Programs" -> $XDG_DATA_HOME/applications or ~/.local/share/applications.
// Any other command line fails with exit status 1, like a script error.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standin_text.hpp"

namespace {

// Written out here on purpose rather than shared with the installer, so that
// a change to the installer's script text shows up as a failing shortcut.
constexpr std::string_view accepted_script =
    "$folder = [Environment]::GetFolderPath($env:QM_FOLDER); $shortcut = (New-Object -ComObject "
    "WScript.Shell).CreateShortcut((Join-Path $folder ($env:QM_NAME + '.lnk'))); "
    "$shortcut.TargetPath = $env:QM_TARGET; $shortcut.WorkingDirectory = Split-Path "
    "$env:QM_TARGET; $shortcut.Save()";

int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

// The string escapes of a desktop entry value.
std::string escape_value(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
  return out;
}

// One Exec argument: double-quoted, with ", `, $ and \ escaped by a
// backslash and % doubled (field codes); the string escapes come on top.
std::string exec_argument(std::string_view path) {
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return escape_value(quoted);
}

std::string parent_folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::optional<std::string> special_folder(const std::string& name) {
  if (name == "Desktop") {
    return standin::environment("XDG_DESKTOP_DIR").value_or(standin::home_folder() + "/Desktop");
  }
  if (name == "Programs") {
    return standin::environment("XDG_DATA_HOME")
               .value_or(standin::home_folder() + "/.local/share") +
           "/applications";
  }
  return std::nullopt;
}

// An existing entry keeps its other lines; Exec and Path are replaced, as
// the shell link's target and working folder are.
std::string entry_text(const std::optional<std::string>& existing, const std::string& name,
                       const std::string& target) {
  const std::string exec_line = "Exec=" + exec_argument(target);
  const std::string path_line = "Path=" + escape_value(parent_folder(target));
  if (!existing) {
    return "[Desktop Entry]\nType=Application\nName=" + escape_value(name) + "\n" + exec_line +
           "\n" + path_line + "\n";
  }
  std::string text;
  bool wrote_exec = false;
  bool wrote_path = false;
  std::size_t start = 0;
  while (start < existing->size()) {
    std::size_t end = existing->find('\n', start);
    if (end == std::string::npos) end = existing->size();
    std::string line = existing->substr(start, end - start);
    start = end + 1;
    if (line.starts_with("Exec=")) {
      line = exec_line;
      wrote_exec = true;
    } else if (line.starts_with("Path=")) {
      line = path_line;
      wrote_path = true;
    }
    text += line + "\n";
  }
  if (!wrote_exec) text += exec_line + "\n";
  if (!wrote_path) text += path_line + "\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 4 || args[0] != "-NoProfile" || args[1] != "-NonInteractive" ||
      args[2] != "-Command" || args[3] != accepted_script) {
    return fail("powershell stand-in: only the installer's shortcut script is understood");
  }
  const auto folder_name = standin::environment("QM_FOLDER");
  const auto name = standin::environment("QM_NAME");
  const auto target = standin::environment("QM_TARGET");
  if (!folder_name || !name || !target) return fail("QM_FOLDER, QM_NAME and QM_TARGET must be set");
  const auto folder = special_folder(*folder_name);
  if (!folder) return fail("unknown special folder: " + *folder_name);
  if (!standin::make_folders(*folder)) return fail("cannot create " + *folder);
  const std::string file = *folder + "/" + *name + ".desktop";
  if (!standin::replace_file(file, entry_text(standin::read_file(file), *name, *target))) {
    return fail("cannot write " + file);
  }
  return 0;
}
