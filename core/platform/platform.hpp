// The platform layer: the only code that talks to the operating system.
// posix_*.cpp and win32_*.cpp implement this header; CMake picks the set, so
// nothing above this layer branches on the platform.
//
// Every failure is the system error text: the system's description of the
// error code without trailing white space, then " (os error N)". A program
// given by bare name that is found nowhere on the search path fails with
// "program not found".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quellmar::platform {

inline constexpr std::string_view program_not_found = "program not found";
inline constexpr std::string_view temp_directory_not_absolute =
    "the temporary folder is not an absolute path: ";
inline constexpr std::string_view home_directory_missing = "HOME is not set to an absolute path";
inline constexpr std::string_view private_directory_not_private =
    "the folder is not this user's alone: ";

// "description (os error N)" for a system error code (errno or GetLastError).
std::string system_error_text(int code);

// The value of an environment variable, as UTF-8; nullopt when it is unset.
std::optional<std::string> environment_variable(std::string_view name);

// The user's temporary folder (POSIX: TMPDIR, else /tmp; Windows:
// GetTempPath2W where available, else GetTempPathW), always an absolute
// path: a file named there is never looked for relative to the current
// folder. Fails with the system error text when the system cannot tell, or
// with "the temporary folder is not an absolute path: " + what it named.
std::expected<std::string, std::string> temp_directory();

// A folder for this user's temporary files that no other user can write
// into, so nobody can plant, replace or hold a file there: the setup
// program, the install lock. Windows: temp_directory(), already the user's
// own. POSIX, where the temporary folder is shared by every user: the folder
// `name` inside $XDG_RUNTIME_DIR when that is an absolute folder of this user
// that nobody else can write, else inside the user's cache folder
// ($XDG_CACHE_HOME when absolute, else $HOME/.cache). Missing folders are
// made with mode 0700. Fails with the system error text, with
// home_directory_missing, or with private_directory_not_private + the folder
// when what is there is not a folder of this user (a link, say) or others
// may write to it.
std::expected<std::string, std::string> private_temp_directory(std::string_view name);
// The program's own folder name there, for every private file it keeps.
inline constexpr std::string_view private_folder_name = "quellmar";

// Path rules of the platform the program runs on.
std::string join_path(std::string_view left, std::string_view right);
bool is_absolute_path(std::string_view path);

// Windows' CREATE_NO_WINDOW; ignored elsewhere.
inline constexpr std::uint32_t create_no_window = 0x08000000;

struct ProcessSpec {
  // A path, or a bare name looked up the platform's way.
  std::string program;
  // Arguments after the program name.
  std::vector<std::string> arguments;
  // Windows only: when set, the command line is exactly this text instead of
  // one built from `program` and `arguments` (the setup program needs its
  // last argument unquoted).
  std::optional<std::string> raw_command_line;
  // Added to the inherited environment, replacing variables of the same name.
  std::vector<std::pair<std::string, std::string>> added_environment;
  // Inherited when unset.
  std::optional<std::string> working_directory;
  std::uint32_t creation_flags = 0;
  // Standard input from the null device instead of ours: a child started for
  // our work must never read (and so steal) what arrives for us, such as the
  // requests of a client driving the program through its standard input.
  bool null_stdin = true;
  // Standard output and error captured; otherwise inherited.
  bool capture_output = false;
};

struct ProcessResult {
  int exit_code = 0;
  std::string standard_output;  // empty unless captured
};

// Starts the process and waits for it to end.
std::expected<ProcessResult, std::string> run_process(const ProcessSpec& spec);

// Starts the process and returns as soon as it exists, keeping no handle.
std::expected<void, std::string> start_detached(const ProcessSpec& spec);

enum class FileKind { missing, regular, directory, other };

// What is at `path`, following links. Absence is FileKind::missing, not an
// error; other failures (access denied) are errors.
std::expected<FileKind, std::string> file_kind(const std::string& path);

// Creates the folder and any missing parents; an existing folder is fine.
std::expected<void, std::string> create_directories(const std::string& path);

std::expected<std::string, std::string> read_file(const std::string& path);

// Reads the file from start to end in pieces of at most 256 KiB, handing each
// to `consume` in order, so a large file can be processed without holding it.
std::expected<void, std::string> read_file_in_pieces(
    const std::string& path, const std::function<void(std::string_view)>& consume);

// Creates or truncates the file and writes `bytes` as its whole content.
std::expected<void, std::string> write_file(const std::string& path, std::string_view bytes);

std::expected<void, std::string> remove_file(const std::string& path);

