// The test runtime's process-wide side; see standin_runtime.hpp.
#include "standin_runtime.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>

#include "standin_object.hpp"

namespace quellmar::standin {

namespace {

// The names are unique to this DLL, because start() registers both classes and unload() removes
// them by name.
constexpr wchar_t queue_class[] = L"QuellmarStandinRuntimeQueue";
constexpr wchar_t host_class[] = L"QuellmarStandinRuntimeHost";
constexpr UINT run_work = WM_APP + 1;

// An unset variable and one too long for the buffer both read as empty. When the buffer is too
// small, the call returns the needed size, so a length of 4096 or more means nothing usable was
// copied; 4095 characters is the longest value accepted.
std::wstring variable(const wchar_t* name) {
  wchar_t value[4096] = {};
  const DWORD length = ::GetEnvironmentVariableW(name, value, 4096);
  return length > 0 && length < 4096 ? std::wstring(value, length) : std::wstring();
}

// The program's calls of SetForegroundWindow, which Wine cannot show by
// the foreground window: its ShowWindow makes a window the foreground one
// by itself. The call goes on to user32 through this DLL's own imports.
BOOL WINAPI recorded_set_foreground_window(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, static_cast<int>(std::size(name)));
  Runtime::get().record("set_foreground_window", std::wstring_view(name));
  return ::SetForegroundWindow(window);
}

// Points the program's import of SetForegroundWindow at the recording one.
// The runtime is loaded before the program makes its window.
void record_set_foreground_window() {
  // A null name gives the program's own image, not this DLL. This DLL's import therefore stays as
  // it was, and recorded_set_foreground_window can call the real function without calling itself.
  auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return;
  // The loader has already filled the import slots with resolved addresses, so the slot is found
  // by comparing addresses rather than names.
  const auto real = reinterpret_cast<ULONG_PTR>(
      ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "SetForegroundWindow"));
  for (const auto* module =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       module->Name != 0; ++module) {
    for (auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
         slot->u1.Function != 0; ++slot) {
      if (slot->u1.Function != real) continue;
      DWORD protection = 0;
      // The import table may be mapped read-only, so the slot is made writable for the one store
      // and then gets its former protection back.
      if (!::VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE,
                            &protection)) {
        return;
      }
      slot->u1.Function = reinterpret_cast<ULONG_PTR>(&recorded_set_foreground_window);
      ::VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
    }
  }
}

}  // namespace

// Converts in two passes, the first only measuring. Lengths are passed explicitly, so the text
// needs no terminator and the result counts none; empty text gives an empty string.
std::string narrow(std::wstring_view text) {
  std::string out(
      static_cast<std::size_t>(::WideCharToMultiByte(
          CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr)),
      '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                        static_cast<int>(out.size()), nullptr, nullptr);
  return out;
}

std::wstring widen(std::string_view text) {
  std::wstring out(static_cast<std::size_t>(::MultiByteToWideChar(
                       CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0)),
                   L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                        static_cast<int>(out.size()));
  return out;
}

// Finds the module by an address inside it, so the DLL's file name does not matter. The reference
// count is left unchanged, and callers have nothing to free.
HMODULE own_module() {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&own_module), &module);
  return module;
}

std::string hresult_hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

// Base 0 lets the prefix choose: "16" and "0x10" both give 16, and text without a number gives 0.
// Parsing as unsigned lets an HRESULT through: "0x80004005" becomes the negative long with the
// same bits instead of being clamped.
long parse_number(std::string_view text) {
  const std::string copy(text);
  return static_cast<long>(std::strtoul(copy.c_str(), nullptr, 0));
}

namespace {
// Kept apart from the static in get() so that started() can look without creating the runtime.
std::atomic<Runtime*> the_runtime{nullptr};
}

// Made on first use and never deleted, so it remains usable for calls that come late in the
// process's exit.
Runtime& Runtime::get() {
  static Runtime* const runtime = [] {
    auto* made = new Runtime();
    the_runtime = made;
    return made;
  }();
  return *runtime;
}

bool Runtime::started() {
  const Runtime* runtime = the_runtime;
  return runtime != nullptr && runtime->thread_ != 0;
}

// "key=value;key=value": the script's values hold no semicolon.
Runtime::Runtime() : record_path_(variable(L"QUELLMAR_STANDIN_RECORD")) {
  const std::string script = narrow(variable(L"QUELLMAR_STANDIN_SCRIPT"));
  std::size_t start = 0;
  while (start < script.size()) {
    // The last entry has no semicolon after it; find then gives npos, and the minimum cuts it to
    // the script's end.
    const std::size_t end = std::min(script.find(';', start), script.size());
    const std::string entry = script.substr(start, end - start);
    const std::size_t equals = entry.find('=');
    // Only the first equals sign splits: "a=1;b=x=2" gives a the value "1" and b the value "x=2".
    // An entry without one is skipped, and a repeated key keeps its last value.
    if (equals != std::string::npos) script_[entry.substr(0, equals)] = entry.substr(equals + 1);
    start = end + 1;
  }
}

