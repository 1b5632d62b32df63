// Running the installer under Wine for its start tests; see
// installer_process.hpp.
#include "installer_process.hpp"

#include <gtest/gtest.h>
// After windows.h.
#include <tlhelp32.h>

#include <algorithm>

#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "text/utf16.hpp"
#include "windows_test_support.hpp"

namespace quellmar::test {

namespace {

using text::to_utf8;
using text::to_wide;

// Starts the installer with a chosen environment and registry state and observes it from outside.
// Guard objects write the registry entries and undo them when destroyed, so they must outlive the
// run that depends on them. Each InstallerProcess has two threads: one drains the output pipe, the
// other polls the program's windows, answers message boxes and notes times; what they gather is
// guarded by lock_. Tests poll through the wait functions, then call finish, which joins both
// threads before copying the results. What happened inside the program is read from the record
// file, as name=value lines.
const std::wstring client_state_key =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// The same key in HKLM's 32-bit view, named from the 64-bit one.
const std::wstring machine_client_state_key =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\ClientState\\"
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t installer_image[] = L"quellmar-installer.exe";
// Wine's settings for one program, the Windows version among them.
constexpr wchar_t installer_wine_settings[] =
    L"Software\\Wine\\AppDefaults\\quellmar-installer.exe";
constexpr wchar_t window_class[] = L"QuellmarInstallerWindow";
// The system's class for dialogs in general, message boxes and the folder dialog alike, which is
// why is_message_box has to look at the controls.
constexpr wchar_t box_class[] = L"#32770";
// Also the precision of the noted times: a window may have been visible for about this long before
// the watcher sees it.
constexpr Milliseconds watch_interval{50};

// The environment of this process with `set` added or replaced and `unset`
// left out, as a CreateProcessW block.
std::wstring environment_block(const Variables& variables) {
  // The equals sign belongs to the prefix: dropping PATH must not drop PATHEXT as well.
  std::vector<std::wstring> dropped;
  for (const auto& [name, value] : variables.set) dropped.push_back(to_wide(name) + L"=");
  for (const auto& name : variables.unset) dropped.push_back(to_wide(name) + L"=");
  std::wstring block;
  wchar_t* current = ::GetEnvironmentStringsW();
  // The block is a run of null-terminated strings closed by an empty one, so each step skips the
  // text and its null.
  for (const wchar_t* entry = current; *entry != L'\0'; entry += ::wcslen(entry) + 1) {
    const std::wstring text(entry);
    // Case is ignored because Windows treats variable names that way; otherwise Path and PATH
    // could both end up in the block.
    const bool drop = std::ranges::any_of(dropped, [&text](const std::wstring& prefix) {
      return ::_wcsnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
    });
    if (!drop) block += text + L'\0';
  }
  ::FreeEnvironmentStringsW(current);
  for (const auto& [name, value] : variables.set) block += to_wide(name + "=" + value) + L'\0';
  // The empty string that ends the block; CreateProcessW reads on until it finds it.
  block += L'\0';
  return block;
}

// Text beyond 4095 characters is cut. The buffer starts zeroed, so a window without text, or one
// already gone, gives an empty string.
std::string window_text(HWND window) {
  wchar_t text[4096] = {};
  ::GetWindowTextW(window, text, 4096);
  return to_utf8(text);
}

bool has_class(HWND window, const wchar_t* name) {
  wchar_t found[64] = {};
  ::GetClassNameW(window, found, 64);
  return ::wcscmp(found, name) == 0;
}

// The text a message box shows: its static controls' text.
std::string box_text(HWND box) {
  // The callback can capture nothing, being a plain function pointer to Windows, so the string
  // travels through the LPARAM. Several static controls are joined without a separator.
  std::string text;
  ::EnumChildWindows(
      box,
      [](HWND child, LPARAM data) -> BOOL {
        if (has_class(child, L"Static"))
          *reinterpret_cast<std::string*>(data) += window_text(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&text));
  return text;
}

// A message box holds only its text, its icon and its buttons; the folder
// dialog, the other dialog the program shows, holds more (an edit field, a
// folder view).
bool is_message_box(HWND dialog) {
  // Stays true for a dialog without child windows; the watcher's check for empty text keeps such a
  // box from being answered too early.
  bool only_box_controls = true;
  ::EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        if (!has_class(child, L"Static") && !has_class(child, L"Button")) {
          *reinterpret_cast<bool*>(data) = false;
          // One foreign control settles it, so the enumeration stops here.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&only_box_controls));
  return only_box_controls;
}

// The top-level windows of process `id`.
std::vector<HWND> windows_of(DWORD id) {
  // Hidden windows are found too; callers that care test IsWindowVisible themselves.
  struct Search {
    DWORD id;
    std::vector<HWND> found;
  } search{id, {}};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* found = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner == found->id) found->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

// A failed ASSERT leaves only this function, not the test that called it. Existing copies are
// overwritten.
void place_test_runtime(const std::string& runtime_folder) {
  const std::string x64 = platform::join_path(runtime_folder, "EBWebView\\x64");
  ASSERT_TRUE(platform::create_directories(x64));
  ASSERT_TRUE(::CopyFileW(to_wide(windows_path(QUELLMAR_STANDIN_DLL)).c_str(),
                          to_wide(platform::join_path(x64, "EmbeddedBrowserWebView.dll")).c_str(),
                          FALSE));
  for (const char* neighbour : {QUELLMAR_STANDIN_NEIGHBOUR, QUELLMAR_STANDIN_LATE_NEIGHBOUR}) {
    const std::string path = windows_path(neighbour);
    // Each neighbour keeps its own file name beside the DLL. Without a backslash, npos + 1 wraps
    // to 0 and the whole string is taken as the name.
    const std::string name = path.substr(path.find_last_of('\\') + 1);
    ASSERT_TRUE(
        ::CopyFileW(to_wide(path).c_str(), to_wide(platform::join_path(x64, name)).c_str(), FALSE));
  }
}

namespace {

// The runtime's EBWebView value under `key` of `root`, in the registry view
// `view`.
void write_runtime_entry(HKEY root, const std::wstring& key_name, REGSAM view,
                         const std::string& folder) {
  HKEY key = nullptr;
  EXPECT_EQ(::RegCreateKeyExW(root, key_name.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr,
                              &key, nullptr),
            ERROR_SUCCESS);
  const std::wstring value = to_wide(folder);
  // The size is in bytes and includes the terminating null: a folder of 10 characters is stored as
  // 22 bytes.
  EXPECT_EQ(
      ::RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
      ERROR_SUCCESS);
  ::RegCloseKey(key);
}

}  // namespace

PerUserRuntimeEntry::PerUserRuntimeEntry(const std::string& folder) {
  write_runtime_entry(HKEY_CURRENT_USER, client_state_key, KEY_WOW64_32KEY, folder);
}

// Uses the same name and view as the constructor, so that it reaches the key written there. Only
// the last key goes; parent keys made on the way stay.
PerUserRuntimeEntry::~PerUserRuntimeEntry() {
  ::RegDeleteKeyExW(HKEY_CURRENT_USER, client_state_key.c_str(), KEY_WOW64_32KEY, 0);
}

// Written by its 64-bit name, so that where it lands does not depend on the
// redirection the program under test relies on.
MachineRuntimeEntry::MachineRuntimeEntry(const std::string& folder) {
  write_runtime_entry(HKEY_LOCAL_MACHINE, machine_client_state_key, KEY_WOW64_64KEY, folder);
}

MachineRuntimeEntry::~MachineRuntimeEntry() {
  ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, machine_client_state_key.c_str(), KEY_WOW64_64KEY, 0);
}

// Goes through registry redirection, so the caller's view flag decides which half of HKLM is
// searched. An absent key, an absent value and one that is not a string all give nullopt.
std::optional<std::string> machine_runtime_folder(REGSAM view) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, client_state_key.c_str(), 0, KEY_READ | view, &key) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  wchar_t text[MAX_PATH] = {};
  // Holds back one character of the zeroed buffer, so the text stays terminated. A value too long
  // for the rest makes the read fail and gives nullopt.
  DWORD bytes = sizeof text - sizeof(wchar_t);
  const LSTATUS read =
      ::RegGetValueW(key, nullptr, L"EBWebView", RRF_RT_REG_SZ, nullptr, text, &bytes);
  ::RegCloseKey(key);
  if (read != ERROR_SUCCESS) return std::nullopt;
  return to_utf8(text);
}

// Applies to the installer's image name alone; the test process keeps its own version. Wine looks
// it up as a program starts, so this object must exist before the InstallerProcess.
WindowsVersionForInstaller::WindowsVersionForInstaller(const std::string& version) {
  HKEY key = nullptr;
  EXPECT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, installer_wine_settings, 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::wstring value = to_wide(version);
  EXPECT_EQ(
      ::RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
      ERROR_SUCCESS);
  ::RegCloseKey(key);
}

// Removes the program's whole settings key, not just the Version value.
WindowsVersionForInstaller::~WindowsVersionForInstaller() {
  ::RegDeleteKeyW(HKEY_CURRENT_USER, installer_wine_settings);
}

namespace {

constexpr wchar_t desktop_settings[] = L"Control Panel\\Desktop";

}  // namespace

// LogPixels belongs to the user, not to one program, so other programs started meanwhile see it
// too. That makes restoring it matter.
DpiForInstaller::DpiForInstaller(DWORD dpi) {
  DWORD value = 0;
  DWORD size = sizeof value;
  // If there was no such value, previous_ stays empty and the destructor deletes the value instead
  // of writing one back.
  if (::RegGetValueW(HKEY_CURRENT_USER, desktop_settings, L"LogPixels", RRF_RT_REG_DWORD, nullptr,
                     &value, &size) == ERROR_SUCCESS) {
    previous_ = value;
  }
  EXPECT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, desktop_settings, L"LogPixels", REG_DWORD, &dpi,
                              sizeof dpi),
            ERROR_SUCCESS);
}

