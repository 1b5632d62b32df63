// Helpers shared by the Windows tests: paths of the build's programs as
// Windows paths, and a fresh folder per test under the temporary folder.
#pragma once

#include <windows.h>

#include <string>

#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"

namespace quellmar::test {

// A path of the build tree (a Unix path, compiled in) as Wine sees it: Z:
// is the Unix root in every Wine prefix.
inline std::string windows_path(std::string unix_path) {
  for (char& c : unix_path) {
    if (c == '/') c = '\\';
  }
  return "Z:" + unix_path;
}

// A new, empty folder under the temporary folder, removed with its files
// when the object goes.
class ScratchFolder {
 public:
  ScratchFolder() {
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    path_ = platform::join_path(platform::temp_directory().value(),
                                "quellmar-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                    std::to_string(now.QuadPart));
    (void)platform::create_directories(path_);
  }
  ~ScratchFolder() {
    platform::ProcessSpec spec;
    spec.program = "cmd";
    spec.arguments = {"/c", "rmdir", "/s", "/q", path_};
    spec.capture_output = true;
    spec.null_stdin = true;
    (void)platform::run_process(spec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return platform::join_path(path_, name); }

 private:
  std::string path_;
};

}  // namespace quellmar::test
