// Start-up helpers of the Win32 platform layer: narrowing where DLLs are
// loaded from, and running work on a thread with a stack of a chosen size.
// Depends on kernel32.
#include <windows.h>

#include "platform/startup.hpp"
#include "platform/system.hpp"

namespace quellmar::platform {
namespace {

DWORD WINAPI run_work(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return 0;
}

}  // namespace

void harden_process() {
  // A DLL loaded later by name (curl loads some at run time) must come from
  // the system folder, not from the program's folder (usually Downloads,
  // where anything may lie) nor from the current one. The folders added by
  // AddDllDirectory count too: only the WebView2 runtime's is ever added,
  // for the DLLs its client DLL loads by name.
  // Both exist on every Windows 10 and fail only for bad arguments.
  (void)::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS);
  (void)::SetDllDirectoryW(L"");
}

std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes,
                                                          const std::function<void()>& work) {
  // STACK_SIZE_PARAM_IS_A_RESERVATION: the size is the reserved stack, as
  // the linker's /STACK sets it for the main thread, not the first commit.
  const HANDLE thread =
      ::CreateThread(nullptr, stack_bytes, run_work, const_cast<std::function<void()>*>(&work),
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr)
    return std::unexpected(system_error_text(static_cast<int>(::GetLastError())));
  const DWORD waited = ::WaitForSingleObject(thread, INFINITE);
  const DWORD error = ::GetLastError();
  ::CloseHandle(thread);
  if (waited != WAIT_OBJECT_0) return std::unexpected(system_error_text(static_cast<int>(error)));
  return {};
}

}  // namespace quellmar::platform