DpiForInstaller::~DpiForInstaller() {
  if (previous_) {
    ::RegSetKeyValueW(HKEY_CURRENT_USER, desktop_settings, L"LogPixels", REG_DWORD, &*previous_,
                      sizeof *previous_);
  } else {
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, desktop_settings, L"LogPixels");
  }
}

// folder_ is built from scratch_ and entry_ from folder_. Members are initialised in the order of
// their declaration, so the class must declare them in this order.
TestRuntime::TestRuntime()
    : folder_(scratch_.file("EdgeWebView\\Application\\130.0.2849.80")), entry_(folder_) {
  place_test_runtime(folder_);
}

// Deletes the record of an earlier run first; otherwise wait_for_record could be satisfied by old
// lines. Call it before starting the process, never while one is writing that record.
Variables TestRuntime::variables(const std::string& script, const std::string& record) const {
  ::DeleteFileW(to_wide(record_path(record)).c_str());
  // The WebView2 loader prefers this variable to the registry, so an inherited value would lead
  // the installer past the entry under test.
  return Variables{
      {{"QUELLMAR_STANDIN_RECORD", record_path(record)}, {"QUELLMAR_STANDIN_SCRIPT", script}},
      {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"}};
}

// An unreadable file gives an empty record, not an error, because the waits poll before the
// program has written anything.
Record Record::read(const std::string& path) {
  Record record;
  const auto bytes = platform::read_file(path);
  if (!bytes) return record;
  const std::string text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  std::size_t start = 0;
  while (start < text.size()) {
    // The last line may lack its newline: find then returns npos and min turns it into the end of
    // the text.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    // Only the first equals sign splits, so a=b=c is stored as name a with value b=c. Lines
    // without one are skipped.
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) {
      record.lines_.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    start = end + 1;
  }
  return record;
}

// With repeated names the last value counts. The placeholder makes a failed comparison readable
// and cannot be mistaken for an empty value.
std::string Record::at(std::string_view name) const {
  const auto values = all(name);
  return values.empty() ? "(not recorded)" : values.back();
}

std::vector<std::string> Record::all(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : lines_) {
    if (key == name) values.push_back(value);
  }
  return values;
}

std::string Record::text() const {
  std::string text = "the test runtime's record:\n";
  for (const auto& [key, value] : lines_) text += "  " + key + "=" + value + "\n";
  return text;
}

InstallerProcess::InstallerProcess(const Variables& variables) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE write_end = nullptr;
  // Both ends are created inheritable; the next call takes that back for the read end, so the
  // child receives the write end only.
  EXPECT_TRUE(::CreatePipe(&output_, &write_end, &inheritable, 0));
  ::SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  // Quoted because the path may contain spaces and no separate program name is passed. The string
  // is not const, as CreateProcessW may write into the command line.
  std::wstring command = L"\"" + to_wide(windows_path(QUELLMAR_INSTALLER_PATH)) + L"\"";
  std::wstring environment = environment_block(variables);
  PROCESS_INFORMATION process{};
  // Wine answers ERROR_INTERNAL_ERROR for a child that ended while Wine
  // was still setting it up, before any of the program ran; on a loaded
  // machine that happens now and then. Such a start is tried again.
  BOOL created = FALSE;
  DWORD error = 0;
  // At most three starts. Success sets error to 0, so it leaves the loop at the break, as does any
  // error other than ERROR_INTERNAL_ERROR.
  for (int attempt = 0; attempt < 3 && !created; ++attempt) {
    // Set anew for each attempt, so that elapsed and shown times do not include failed starts.
    started_ = std::chrono::steady_clock::now();
    created = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                               CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup,
                               &process);
    error = created ? 0 : ::GetLastError();
    if (error != ERROR_INTERNAL_ERROR) break;
  }
  ::CloseHandle(write_end);
  // After a failed start process_ stays null and no thread exists; finish, running and the
  // destructor all allow for that.
  if (!created) {
    ADD_FAILURE() << "cannot start the installer: " << error;
    ended_ = true;
    return;
  }
  ::CloseHandle(process.hThread);
  process_ = process.hProcess;
  process_id_ = process.dwProcessId;
  // The threads start last because they read process_, process_id_ and output_ without the lock.
  reader_ = std::thread([this] { read_output(); });
  watcher_ = std::thread([this] { watch(); });
}