void Runtime::record(std::string_view name, std::string_view value) {
  if (record_path_.empty()) return;
  std::string line = std::string(name) + "=" + std::string(value);
  for (char& c : line) {
    // One record is one line, so line breaks inside a value become spaces.
    if (c == '\n' || c == '\r') c = ' ';
  }
  line += "\n";
  // Faults can be recorded from a foreign thread, as on_runtime_thread() does, so writes are
  // serialised. Opening and closing the file each time leaves every finished line in it even if
  // the process dies later.
  const std::lock_guard lock(record_lock_);
  const HANDLE file =
      ::CreateFileW(record_path_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(file);
}

void Runtime::record(std::string_view name, std::wstring_view value) {
  record(name, std::string_view(narrow(value)));
}

void Runtime::fault(std::string_view what) {
  record("fault", what);
}

std::optional<std::string> Runtime::script(std::string_view key) const {
  const auto found = script_.find(key);
  if (found == script_.end()) return std::nullopt;
  return found->second;
}

void Runtime::start() {
  if (thread_ == 0) record_set_foreground_window();
  // The calling thread becomes the runtime's thread: on_runtime_thread() compares against it, and
  // the queue window made below belongs to it, so posted work runs only while this thread
  // dispatches messages.
  thread_ = ::GetCurrentThreadId();
  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  info.lpfnWndProc = window_procedure;
  info.hInstance = own_module();
  info.lpszClassName = queue_class;
  ::RegisterClassExW(&info);
  info.lpfnWndProc = host_procedure;
  info.lpszClassName = host_class;
  ::RegisterClassExW(&info);
  // Message-only: it exists to receive posted work on this thread.
  queue_ = ::CreateWindowExW(0, queue_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             own_module(), nullptr);
  if (queue_ == nullptr) fault("the runtime's message window could not be made");
}

bool Runtime::on_runtime_thread(std::string_view method) {
  if (::GetCurrentThreadId() == thread_) return true;
  fault("call from another thread: " + std::string(method));
  return false;
}

// The work waits in pending_ under a fresh id. That id travels as the message's wparam or as the
// timer's id, and window_procedure hands either to run().
void Runtime::post(std::function<void()> work, UINT delay_ms) {
  const UINT_PTR id = next_work_++;
  pending_[id] = std::move(work);
  if (delay_ms == 0) {
    ::PostMessageW(queue_, run_work, id, 0);
  } else {
    ::SetTimer(queue_, id, delay_ms, nullptr);
  }
}

HWND Runtime::make_host(HWND parent, std::function<void()> abandoned) {
  const HWND host = ::CreateWindowExW(0, host_class, L"", WS_CHILD, 0, 0, 0, 0, parent, nullptr,
                                      own_module(), nullptr);
  if (host != nullptr) hosts_[host] = std::move(abandoned);
  return host;
}

void Runtime::drop_host(HWND host) {
  // Erasing first means host_procedure finds no entry during DestroyWindow, so a deliberate drop
  // does not call the abandoned callback. Dropping a host twice does nothing.
  if (hosts_.erase(host) > 0) ::DestroyWindow(host);
}

void Runtime::watch_parent(HWND parent) {
  // A parent already watched keeps its flag, so its showing is not recorded again.
  parents_.try_emplace(parent, false);
}

void Runtime::run(UINT_PTR id) {
  const auto found = pending_.find(id);
  if (found == pending_.end()) return;
  // Taken out of the map before it runs, since the work may itself post more and change pending_.
  const std::function<void()> work = std::move(found->second);
  pending_.erase(found);
  // An exception must not travel through the window procedure into the system's message dispatch,
  // so it ends here as a fault.
  try {
    work();
  } catch (const std::exception& error) {
    fault(std::string("an exception left a callback: ") + error.what());
  } catch (...) {
    fault("an exception left a callback");
  }
  for (auto& [parent, shown] : parents_) {
    if (!shown && ::IsWindowVisible(parent)) {
      shown = true;
      record("parent_shown", "after the runtime's work");
    }
  }
}

LRESULT CALLBACK Runtime::window_procedure(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
  if (message == run_work) {
    get().run(wparam);
    return 0;
  }
  // A window timer repeats until killed. Killing it before the work makes it fire once, even if
  // the work runs a message loop of its own.
  if (message == WM_TIMER) {
    ::KillTimer(window, wparam);
    get().run(wparam);
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// A child goes after its parent's WM_DESTROY, still inside DestroyWindow.
LRESULT CALLBACK Runtime::host_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    auto& hosts = get().hosts_;
    if (const auto found = hosts.find(window); found != hosts.end()) {
      // Reached when the parent is destroyed before drop_host(). The entry goes before the
      // callback runs, so a drop_host() from inside it finds nothing and does not destroy the
      // window again.
      const std::function<void()> abandoned = std::move(found->second);
      hosts.erase(found);
      try {
        abandoned();
      } catch (...) {
        get().fault("an exception left a callback");
      }
    }
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

void Runtime::unload() {
  if (queue_ != nullptr) ::DestroyWindow(std::exchange(queue_, nullptr));
  // Emptying hosts_ first keeps the abandoned callbacks from running and the loop from walking a
  // map that changes. The windows go before their classes, because a class with a living window
  // cannot be unregistered.
  for (const auto& [host, abandoned] : std::exchange(hosts_, {})) ::DestroyWindow(host);
  ::UnregisterClassW(queue_class, own_module());
  ::UnregisterClassW(host_class, own_module());
}

void Runtime::track(Counted* object) {
  // Called from the constructor of Counted, so only the pointer is stored; it holds no reference
  // and does not affect the count reported at exit.
  objects_.push_back(object);
}

void Runtime::report_at_exit() {
  // Work that never ran lets go of what it held first.
  pending_.clear();
  hosts_.clear();
  for (const auto& [name, value] : settings) record("setting." + name, std::to_string(value));
  for (const Counted* object : objects_) {
    // A count above zero means some holder never released its reference, for example "still held
    // at exit: ... (2 references)".
    if (object->references() > 0) {
      fault(std::string("still held at exit: ") + object->kind() + " (" +
            std::to_string(object->references()) + " references)");
    }
  }
  // Written last, so its presence shows that the report ran to its end.
  record("exit", "reported");
}

}  // namespace quellmar::standin
