// Child processes on Win32: run_process (start, capture, wait) and
// start_detached (start and let go). Depends on kernel32 and the C++
// threads of the posix mingw runtime.
//
// Only the handles meant for the child are inheritable, and they are named
// in PROC_THREAD_ATTRIBUTE_HANDLE_LIST, so a process started by another
// thread at the same moment never inherits our pipe ends (which would keep a
// pipe open and our reads from ever ending).
#include <windows.h>

#include <algorithm>
#include <array>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "platform/system.hpp"
#include "platform/win32_command_line.hpp"
#include "platform/win32_error.hpp"
#include "platform/win32_handle.hpp"
#include "text/utf16.hpp"

namespace quellmar::platform {
namespace {

using win32::last_error_text;
using win32::UniqueHandle;

std::unexpected<std::string> invalid_parameter() {
  return std::unexpected(system_error_text(ERROR_INVALID_PARAMETER));
}

bool holds_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

struct Pipe {
  UniqueHandle read_end;
  UniqueHandle write_end;  // inheritable, for the child
};

std::expected<Pipe, std::string> make_pipe() {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return std::unexpected(last_error_text());
  Pipe pipe{UniqueHandle(read_end), UniqueHandle(write_end)};
  if (!::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0)) {
    return std::unexpected(last_error_text());
  }
  return pipe;
}

std::expected<UniqueHandle, std::string> open_null_input() {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueHandle null(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!null.valid()) return std::unexpected(last_error_text());
  return null;
}

// An inheritable copy of one of our own standard handles, or none when we
// have none (a windowed program).
UniqueHandle inheritable_copy(DWORD which) {
  const HANDLE own = ::GetStdHandle(which);
  if (own == nullptr || own == INVALID_HANDLE_VALUE) return {};
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return {};
  }
  return UniqueHandle(copy);
}

// Reads the pipe to its end (the child closing its end, ERROR_BROKEN_PIPE);
// returns 0, or the error code of a read that failed otherwise.
DWORD read_to_end(HANDLE pipe, std::string* into) {
  std::array<char, 4096> buffer{};
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      const DWORD error = ::GetLastError();
      return error == ERROR_BROKEN_PIPE ? 0 : error;
    }
    if (got == 0) return 0;
    if (into != nullptr) into->append(buffer.data(), got);
  }
}

// The handle list attribute of STARTUPINFOEXW, freed on destruction.
class AttributeList {
 public:
  AttributeList() = default;
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  ~AttributeList() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }

  // `handles` must outlive the process creation.
  bool set_handle_list(std::vector<HANDLE>& handles) {
    SIZE_T size = 0;
    // The size query fails by design (ERROR_INSUFFICIENT_BUFFER) and
    // answers the size.
    (void)::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.assign(size, std::byte{});
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return false;
    list_ = list;
    return ::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                       handles.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<std::byte> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// What CreateProcessW needs, derived from a ProcessSpec.
struct Launch {
  std::wstring application;
  std::wstring command_line;
  std::wstring environment;  // empty: inherit ours
  std::wstring working_directory;
  bool has_working_directory = false;
};

std::expected<Launch, std::string> prepare(const ProcessSpec& spec) {
  if (holds_nul(spec.program)) return invalid_parameter();
  auto application = win32::resolve_program(text::to_wide(spec.program));
  if (!application) return std::unexpected(application.error());

  Launch launch;
  launch.application = std::move(*application);
  if (spec.raw_command_line) {
    if (holds_nul(*spec.raw_command_line)) return invalid_parameter();
    launch.command_line = text::to_wide(*spec.raw_command_line);
  } else {
    std::vector<std::wstring> arguments;
    for (const auto& argument : spec.arguments) {
      if (holds_nul(argument)) return invalid_parameter();
      arguments.push_back(text::to_wide(argument));
    }
    launch.command_line = win32::build_command_line(launch.application, arguments);
  }
  if (!spec.added_environment.empty()) {
    std::vector<std::pair<std::wstring, std::wstring>> added;
    for (const auto& [name, value] : spec.added_environment) {
      // A name with '=' or a NUL anywhere would change which variables the
      // child sees.
      if (name.empty() || name.find('=') != std::string::npos || holds_nul(name) ||
          holds_nul(value)) {
        return invalid_parameter();
      }
      added.emplace_back(text::to_wide(name), text::to_wide(value));
    }
    wchar_t* inherited = ::GetEnvironmentStringsW();
    launch.environment = win32::environment_block(inherited, added);
    if (inherited != nullptr) ::FreeEnvironmentStringsW(inherited);
  }
  if (spec.working_directory) {
    if (holds_nul(*spec.working_directory)) return invalid_parameter();
    launch.working_directory = text::to_wide(*spec.working_directory);
    launch.has_working_directory = true;
  }
  return launch;
}

// Creates the process. `inherited` are the child's standard handles (input,
// output, error; null entries for none) when `use_std_handles` is set.
std::expected<PROCESS_INFORMATION, std::string> create(Launch& launch, std::uint32_t flags,
                                                       bool use_std_handles,
                                                       const std::array<HANDLE, 3>& inherited) {
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  DWORD creation = flags;
  BOOL inherit = FALSE;
  std::vector<HANDLE> handle_list;
  AttributeList attributes;
  if (use_std_handles) {
    startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inherited[0];
    startup.StartupInfo.hStdOutput = inherited[1];
    startup.StartupInfo.hStdError = inherited[2];
    for (const HANDLE handle : inherited) {
      if (handle != nullptr && std::ranges::find(handle_list, handle) == handle_list.end()) {
        handle_list.push_back(handle);
      }
    }
  }
  if (!handle_list.empty()) {
    if (!attributes.set_handle_list(handle_list)) return std::unexpected(last_error_text());
    startup.lpAttributeList = attributes.get();
    startup.StartupInfo.cb = sizeof(STARTUPINFOEXW);
    creation |= EXTENDED_STARTUPINFO_PRESENT;
    inherit = TRUE;
  }
  if (!launch.environment.empty()) creation |= CREATE_UNICODE_ENVIRONMENT;

  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(launch.application.c_str(), launch.command_line.data(), nullptr, nullptr,
                        inherit, creation,
                        launch.environment.empty() ? nullptr : launch.environment.data(),
                        launch.has_working_directory ? launch.working_directory.c_str() : nullptr,
                        &startup.StartupInfo, &process)) {
    return std::unexpected(last_error_text());
  }
  return process;
}