// The process is ended before the joins because the reader keeps going while it runs. The handles
// are closed after them because both threads use them.
InstallerProcess::~InstallerProcess() {
  if (process_ != nullptr && running()) {
    ::TerminateProcess(process_, 1);
    ::WaitForSingleObject(process_, INFINITE);
  }
  {
    // The guard's scope ends before the joins: the watcher takes lock_ itself, and holding it here
    // would block both for good.
    const std::lock_guard guard(lock_);
    ended_ = true;
  }
  if (watcher_.joinable()) watcher_.join();
  if (reader_.joinable()) reader_.join();
  if (output_ != nullptr) ::CloseHandle(output_);
  if (process_ != nullptr) ::CloseHandle(process_);
}

// Reads and answers each message box ("no": never the download page),
// noting whether the window (shown or not) was still there beside it, and
// notes when the window is first shown.
void InstallerProcess::watch() {
  // A box stays open until the program handles the posted answer, so without this list the next
  // pass could record it twice.
  std::vector<HWND> answered;
  while (true) {
    {
      const std::lock_guard guard(lock_);
      if (ended_) return;
    }
    // Taken before the windows are listed: a process that ends during this pass still gets one
    // more before the watcher stops.
    const bool alive = running();
    const auto windows = windows_of(process_id_);
    for (const HWND window : windows) {
      if (has_class(window, window_class) && ::IsWindowVisible(window)) {
        const std::lock_guard guard(lock_);
        if (!shown_at_) {
          shown_at_ =
              std::chrono::duration_cast<Milliseconds>(std::chrono::steady_clock::now() - started_);
        }
      }
      // A box is read once it is shown: its text is filled in before that.
      if (has_class(window, box_class) && ::IsWindowVisible(window) &&
          std::ranges::find(answered, window) == answered.end() && is_message_box(window)) {
        const std::string text = box_text(window);
        // Not yet marked as answered, so the box is looked at again on the next pass.
        if (text.empty()) continue;
        answered.push_back(window);
        // Checked before the answer is posted, since the answer may let the program close its
        // window. The call needs this-> because the loop variable has the same name.
        const bool beside = this->window() != nullptr;
        {
          const std::lock_guard guard(lock_);
          boxes_.push_back(window_text(window) + ": " + text);
          // Once true it stays true, whichever box it was noted for.
          window_beside_box_ = window_beside_box_ || beside;
        }
        ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
      }
    }
    if (!alive) {
      const std::lock_guard guard(lock_);
      ended_at_ = std::chrono::steady_clock::now();
      return;
    }
    std::this_thread::sleep_for(watch_interval);
  }
}

