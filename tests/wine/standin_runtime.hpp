// The test runtime's process-wide side: what the test scripted for this
// run (QUELLMAR_STANDIN_SCRIPT), the record file the test reads back
// (QUELLMAR_STANDIN_RECORD, one "name=value" line per fact, UTF-8), the
// thread that created the environment, which alone may call the runtime's
// objects, and the queue through which completions and events reach that
// thread's message loop, as the real runtime delivers them. Every object
// handed to the program is counted here; what is still held or was
// released once too often when the process ends is recorded as a fault.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellmar::standin {

class Counted;

// UTF-16 and UTF-8 as the runtime's records and the program's strings need.
std::string narrow(std::wstring_view text);
std::wstring widen(std::string_view text);
// This DLL's own module handle.
HMODULE own_module();

// The scheme registration the environment options carried.
struct SchemeRegistration {
  std::wstring name;
  bool authority = false;
  std::vector<std::wstring> allowed_origins;
};

class Runtime {
 public:
  // The one runtime of this process, made on first use and never destroyed:
  // the program's last releases may come while the process ends.
  static Runtime& get();

  void record(std::string_view name, std::string_view value);
  void record(std::string_view name, std::wstring_view value);
  // A mistake of the program's that the real runtime would refuse or that
  // would break it.
  void fault(std::string_view what);

  // The scripted value of `key` ("environment", "controller", ...), if any.
  std::optional<std::string> script(std::string_view key) const;

  // Called by the environment-creation export: its thread becomes the
  // runtime's thread.
  void start();
  // Whether the program ever called the runtime (and so owes it a report).
  static bool started();
  // True on the runtime's thread; elsewhere records the call as a fault.
  bool on_runtime_thread(std::string_view method);

  // Runs `work` on the runtime's thread from its message loop, after
  // `delay_ms`, never inside the current call.
  void post(std::function<void()> work, UINT delay_ms = 0);

  // A child window of `parent`, as the runtime makes one for each web view
  // it creates; `abandoned` runs inside the parent's DestroyWindow when the
  // parent goes while the child is still there. drop_host destroys it
  // without running `abandoned`.
  HWND make_host(HWND parent, std::function<void()> abandoned);
  void drop_host(HWND host);
  // A window controllers were asked for in: the first time it is seen
  // shown, after a piece of the runtime's work (its events are where the
  // program shows it), "parent_shown" is recorded.
  void watch_parent(HWND parent);

  // The version the runtime reports, and whether it answers QueryInterface
  // for `iid`: a script "runtime=109" or "runtime=110" makes it that old
  // (standin_versions.cpp).
  std::wstring browser_version() const;
  bool answers(REFIID iid) const;

  void track(Counted* object);
  // Records the final state: objects still held, settings' values.
  void report_at_exit();
  // The DLL is unloaded while the process goes on: its window and class go.
  void unload();

  std::vector<SchemeRegistration> schemes;
  // How many creations of each kind ("environment", "controller") were asked
  // for, and when the first was (GetTickCount64).
  std::map<std::string, int, std::less<>> requests;
  std::map<std::string, ULONGLONG, std::less<>> first_requested;
  // How many environments were made.
  int environments = 0;
  // Final values of the web view settings, by name, recorded at exit.
  std::map<std::string, int> settings;

 private:
  Runtime();
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK host_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void run(UINT_PTR id);

  std::map<std::string, std::string, std::less<>> script_;
  std::wstring record_path_;
  DWORD thread_ = 0;
  HWND queue_ = nullptr;
  UINT_PTR next_work_ = 1;
  std::map<UINT_PTR, std::function<void()>> pending_;
  std::map<HWND, std::function<void()>> hosts_;
  // Each watched parent, and whether it was seen shown.
  std::map<HWND, bool> parents_;
  std::vector<Counted*> objects_;
  std::mutex record_lock_;
};

// "0x8007139F"-style text of an HRESULT.
std::string hresult_hex(HRESULT result);
// An HRESULT or number written as decimal or 0x-hex; 0 when unreadable.
long parse_number(std::string_view text);

}  // namespace quellmar::standin
