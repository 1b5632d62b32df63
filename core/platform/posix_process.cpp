// Child processes on POSIX: run_process (start, capture, wait) and
// start_detached (start and let go). Depends only on libc.
//
// Every descriptor made here is O_CLOEXEC, so a process started by another
// thread at the same moment never inherits our pipe ends (which would keep a
// pipe open and our reads from ever ending).
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>

#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/posix_unique_fd.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"

extern char** environ;

namespace quellmar::platform {
namespace {

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

// Fills `pipe` with a new close-on-exec pipe; 0, or the errno of the
// failure. (An error code rather than std::expected<Pipe, …>: GCC 12 at -O2
// takes the destruction of that expected for a free of a bad pointer.)
int make_pipe(Pipe& pipe) {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return errno;
  pipe = Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
  return 0;
}

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// The current folder of this process, or nothing when it cannot be read.
std::optional<std::string> current_folder() {
  std::string buffer(4096, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// A path is used as given; a bare name is looked up in PATH like execvp does
// (an empty entry means the current folder). A relative path is made absolute
// against our own current folder, because the child changes to its working
// folder before exec and would otherwise look for the program from there
// (Windows, too, resolves the program against the parent's folder).
std::expected<std::string, std::string> resolve_program(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    if (program.front() == '/') return program;
    const auto folder = current_folder();
    return folder ? join_path(*folder, program) : program;
  }
  if (program.empty()) return std::unexpected(std::string(program_not_found));
  const std::string search = environment_variable("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::size_t start = 0;
  while (start <= search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    const std::string folder = search.substr(start, end - start);
    std::string candidate = join_path(folder.empty() ? "." : folder, program);
    if (is_executable_file(candidate)) return candidate;
    start = end + 1;
  }
  return std::unexpected(std::string(program_not_found));
}

// What execve is given for `spec`'s program. A held file is started from
// its own descriptor: /proc/self/fd/N names, in the child, the very file we
// hold. The child keeps that one descriptor open across exec (see
// plan_child_files): a setup program that is a script is read by its
// interpreter through that same name, and reads itself through "$0".
std::expected<std::string, std::string> program_to_start(const ProcessSpec& spec) {
  if (spec.program_file != nullptr) {
    return "/proc/self/fd/" + std::to_string(spec.program_file->native_handle());
  }
  return resolve_program(spec.program);
}

// The argument and environment vectors of one start, built before any fork so
// that the child needs no allocation. Pointers refer into the owned strings.
class LaunchVectors {
 public:
  LaunchVectors(const std::string& path, const ProcessSpec& spec) {
    arguments_.push_back(spec.program_file != nullptr ? spec.program : path);
    arguments_.insert(arguments_.end(), spec.arguments.begin(), spec.arguments.end());
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      const std::string_view name = text.substr(0, text.find('='));
      bool replaced = false;
      for (const auto& added : spec.added_environment) replaced = replaced || added.first == name;
      if (!replaced) environment_.emplace_back(text);
    }
    for (const auto& [name, value] : spec.added_environment) {
      std::string entry = name;
      entry += '=';
      entry += value;
      environment_.push_back(std::move(entry));
    }
    for (auto& argument : arguments_) argv_.push_back(argument.data());
    argv_.push_back(nullptr);
    for (auto& variable : environment_) envp_.push_back(variable.data());
    envp_.push_back(nullptr);
  }

  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> arguments_;
  std::vector<std::string> environment_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

class SpawnActions {
 public:
  SpawnActions() : failure_(::posix_spawn_file_actions_init(&actions_)) {}
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() {
    if (valid()) ::posix_spawn_file_actions_destroy(&actions_);
  }
  bool valid() const { return failure_ == 0; }
  // The error number of a failed initialisation.
  int failure() const { return failure_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  int failure_ = 0;
};

// Spawn attributes that give the child SIGPIPE's default disposition: the
// driver ignores it for itself (survive_lost_readers), and an ignored signal
// would otherwise pass on through exec to every program started.
class DefaultSignals {
 public:
  DefaultSignals() : failure_(::posix_spawnattr_init(&attributes_)) {
    if (failure_ != 0) return;
    initialised_ = true;
    sigset_t defaults;
    ::sigemptyset(&defaults);
    ::sigaddset(&defaults, SIGPIPE);
    failure_ = ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    if (failure_ == 0) failure_ = ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF);
  }
  DefaultSignals(const DefaultSignals&) = delete;
  DefaultSignals& operator=(const DefaultSignals&) = delete;
  ~DefaultSignals() {
    if (initialised_) ::posix_spawnattr_destroy(&attributes_);
  }
  bool valid() const { return failure_ == 0; }
  int failure() const { return failure_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  int failure_ = 0;
  bool initialised_ = false;
};

// What the child does with its files before exec: standard input from the
// null device, its working folder, standard output and error into the
// given pipe ends (-1: inherited), and the held program file kept open (a
// dup2 onto itself clears its close-on-exec flag, in the child only).
// Returns 0 or the error number of the action that could not be recorded.
int plan_child_files(posix_spawn_file_actions_t* actions, const ProcessSpec& spec, int output,
                     int errors) {
  int failure = 0;
  if (spec.program_file != nullptr) {
    const int held = spec.program_file->native_handle();
    failure = ::posix_spawn_file_actions_adddup2(actions, held, held);
  }
  if (failure == 0 && spec.null_stdin) {
    failure = ::posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (failure == 0 && spec.working_directory) {
    failure = ::posix_spawn_file_actions_addchdir_np(actions, spec.working_directory->c_str());
  }
  if (failure == 0 && output >= 0) {
    failure = ::posix_spawn_file_actions_adddup2(actions, output, STDOUT_FILENO);
  }
  if (failure == 0 && errors >= 0) {
    failure = ::posix_spawn_file_actions_adddup2(actions, errors, STDERR_FILENO);
  }
  return failure;
}

// Reads both pipes to their end. Polling both keeps a child that fills one
// pipe while we wait on the other from blocking forever.
std::expected<std::string, std::string> drain(UniqueFd output, UniqueFd errors) {
  std::string captured;
  std::array<char, 16384> buffer{};
  std::array<pollfd, 2> watched{pollfd{output.get(), POLLIN, 0}, pollfd{errors.get(), POLLIN, 0}};
  while (watched[0].fd >= 0 || watched[1].fd >= 0) {
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error_text(errno));
    }
    for (std::size_t i = 0; i < watched.size(); ++i) {
      if (watched[i].fd < 0 || watched[i].revents == 0) continue;
      const ssize_t count = ::read(watched[i].fd, buffer.data(), buffer.size());
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return std::unexpected(system_error_text(errno));
      if (count == 0) {
        watched[i].fd = -1;  // negative fds are skipped by poll
        continue;
      }
      // Standard error is read only so that the child never stalls on it.
      if (i == 0) captured.append(buffer.data(), static_cast<std::size_t>(count));
    }
  }
  return captured;
}

// Makes the null device standard input, between fork and exec: the copy on
// descriptor 0 stays open across exec, the descriptor it came from closes
// there. Returns 0 or the errno value.
int null_device_as_input() {
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd < 0) return errno;
  // With our standard input closed the device lands on 0 itself, where
  // dup2 would leave its close-on-exec flag set.
  const int kept =
      null_fd == STDIN_FILENO ? ::fcntl(STDIN_FILENO, F_SETFD, 0) : ::dup2(null_fd, STDIN_FILENO);
  return kept < 0 ? errno : 0;
}

std::expected<int, std::string> wait_for_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(system_error_text(errno));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Killed by a signal: report it the way a shell does, never as success.
  return 128 + WTERMSIG(status);
}

}  // namespace

std::expected<ProcessResult, std::string> run_process(const ProcessSpec& spec) {
  auto path = program_to_start(spec);
  if (!path) return std::unexpected(path.error());
  const LaunchVectors vectors(*path, spec);

  SpawnActions actions;
  if (!actions.valid()) return std::unexpected(system_error_text(actions.failure()));
  Pipe output;
  Pipe errors;
  if (spec.capture_output) {
    if (const int failed = make_pipe(output); failed != 0) {
      return std::unexpected(system_error_text(failed));
    }
    if (const int failed = make_pipe(errors); failed != 0) {
      return std::unexpected(system_error_text(failed));
    }
  }
  // dup2 clears O_CLOEXEC on the copy; the originals close at exec.
  const int planned =
      plan_child_files(actions.get(), spec, output.write_end.get(), errors.write_end.get());
  if (planned != 0) return std::unexpected(system_error_text(planned));

  DefaultSignals attributes;
  if (!attributes.valid()) return std::unexpected(system_error_text(attributes.failure()));
  pid_t pid = 0;
  // glibc's posix_spawn reports a failed chdir or exec in the child as its
  // result, so a missing or unrunnable program is an error here.
  const int spawned = ::posix_spawn(&pid, path->c_str(), actions.get(), attributes.get(),
                                    vectors.argv(), vectors.envp());
  if (spawned != 0) return std::unexpected(system_error_text(spawned));

  ProcessResult result;
  if (spec.capture_output) {
    output.write_end.reset();
    errors.write_end.reset();
    auto captured = drain(std::move(output.read_end), std::move(errors.read_end));
    if (!captured) {
      // Still reap the child so that it does not stay a zombie.
      (void)wait_for_exit(pid);
      return std::unexpected(captured.error());
    }
    result.standard_output = std::move(*captured);
  }
  auto exit_code = wait_for_exit(pid);
  if (!exit_code) return std::unexpected(exit_code.error());
  result.exit_code = *exit_code;
  return result;
}

// Double fork: the middle process starts the program and exits at once, so
// the program is adopted (and later reaped) by init or the session's
// subreaper, and we reap the middle process right here. Nothing of ours keeps
// running or waiting for the program. The program's exec error travels back
// through a close-on-exec pipe: end of file without data means it started.
// Between fork and exec only async-signal-safe calls are made, because other
// threads may hold locks at the moment of the fork.
std::expected<void, std::string> start_detached(const ProcessSpec& spec) {
  auto path = program_to_start(spec);
  if (!path) return std::unexpected(path.error());
  const LaunchVectors vectors(*path, spec);
  Pipe report;
  if (const int failed = make_pipe(report); failed != 0) {
    return std::unexpected(system_error_text(failed));
  }
  const char* const program = path->c_str();
  const char* const folder = spec.working_directory ? spec.working_directory->c_str() : nullptr;
  const bool null_stdin = spec.null_stdin;
  const int report_fd = report.write_end.get();

  const pid_t middle = ::fork();
  if (middle < 0) return std::unexpected(system_error_text(errno));
  if (middle == 0) {
    const pid_t grandchild = ::fork();
    if (grandchild < 0) {
      const int error = errno;
      (void)!::write(report_fd, &error, sizeof error);
      ::_exit(1);
    }
    if (grandchild > 0) ::_exit(0);
    // Its own session: a terminal hang-up or Ctrl-C meant for us spares it.
    ::setsid();
    // SIGPIPE's default, which the driver gave up for itself (see
    // DefaultSignals); sigaction is async-signal-safe.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigemptyset(&default_action.sa_mask);
    (void)::sigaction(SIGPIPE, &default_action, nullptr);
    int error = 0;
    if (folder != nullptr && ::chdir(folder) != 0) error = errno;
    if (error == 0 && null_stdin) error = null_device_as_input();
    if (error == 0) {
      ::execve(program, vectors.argv(), vectors.envp());
      error = errno;
    }
    (void)!::write(report_fd, &error, sizeof error);
    ::_exit(127);
  }

  report.write_end.reset();
  (void)wait_for_exit(middle);
  int error = 0;
  ssize_t count = 0;
  do {
    count = ::read(report.read_end.get(), &error, sizeof error);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return std::unexpected(system_error_text(errno));
  if (count > 0) return std::unexpected(system_error_text(error));
  return {};
}

}  // namespace quellmar::platform
