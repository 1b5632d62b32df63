// take_standard_output on Windows: the C runtime's standard output moves to a
// descriptor of its own, and both descriptor 1 and the process's standard
// output handle (the one children inherit, see win32_process.cpp) become
// standard error. Depends on the C runtime and kernel32.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/standard_output.hpp"
#include "platform/system.hpp"
#include "platform/win32_error.hpp"

namespace quellmar::platform {
namespace {

// Runs a C runtime call that reports failure through errno, and describes a
// failure: by the system's code when a system call failed underneath (the
// runtime keeps it in _doserrno), else by the runtime's own errno text,
// which has no system code to show.
template <typename Call>
std::expected<int, std::string> runtime_call(Call call) {
  errno = 0;
  _doserrno = 0;
  const int result = call();
  if (result >= 0) return result;
  const int error = errno;
  if (_doserrno != 0) return std::unexpected(system_error_text(static_cast<int>(_doserrno)));
  std::array<char, 256> text{};
  if (::strerror_s(text.data(), text.size(), error) != 0) text[0] = '\0';
  return std::unexpected(std::string(text.data()) + " (C runtime error " + std::to_string(error) +
                         ")");
}

}  // namespace

std::expected<std::unique_ptr<std::FILE, int (*)(std::FILE*)>, std::string> take_standard_output() {
  std::fflush(stdout);
  const auto own = runtime_call([] { return ::_dup(1); });
  if (!own) return std::unexpected(own.error());
  std::FILE* stream = nullptr;
  const auto opened = runtime_call([&] {
    stream = ::_fdopen(*own, "wb");
    return stream != nullptr ? 0 : -1;
  });
  if (!opened) {
    ::_close(*own);
    return std::unexpected(opened.error());
  }
  // Children are handed GetStdHandle(STD_OUTPUT_HANDLE); that is the switch
  // that matters. The descriptor keeps the runtime's own writes in step.
  const HANDLE original = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (!::SetStdHandle(STD_OUTPUT_HANDLE, ::GetStdHandle(STD_ERROR_HANDLE))) {
    const std::string error = win32::last_error_text();
    std::fclose(stream);
    return std::unexpected(error);
  }
  if (const auto moved = runtime_call([] { return ::_dup2(2, 1); }); !moved) {
    // Best effort on the way out: the error below is the one that counts.
    (void)::SetStdHandle(STD_OUTPUT_HANDLE, original);
    std::fclose(stream);
    return std::unexpected(moved.error());
  }
  return std::unique_ptr<std::FILE, int (*)(std::FILE*)>(stream, &std::fclose);
}

void survive_lost_readers() {
  // A write to a pipe without a reader fails with ERROR_NO_DATA; no signal.
}

}  // namespace quellmar::platform
