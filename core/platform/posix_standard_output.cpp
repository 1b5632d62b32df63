// take_standard_output on POSIX: the original standard output moves to a
// descriptor of its own (close-on-exec, so children never get it), and
// descriptor 1 becomes a copy of standard error; survive_lost_readers
// ignores SIGPIPE. Depends only on libc.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/standard_output.hpp"
#include "platform/system.hpp"

namespace quellmar::platform {

std::expected<std::unique_ptr<std::FILE, int (*)(std::FILE*)>, std::string> take_standard_output() {
  std::fflush(stdout);
  const int own = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return std::unexpected(system_error_text(errno));
  std::FILE* stream = ::fdopen(own, "w");
  if (stream == nullptr) {
    const int error = errno;
    ::close(own);
    return std::unexpected(system_error_text(error));
  }
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    const int error = errno;
    std::fclose(stream);
    return std::unexpected(system_error_text(error));
  }
  return std::unique_ptr<std::FILE, int (*)(std::FILE*)>(stream, &std::fclose);
}

void survive_lost_readers() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  (void)::sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace quellmar::platform