// Writes `bytes` as a new file at `path` that appears whole or not at all:
// written and flushed under a temporary name in the same folder, then put in
// place by an operation that never replaces an existing file. Fails, leaving
// nothing behind, when `path` exists or anything fails on the way.
std::expected<void, std::string> write_new_file_whole(const std::string& path,
                                                      std::string_view bytes);

// Removes what write_new_file_whole(join_path(folder, name), ...) leaves
// when the process dies before it puts the file in place: the files in
// `folder` named `name` + "." + 16 lower-case hex digits + ".tmp", and
// nothing else. Only for a file that one writer at a time makes. Failures
// are ignored: a leftover only costs space.
void remove_stale_new_file_temporaries(const std::string& folder, std::string_view name);

// A file opened for writing: created or truncated, shared for reading,
// writing and deletion on Windows, owner-only and executable (0700) on POSIX
// so that a downloaded program can be run. Move-only; the destructor closes
// and ignores errors, close() reports them.
class OutputFile {
 public:
  static std::expected<OutputFile, std::string> create(const std::string& path);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Writes every byte, retrying partial writes.
  std::expected<void, std::string> write_all(std::string_view bytes);
  std::expected<void, std::string> close();

 private:
  explicit OutputFile(std::intptr_t handle) : handle_(handle) {}
  static constexpr std::intptr_t closed = -1;
  std::intptr_t handle_ = closed;
};

// An open file that the platform layer keeps for a holder, closed when it
// goes. Move-only.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(std::intptr_t handle) : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept;
  OwnedHandle& operator=(OwnedHandle&& other) noexcept;
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle();

 private:
  static constexpr std::intptr_t none = -1;
  std::intptr_t handle_ = none;
};

// A lock that one holder at a time takes on a file: another process, or
// another lock of this one, is refused while it is held, and a process that
// ends for any reason lets it go. On POSIX the file must be a regular file of
// this user (a name in a shared folder may have been planted); on Windows it
// is opened without sharing. Released when it goes.
class FileLock {
 public:
  // The lock, or nullopt when another holder has it; a failure to open the
  // file is the system error text.
  static std::expected<std::optional<FileLock>, std::string> try_acquire(const std::string& path);

 private:
  explicit FileLock(OwnedHandle handle) : handle_(std::move(handle)) {}
  OwnedHandle handle_;
};

// Keeps a file from being written, renamed or deleted by anyone while it
// lives, so the program that runs is the file that was verified. Windows: the
// file held open with only reading shared. POSIX has no such sharing rule and
// holds nothing: the setup file there is a regular file of this user alone.
class WriteBarrier {
 public:
  static std::expected<WriteBarrier, std::string> hold(const std::string& path);

 private:
  explicit WriteBarrier(OwnedHandle handle) : handle_(std::move(handle)) {}
  OwnedHandle handle_;
};

// Keeps standard output for this program alone: returns a stream on the
// original standard output and points the standard output that child
// processes inherit at standard error instead, so nothing a child prints can
// land among the program's own lines. The caller owns the stream. Fails with
// the system error text, changing nothing (on Windows, a failure inside the C
// runtime that no system call caused is its errno text followed by
// " (C runtime error N)").
std::expected<std::unique_ptr<std::FILE, int (*)(std::FILE*)>, std::string> take_standard_output();

// How one HTTPS request reaches its server.
struct ProxyRoute {
  enum class Kind {
    // The HTTP client's own rule: the proxy environment variables
    // (https_proxy, all_proxy and no_proxy, any case), else no proxy.
    environment,
    // No proxy, whatever the environment says.
    direct,
    // Through `proxy`.
    proxy,
  };
  Kind kind = Kind::environment;
  // Kind::proxy only: the proxy as libcurl takes it ("http://host:port").
  std::string proxy;
};

// The route the user's settings give for the https address `url`.
// POSIX: always the environment rule, which is the user's setting there.
// Windows: the environment rule too when https_proxy, HTTPS_PROXY, all_proxy
// or ALL_PROXY is set, so an explicit setting keeps precedence; otherwise the
// current user's Internet settings, through WinHTTP: automatic detection or
// a configuration script first (their answer for this url), then the manual
// proxy unless its bypass list exempts the host, else direct. A lookup that
// fails (no script found, a script that fails) counts as no answer. Never
// fails itself.
ProxyRoute system_proxy_for(const std::string& url);

// Narrows where the process loads DLLs from to the system folder (Windows;
// nothing to do on POSIX). Every entry point calls it first.
void harden_process();

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it
// to end. Fails, with the system error text, only when the thread cannot be
// created; `work` must not throw.
std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes,
                                                          const std::function<void()>& work);

}  // namespace quellmar::platform
