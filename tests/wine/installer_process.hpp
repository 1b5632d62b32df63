// Running the installer program under Wine for its start tests: a runtime
// folder holding the test runtime and its registration, the installer
// started with chosen environment variables (among them the test runtime's
// script and record file), watched while it runs (its window shown or not;
// each message box read and answered "no", since under a display a box
// would wait for a person), and what the test runtime recorded.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "shell/start_gate.hpp"
#include "windows_test_support.hpp"

namespace quellmar::test {

using Milliseconds = std::chrono::milliseconds;

// The window's start-up bound, what Wine may add to it, and the program's
// start-up message before a failure's reason.
inline constexpr Milliseconds start_bound = shell::start_bound;
inline constexpr Milliseconds wine_margin = std::chrono::seconds{10};
inline const std::string start_failure = "falha ao iniciar o instalador: ";

// Variables set for the installer's process, and variables left out.
struct Variables {
  std::vector<std::pair<std::string, std::string>> set;
  std::vector<std::string> unset;
};

// Copies the test runtime (and the DLL it imports) into a runtime folder.
void place_test_runtime(const std::string& runtime_folder);

// The Evergreen runtime's per-user registration, as its installer writes
// it; removed again when the object goes.
class PerUserRuntimeEntry {
 public:
  explicit PerUserRuntimeEntry(const std::string& folder);
  PerUserRuntimeEntry(const PerUserRuntimeEntry&) = delete;
  PerUserRuntimeEntry& operator=(const PerUserRuntimeEntry&) = delete;
  ~PerUserRuntimeEntry();
};

// The Evergreen runtime's registration for the machine, where its installer
// writes it on 64-bit Windows: HKLM\SOFTWARE\WOW6432Node, the registry's
// 32-bit view. Removed again when the object goes.
class MachineRuntimeEntry {
 public:
  explicit MachineRuntimeEntry(const std::string& folder);
  MachineRuntimeEntry(const MachineRuntimeEntry&) = delete;
  MachineRuntimeEntry& operator=(const MachineRuntimeEntry&) = delete;
  ~MachineRuntimeEntry();
};

// The runtime folder registered for the machine as a program sees it in
// registry view `view` (KEY_WOW64_32KEY or KEY_WOW64_64KEY), if any.
std::optional<std::string> machine_runtime_folder(REGSAM view);

// A scratch folder holding the test runtime, registered for the user while
// the object lives, and the variables that script one run of it.
class TestRuntime {
 public:
  TestRuntime();
  // Variables for a run with `script` ("key=value;..."), recording into a
  // new file `record` of the scratch folder (removed first).
  Variables variables(const std::string& script, const std::string& record) const;
  std::string record_path(const std::string& record) const { return scratch_.file(record); }
  std::string file(const std::string& name) const { return scratch_.file(name); }

 private:
  ScratchFolder scratch_;
  std::string folder_;
  PerUserRuntimeEntry entry_;
};

// The Windows version Wine tells the installer it runs on ("win10",
// "win7"), while the object lives. A new Wine 8 prefix says Windows 7.
class WindowsVersionForInstaller {
 public:
  explicit WindowsVersionForInstaller(const std::string& version);
  WindowsVersionForInstaller(const WindowsVersionForInstaller&) = delete;
  WindowsVersionForInstaller& operator=(const WindowsVersionForInstaller&) = delete;
  ~WindowsVersionForInstaller();
};

// The DPI Wine gives programs started while the object lives (the desktop's
// LogPixels, read as a process starts); the previous setting comes back
// when it goes.
class DpiForInstaller {
 public:
  explicit DpiForInstaller(DWORD dpi);
  DpiForInstaller(const DpiForInstaller&) = delete;
  DpiForInstaller& operator=(const DpiForInstaller&) = delete;
  ~DpiForInstaller();