// Reads the output until the process ended and nothing is left. Not until
// the pipe closes: a Wine helper the program started (the desktop process,
// when it starts one) inherits the pipe and may outlive it.
void InstallerProcess::read_output() {
  char buffer[4096];
  while (true) {
    // Must come before the peek. If the process had already ended, an empty pipe afterwards means
    // that all its output was read; in the other order, text written between the two checks would
    // be lost.
    const bool alive = running();
    DWORD available = 0;
    // Peeking does not block on an empty pipe as ReadFile would. It fails once the last write end
    // is closed, which also ends the loop.
    if (!::PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr)) return;
    if (available > 0) {
      DWORD got = 0;
      // Asks for no more than is known to be there, in pieces of up to 4096 bytes, so the read
      // does not wait.
      if (!::ReadFile(output_, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr)) {
        return;
      }
      const std::lock_guard guard(lock_);
      output_text_.append(buffer, got);
    } else if (!alive) {
      return;
    } else {
      std::this_thread::sleep_for(Milliseconds(10));
    }
  }
}

// A wait of zero only asks for the state. A process that was never started counts as not running.
bool InstallerProcess::running() const {
  return process_ != nullptr && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

// Finds the window even while it is hidden; null means that it is not created yet or already gone.
HWND InstallerProcess::window() const {
  for (const HWND window : windows_of(process_id_)) {
    if (has_class(window, window_class)) return window;
  }
  return nullptr;
}

// Leaves out message boxes, which the watcher answers by itself.
std::vector<HWND> InstallerProcess::dialogs() const {
  std::vector<HWND> found;
  for (const HWND window : windows_of(process_id_)) {
    if (has_class(window, box_class) && ::IsWindowVisible(window) && !is_message_box(window)) {
      found.push_back(window);
    }
  }
  return found;
}

bool InstallerProcess::wait_until_shown(Milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (shown_at()) return true;
    // Asked once more after the end, because the watcher may have noted the window between the two
    // checks.
    if (!running()) return shown_at().has_value();
    std::this_thread::sleep_for(watch_interval);
  }
  return false;
}

