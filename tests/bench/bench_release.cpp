// quellmar-bench-release: measures the release client against the usual
// command-line tools on one 256 MiB body:
//   - download_setup from the loopback test server vs `curl -o`;
//   - verify_setup_signature vs `minisign -V`, for prehashed and legacy
//     signatures;
//   - the download's peak memory (VmHWM growth in a fresh child process) for
//     a 16 MiB and a 256 MiB body, to show it does not grow with the body.
// Each timing is the best of three runs, since the machine is shared.
//
//   quellmar-bench-release [MiB]            (default 256)
//   quellmar-bench-release --download-child URL CA_FILE OUT   (internal)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "release/download.hpp"
#include "release/signature.hpp"
#include "support/minisign_tool.hpp"
#include "support/test_release_server.hpp"

// Times the release client against curl and minisign on the same random files and prints the
// ratios. Downloads run in a fresh copy of this program, started with --download-child, so that
// each peak-memory reading belongs to one download. The child prints its time and two memory
// readings on standard output, which run captures and run_download_child parses. Verification is
// timed inside this process. A child program that fails ends the whole benchmark, so no ratio is
// printed from a failed run.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The peak resident size in KiB, or -1 when the line is absent. stol skips the blanks after the
// colon and stops before the unit, so "VmHWM:   5120 kB" gives 5120. The kernel's figure is a
// high-water mark, so growth is the difference between two readings.
long vm_hwm_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs argv, returning its standard output; exits on failure.
std::string run(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  // The child's error text is discarded, so on failure only the program's name is reported.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which outlive the spawn call. The cast is there
  // because posix_spawnp takes non-const pointers, and the list must end with a null.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must be closed before reading, or read would never see the
  // end of the stream. The output is then drained before waitpid, since a child blocked on a full
  // pipe would never exit.
  close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<std::size_t>(got));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", args[0]);
    std::exit(1);
  }
  return out;
}

double best_of_three(const auto& work) {
  // Starts above any real time, so the first run always replaces it.
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

int download_child(const std::string& url, const std::string& ca_file, const std::string& out) {
  const quellmar::release::ReleaseConfig config{"", "", quellmar::test::read_whole_file(ca_file)};
  // Read after the CA file is loaded, so that the growth counts the download and not the set-up.
  const long before = vm_hwm_kib();
  const auto start = Clock::now();
  const auto result = quellmar::release::download_setup(
      config, url, out, [](const quellmar::release::DownloadProgress&) {});
  const double seconds = seconds_since(start);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  // The parent parses this line by position: seconds, peak before, peak after. Nothing else may go
  // to standard output ahead of it.
  std::printf("%f %ld %ld\n", seconds, before, vm_hwm_kib());
  return 0;
}

struct ChildRun {
  double seconds;
  long hwm_before;
  long hwm_after;
};

ChildRun run_download_child(const std::string& self, const std::string& url,
                            const std::string& ca_file, const std::string& out) {
  const std::string text = run({self, "--download-child", url, ca_file, out});
  ChildRun r{};
  std::sscanf(text.c_str(), "%lf %ld %ld", &r.seconds, &r.hwm_before, &r.hwm_after);
  return r;
}

void write_random_file(const std::string& path, std::size_t size) {
  // The fixed seed gives the same bytes on every run. The generator carries on from block to
  // block, so the blocks differ. The last write is cut to what remains: for 1.5 MiB the second
  // block writes only half.
  std::mt19937_64 random(42);
  std::string block(1 << 20, '\0');
  std::ofstream out(path, std::ios::binary);
  for (std::size_t written = 0; written < size; written += block.size()) {
    for (std::size_t i = 0; i < block.size(); i += 8) {
      const auto value = random();
      std::memcpy(block.data() + i, &value, 8);
    }
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--download-child") {
    return download_child(argv[2], argv[3], argv[4]);
  }
  const std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 256;
  const std::string self_path = [] {
    char buffer[4096] = {};
    // readlink adds no terminator, so the text is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  }();

  quellmar::test::TemporaryFolder folder;
  // Only the bodies go in the served folder; the downloaded file and the signature are written
  // beside it.
  const std::string served = folder.file("served");
  std::filesystem::create_directory(served);
  write_random_file(served + "/big.exe", mib << 20);
  write_random_file(served + "/small.exe", std::size_t{16} << 20);
  quellmar::test::TestReleaseServer server;
  server.serve_folder(served);
  const std::string ca_file = server.certificates().ca_path();
  const std::string url = server.base_url() + "/big.exe";
  const std::string out = folder.file("download.exe");

  std::printf("body: %zu MiB over loopback HTTPS\n", mib);
  double ours = 1e9;
  ChildRun big{};
  // best_of_three is not used here because the time comes from the child, which excludes process
  // start-up. `big` ends up holding the last run, whose readings serve for the memory line.
  for (int i = 0; i < 3; ++i) {
    const auto r = run_download_child(self_path, url, ca_file, out);
    if (r.seconds < ours) ours = r.seconds;
    big = r;
  }
  // This time includes starting and ending curl.
  const double curl = best_of_three([&] {
    run({"curl", "-sS", "--cacert", ca_file, "-o", out, url});
  });
  std::printf("download   download_setup %.3f s   curl %.3f s   ratio %.3f (goal <= 1.10)\n", ours,
              curl, ours / curl);

  // One run is enough, as only its memory readings are used.
  const auto small = run_download_child(self_path, server.base_url() + "/small.exe", ca_file, out);
  std::printf(
      "memory     VmHWM growth during download: 16 MiB body %ld KiB, %zu MiB body %ld KiB "
      "(goal: same, within 16 MiB)\n",
      small.hwm_after - small.hwm_before, mib, big.hwm_after - big.hwm_before);

  const quellmar::test::MinisignKeyPair keys;
  const std::string file = served + "/big.exe";
  for (const bool legacy : {false, true}) {
    const std::string signature = keys.sign(file, legacy);
    const std::string signature_path = folder.file("big.minisig");
    quellmar::test::write_whole_file(signature_path, signature);
    // Both sides check the same signature: the client takes the whole signature text as base64,
    // the tool reads it from the file.
    const std::string signature_base64 = quellmar::test::base64_encode(signature);
    const std::string key = keys.public_key_base64();
    const double verify = best_of_three([&] {
      if (auto r = quellmar::release::verify_setup_signature(key, file, signature_base64); !r) {
        std::fprintf(stderr, "verification failed: %s\n", r.error().c_str());
        // A refused signature must stop the benchmark, or an early return would count as a fast
        // time.
        std::exit(1);
      }
    });
    const double tool = best_of_three([&] {
      run({"minisign", "-V", "-q", "-p", keys.public_key_path(), "-m", file, "-x", signature_path});
    });
    std::printf(
        "verify %-9s verify_setup_signature %.3f s   minisign -V %.3f s   ratio %.3f "
        "(goal <= 1.10)\n",
        legacy ? "legacy" : "prehashed", verify, tool, verify / tool);
  }
  return 0;
}