 private:
  std::optional<DWORD> previous_;
};

// What the test runtime recorded, line by line ("name=value").
class Record {
 public:
  // Empty when the file does not exist (the runtime was never called).
  static Record read(const std::string& path);
  bool empty() const { return lines_.empty(); }
  // The last value recorded under `name`, or "(not recorded)".
  std::string at(std::string_view name) const;
  std::vector<std::string> all(std::string_view name) const;
  // Every line, for a failure's message.
  std::string text() const;

 private:
  std::vector<std::pair<std::string, std::string>> lines_;
};

struct Finished {
  DWORD exit_code = 0;
  std::string output;                           // standard output and error together
  std::vector<std::string> boxes;               // the text of each message box shown
  bool window_shown = false;                    // its window was seen shown
  bool window_beside_box = false;               // its window still existed beside a box
  Milliseconds elapsed{};                       // from its start to its end
  std::chrono::steady_clock::time_point ended;  // as seen, within 50 ms
};

// One run of the installer, watched from start to end.
class InstallerProcess {
 public:
  explicit InstallerProcess(const Variables& variables);
  InstallerProcess(const InstallerProcess&) = delete;
  InstallerProcess& operator=(const InstallerProcess&) = delete;
  // Ends a process the test left running.
  ~InstallerProcess();

  // Waits until its window is shown (true) or it ended or `limit` passed.
  bool wait_until_shown(Milliseconds limit);
  // Waits until its window is shown and the test runtime, recording to
  // `record_path`, saw the page's first call: the start is over (the window
  // shows as it is made, long before).
  bool wait_until_started(const std::string& record_path, Milliseconds limit);
  // Waits until `done` holds for the record file at `path`.
  bool wait_for_record(const std::string& path, const std::function<bool(const Record&)>& done,
                       Milliseconds limit);
  bool running() const;
  // Asks its window to close, as the close button of the page would.
  void close_window();
  // ShowWindow on its window from outside (SW_MINIMIZE, SW_RESTORE), as the
  // taskbar does.
  void show_window(int command);
  // Waits for its end, at most `limit`; after that it is ended and the test
  // fails.
  Finished finish(Milliseconds limit);
  // Its window, once made; null before and after.
  HWND window() const;
  // Its visible dialogs (class #32770) other than message boxes: the
  // folder dialog.
  std::vector<HWND> dialogs() const;
  // Time since its start when its window was first seen shown, if it was.
  std::optional<Milliseconds> shown_at() const;
  std::chrono::steady_clock::time_point started() const { return started_; }

 private:
  void watch();
  void read_output();

  HANDLE process_ = nullptr;
  DWORD process_id_ = 0;
  HANDLE output_ = nullptr;
  std::chrono::steady_clock::time_point started_;
  std::string output_text_;
  std::thread reader_;
  std::thread watcher_;
  mutable std::mutex lock_;
  std::vector<std::string> boxes_;
  bool window_beside_box_ = false;
  std::optional<Milliseconds> shown_at_;
  std::optional<std::chrono::steady_clock::time_point> ended_at_;
  bool ended_ = false;
};

// The ids of the processes of the program file named `image`
// ("quellmar-installer.exe") running in this Wine session.
std::vector<DWORD> running_processes(std::wstring_view image);
// Those of the installer.
std::vector<DWORD> running_installers();

// The page's origin, as the test runtime records its documents and
// navigations.
inline const std::string page_origin = "quellmar://localhost/";
// The page's call `id` for its context, in the bridge's wire form, as the
// test runtime's page posts it (its `message=` scripts).
std::string get_context_call(int id);
// Successful answers posted to the page for its call `id`.
std::size_t answers_to(const Record& record, int id);
// The values recorded under `name` ("page", "navigation") that are of the
// page's own origin.
std::size_t of_the_page(const Record& record, std::string_view name);

// What every run must leave in the test runtime's record: its report made,
// no fault it saw and no call it lacks.
void expect_clean_record(const Record& record);
// What a run must leave when it ends by the person's close: status 0, no
// box, and a clean record.
void expect_clean_end(const Finished& finished, const Record& record);
// Closes the window as a person does, then expects that clean end.
void expect_clean_close(InstallerProcess& process, const std::string& record_file);

}  // namespace quellmar::test