bool InstallerProcess::wait_until_started(const std::string& record_path, Milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  if (!wait_until_shown(limit)) return false;
  // Both waits share one limit: with 10 s given and the window shown after 3 s, about 7 s remain
  // for the record.
  const auto left =
      std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now());
  return wait_for_record(
      record_path, [](const Record& record) { return !record.all("page_posted").empty(); }, left);
}

bool InstallerProcess::wait_for_record(const std::string& path,
                                       const std::function<bool(const Record&)>& done,
                                       Milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done(Record::read(path))) return true;
    // One last read after the end catches lines written since the read above.
    if (!running()) return done(Record::read(path));
    std::this_thread::sleep_for(watch_interval);
  }
  return false;
}

// The message is posted, not sent, so a busy installer does not hold up the test.
void InstallerProcess::close_window() {
  const HWND found = window();
  EXPECT_NE(found, nullptr) << "the installer has no window to close";
  if (found != nullptr) ::PostMessageW(found, WM_CLOSE, 0, 0);
}

void InstallerProcess::show_window(int command) {
  const HWND found = window();
  EXPECT_NE(found, nullptr) << "the installer has no window to show";
  if (found != nullptr) ::ShowWindowAsync(found, command);
}

// Copied under the lock, since the watcher thread may be setting it.
std::optional<Milliseconds> InstallerProcess::shown_at() const {
  const std::lock_guard guard(lock_);
  return shown_at_;
}

