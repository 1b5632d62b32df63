// quellmar-test-release-server: serves a folder over HTTPS on loopback for
// tests that cannot start a server in-process (Windows test programs under
// Wine, window tests). It writes the PEM of its throwaway CA to the given
// path, prints its base URL as the first line of standard output and runs
// until it gets SIGTERM or SIGINT, or until standard input closes (unless
// --until-killed is given, for callers whose standard input is /dev/null).
//
//   quellmar-test-release-server [--until-killed] FOLDER CA_PEM_PATH
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "test_release_server.hpp"

int main(int argc, char** argv) {
  bool watch_stdin = true;
  int first = 1;
  if (argc > 1 && std::string_view(argv[1]) == "--until-killed") {
    watch_stdin = false;
    first = 2;
  }
  if (argc - first != 2) {
    std::fprintf(stderr, "usage: %s [--until-killed] FOLDER CA_PEM_PATH\n", argv[0]);
    return 2;
  }
  // Blocked before any thread starts, so only the signalfd sees them and the
  // server's destructor removes its certificate folder.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  const int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);

  quellmar::test::TestReleaseServer server;
  server.serve_folder(argv[first]);
  {
    std::ofstream ca(argv[first + 1], std::ios::binary | std::ios::trunc);
    ca << server.ca_pem();
    if (!ca) {
      std::fprintf(stderr, "cannot write %s\n", argv[first + 1]);
      return 1;
    }
  }
  std::printf("%s\n", server.base_url().c_str());
  std::fflush(stdout);

  for (;;) {
    pollfd watched[2] = {{signal_fd, POLLIN, 0}, {watch_stdin ? 0 : -1, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) continue;
    if (watched[0].revents != 0) break;
    if (watched[1].revents != 0) {
      char buffer[256];
      if (read(0, buffer, sizeof buffer) <= 0) break;
    }
  }
  close(signal_fd);
  return 0;
}