// The child's standard handles (inheritable; null entries for none) and our
// ends of the pipes that capture its output.
struct ChildStreams {
  UniqueHandle input, output, error;
  UniqueHandle output_reader, error_reader;
  // Whether the child is handed these at all; otherwise it gets the
  // system's defaults.
  bool given = false;

  std::array<HANDLE, 3> child_ends() const { return {input.get(), output.get(), error.get()}; }
  // Our copies of the child's ends go once it has its own, so that the
  // pipes end when it does.
  void drop_child_ends() {
    input.reset();
    output.reset();
    error.reset();
  }
};

// Standard input from NUL when `null_stdin` is set (the default), else
// ours; output and error into pipes when `capture` is set, else ours.
std::expected<ChildStreams, std::string> child_streams(const ProcessSpec& spec, bool capture) {
  ChildStreams streams;
  streams.given = capture || spec.null_stdin;
  if (!streams.given) return streams;
  if (spec.null_stdin) {
    auto null = open_null_input();
    if (!null) return std::unexpected(null.error());
    streams.input = std::move(*null);
  } else {
    streams.input = inheritable_copy(STD_INPUT_HANDLE);
  }
  if (capture) {
    auto output = make_pipe();
    if (!output) return std::unexpected(output.error());
    auto error = make_pipe();
    if (!error) return std::unexpected(error.error());
    streams.output_reader = std::move(output->read_end);
    streams.output = std::move(output->write_end);
    streams.error_reader = std::move(error->read_end);
    streams.error = std::move(error->write_end);
  } else {
    streams.output = inheritable_copy(STD_OUTPUT_HANDLE);
    streams.error = inheritable_copy(STD_ERROR_HANDLE);
  }
  return streams;
}

// Reads the child's standard output to its end. Standard error is drained
// on a thread of its own and dropped, so that a child writing much to it
// never blocks while we read its output.
std::expected<std::string, std::string> collect_output(ChildStreams& streams) {
  std::string captured;
  DWORD output_failure = 0;
  DWORD error_failure = 0;
  try {
    std::jthread drain([&error_failure, reader = streams.error_reader.get()] {
      error_failure = read_to_end(reader, nullptr);
    });
    output_failure = read_to_end(streams.output_reader.get(), &captured);
  } catch (const std::system_error&) {
    // No thread to drain standard error: closing our end makes the child's
    // writes to it fail instead of blocking.
    streams.error_reader.reset();
    output_failure = read_to_end(streams.output_reader.get(), &captured);
  }
  const DWORD failure = output_failure != 0 ? output_failure : error_failure;
  if (failure != 0) return std::unexpected(system_error_text(static_cast<int>(failure)));
  return captured;
}

}  // namespace

std::expected<ProcessResult, std::string> run_process(const ProcessSpec& spec) {
  auto launch = prepare(spec);
  if (!launch) return std::unexpected(launch.error());
  auto streams = child_streams(spec, spec.capture_output);
  if (!streams) return std::unexpected(streams.error());
  auto created = create(*launch, spec.creation_flags, streams->given, streams->child_ends());
  streams->drop_child_ends();
  if (!created) return std::unexpected(created.error());
  UniqueHandle process(created->hProcess);
  UniqueHandle thread(created->hThread);

  ProcessResult result;
  if (spec.capture_output) {
    auto captured = collect_output(*streams);
    if (!captured) return std::unexpected(captured.error());
    result.standard_output = std::move(*captured);
  }
  if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) {
    return std::unexpected(last_error_text());
  }
  DWORD exit_code = 0;
  if (!::GetExitCodeProcess(process.get(), &exit_code)) return std::unexpected(last_error_text());
  result.exit_code = static_cast<int>(exit_code);
  return result;
}

std::expected<void, std::string> start_detached(const ProcessSpec& spec) {
  auto launch = prepare(spec);
  if (!launch) return std::unexpected(launch.error());
  auto streams = child_streams(spec, false);
  if (!streams) return std::unexpected(streams.error());
  auto created = create(*launch, spec.creation_flags, streams->given, streams->child_ends());
  if (!created) return std::unexpected(created.error());
  ::CloseHandle(created->hThread);
  ::CloseHandle(created->hProcess);
  return {};
}

}  // namespace quellmar::platform
