// take_standard_output on Windows: the C runtime's standard output moves to a
// descriptor of its own, and both descriptor 1 and the process's standard
// output handle (the one children inherit, see win32_process.cpp) become
// standard error. Depends on the C runtime and kernel32.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "platform/platform.hpp"

namespace quellmar::platform {

std::expected<std::unique_ptr<std::FILE, int (*)(std::FILE*)>, std::string> take_standard_output() {
  std::fflush(stdout);
  const int own = ::_dup(1);
  if (own < 0) return std::unexpected(system_error_text(static_cast<int>(::GetLastError())));
  std::FILE* stream = ::_fdopen(own, "wb");
  if (stream == nullptr) {
    ::_close(own);
    return std::unexpected(system_error_text(ERROR_INVALID_HANDLE));
  }
  // Children are handed GetStdHandle(STD_OUTPUT_HANDLE); that is the switch
  // that matters. The descriptor keeps the runtime's own writes in step.
  if (!::SetStdHandle(STD_OUTPUT_HANDLE, ::GetStdHandle(STD_ERROR_HANDLE))) {
    const int error = static_cast<int>(::GetLastError());
    std::fclose(stream);
    return std::unexpected(system_error_text(error));
  }
  (void)::_dup2(2, 1);
  return std::unique_ptr<std::FILE, int (*)(std::FILE*)>(stream, &std::fclose);
}

}  // namespace quellmar::platform