// A timeout fails the test but still ends the process, so the joins below can return and the
// output gathered so far is reported. A process that never started gives a default Finished.
Finished InstallerProcess::finish(Milliseconds limit) {
  Finished finished;
  if (process_ == nullptr) return finished;
  if (::WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the installer did not end within " << limit.count() << " ms";
    ::TerminateProcess(process_, 1);
    ::WaitForSingleObject(process_, INFINITE);
  }
  ::GetExitCodeProcess(process_, &finished.exit_code);
  // Joined before lock_ is taken, because both threads need it to finish. Afterwards nothing more
  // is added; the joinable checks allow a second call.
  if (watcher_.joinable()) watcher_.join();
  if (reader_.joinable()) reader_.join();
  const std::lock_guard guard(lock_);
  // As the watcher saw it end, which may be long before this call.
  finished.ended = ended_at_.value_or(std::chrono::steady_clock::now());
  finished.elapsed = std::chrono::duration_cast<Milliseconds>(finished.ended - started_);
  finished.output = output_text_;
  finished.boxes = boxes_;
  finished.window_shown = shown_at_.has_value();
  finished.window_beside_box = window_beside_box_;
  return finished;
}

// Compares the bare image name, ignoring case. A failed snapshot gives an empty list, just as if
// nothing were running.
std::vector<DWORD> running_processes(std::wstring_view image) {
  const std::wstring name(image);
  std::vector<DWORD> found;
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    if (::_wcsicmp(entry.szExeFile, name.c_str()) == 0) found.push_back(entry.th32ProcessID);
  }
  ::CloseHandle(snapshot);
  return found;
}

std::vector<DWORD> running_installers() {
  return running_processes(installer_image);
}

// For id 7 this gives {"id":7,"cmd":"get_context","args":{}}.
std::string get_context_call(int id) {
  return R"({"id":)" + std::to_string(id) + R"(,"cmd":"get_context","args":{}})";
}

std::size_t answers_to(const Record& record, int id) {
  std::size_t answers = 0;
  for (const auto& posted : record.all("posted_json")) {
    // The three matches together add 1 or 0. The comma after the id keeps id 1 from matching 12,
    // so the id must not be the last field of its object.
    answers += posted.find("\"kind\":\"answer\"") != std::string::npos &&
               posted.find("\"id\":" + std::to_string(id) + ",") != std::string::npos &&
               posted.find("\"ok\":true") != std::string::npos;
  }
  return answers;
}

std::size_t of_the_page(const Record& record, std::string_view name) {
  std::size_t found = 0;
  for (const auto& value : record.all(name)) found += value.starts_with(page_origin);
  return found;
}

// The whole record is printed with each failure. A single fault or unimplemented line is enough to
// fail.
void expect_clean_record(const Record& record) {
  EXPECT_EQ(record.at("exit"), "reported") << record.text();
  EXPECT_TRUE(record.all("fault").empty()) << record.text();
  EXPECT_TRUE(record.all("unimplemented").empty()) << record.text();
}

void expect_clean_end(const Finished& finished, const Record& record) {
  EXPECT_EQ(finished.exit_code, 0u) << finished.output << record.text();
  EXPECT_TRUE(finished.boxes.empty()) << finished.output;
  expect_clean_record(record);
}

// The record is read only after finish, because its last lines may be written while the program is
// ending.
void expect_clean_close(InstallerProcess& process, const std::string& record_file) {
  process.close_window();
  const Finished finished = process.finish(std::chrono::seconds(10));
  expect_clean_end(finished, Record::read(record_file));
}

}  // namespace quellmar::test
