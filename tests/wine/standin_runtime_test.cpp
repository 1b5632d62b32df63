// The test runtime itself, loaded into this process: it must refuse what
// the real runtime refuses, or the installer's start tests would agree
// with the program's mistakes. Completions come later through the
// creating thread's message loop; a call from another thread fails with
// RPC_E_WRONG_THREAD; the page's scheme is served only when registered and
// filtered before the navigation; a release too many, an object still held
// when the runtime goes and a method it lacks are all recorded.
#include <gtest/gtest.h>
#include <shlwapi.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "installer_process.hpp"
#include "shell/webview2/com.hpp"
#include "shell/webview2/options.hpp"
#include "text/utf16.hpp"
#include "windows_test_support.hpp"

namespace quellmar::test {
namespace {

using shell::webview2::Callback;
using shell::webview2::ComPtr;
using shell::webview2::CoTaskString;

using EnvironmentCreated = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    HRESULT, ICoreWebView2Environment*>;
using ControllerCreated = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                   IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                   HRESULT, ICoreWebView2Controller*>;
using ResourceRequested = Callback<ICoreWebView2WebResourceRequestedEventHandler,
                                   IID_ICoreWebView2WebResourceRequestedEventHandler,
                                   ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>;
using NavigationCompleted = Callback<ICoreWebView2NavigationCompletedEventHandler,
                                     IID_ICoreWebView2NavigationCompletedEventHandler,
                                     ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>;
using CreateEnvironment = HRESULT(STDMETHODCALLTYPE*)(
    bool, int, PCWSTR, IUnknown*, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// Loads the runtime DLL afresh for each test, so that its process-wide state (script, thread,
// counts) starts anew. A test creates objects through the helpers, drives completions with
// pump_until, gives back its references and then calls unload() to read the faults.
class TestRuntimeDll : public ::testing::Test {
 protected:
  // Also called by the version test to load the runtime again after unload(). The record path is
  // set before the load, so it is there whenever the runtime first looks for it.
  void SetUp() override {
    ::SetEnvironmentVariableW(L"QUELLMAR_STANDIN_RECORD", text::to_wide(record_file).c_str());
    // With this flag the DLL's own dependencies are looked for in its folder, not the test
    // program's; Windows requires an absolute path for it.
    dll_ = ::LoadLibraryExW(text::to_wide(windows_path(QUELLMAR_STANDIN_DLL)).c_str(), nullptr,
                            LOAD_WITH_ALTERED_SEARCH_PATH);
    // A fatal failure here skips the test body but not TearDown, which therefore checks each
    // handle before it gives it back.
    ASSERT_NE(dll_, nullptr) << ::GetLastError();
    // Nothing checks the signature: CreateEnvironment must match the export's parameters exactly.
    create_ = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(
        ::GetProcAddress(dll_, "CreateWebViewEnvironmentWithOptionsInternal")));
    ASSERT_NE(create_, nullptr);
    // A message-only window is never shown and needs no desktop space, which is enough for tests
    // that only need some parent.
    parent_ = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                nullptr);
  }
  // The environment belongs to the whole process, so a script left set would also steer the next
  // test's runtime.
  void TearDown() override {
    ::SetEnvironmentVariableW(L"QUELLMAR_STANDIN_SCRIPT", nullptr);
    // Before the parent window: were the runtime still loaded, destroying the parent could run the
    // abandoned callbacks of web views left in it.
    if (dll_ != nullptr) ::FreeLibrary(dll_);
    if (parent_ != nullptr) ::DestroyWindow(parent_);
  }

  // Unloads the runtime, which records what was left, and reads the record.
  Record unload() {
    ::FreeLibrary(std::exchange(dll_, nullptr));
    // Read only now, because faults such as objects still held are written while the DLL unloads.
    // Unless a test wants such a fault, its runtime pointers must be reset before unload(): their
    // Release is code in the DLL.
    return Record::read(record_file);
  }

  // Runs this thread's message loop until `done`, at most 5 s.
  static bool pump_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is checked between rounds of messages, so a callback that sets it is noticed
    // after the queue is drained.
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      MSG message;
      while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
      // Yields between rounds, since delayed work such as the load event at 200 ms needs time to
      // fall due.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Asked once more, so that a condition met by the last messages before the deadline still
    // counts.
    return done();
  }

  // Without options a null pointer goes to the export, so no scheme is registered. The handler
  // refers to this function's locals, which is why the completion is awaited here.
  ComPtr<ICoreWebView2Environment> environment(bool with_options) {
    ComPtr<ICoreWebView2Environment> made;
    bool called_inside = false;
    bool returned = false;
    auto handler = EnvironmentCreated::make([&](HRESULT, ICoreWebView2Environment* created) {
      // `returned` turns true only after the export has come back, so a completion from inside the
      // call still sees it false.
      called_inside = !returned;
      // A callback's argument is only lent under COM's rules; sharing it keeps the environment
      // beyond the callback.
      made = ComPtr<ICoreWebView2Environment>::share(created);
      return S_OK;
    });
    auto options = shell::webview2::make_environment_options();
    EXPECT_EQ(create_(true, 0, L"C:\\data", with_options ? options.get() : nullptr, handler.get()),
              S_OK);
    returned = true;
    // The handler ignores its HRESULT: a failed creation leaves `made` empty and shows up as a
    // timeout after 5 s, and the caller gets an empty pointer.
    EXPECT_TRUE(pump_until([&] { return static_cast<bool>(made); }));
    EXPECT_FALSE(called_inside) << "the environment was completed inside the call";
    return made;
  }

  // Works as environment() does, in the fixture's hidden parent. Only for creations expected to
  // succeed, as a failure would wait out the full 5 s.
  ComPtr<ICoreWebView2Controller> controller(ICoreWebView2Environment* environment) {
    ComPtr<ICoreWebView2Controller> made;
    bool returned = false;
    bool called_inside = false;
    auto handler = ControllerCreated::make([&](HRESULT, ICoreWebView2Controller* created) {
      called_inside = !returned;
      made = ComPtr<ICoreWebView2Controller>::share(created);
      return S_OK;
    });
    EXPECT_EQ(environment->CreateCoreWebView2Controller(parent_, handler.get()), S_OK);
    returned = true;
    EXPECT_TRUE(pump_until([&] { return static_cast<bool>(made); }));
    EXPECT_FALSE(called_inside) << "the controller was completed inside the call";
    return made;
  }

  // Read by the runtime when first called.
  static void script(const wchar_t* text) {
    ::SetEnvironmentVariableW(L"QUELLMAR_STANDIN_SCRIPT", text);
  }

  // Must stay above record_file, whose initializer uses it: members are initialized in the order
  // of their declaration.
  ScratchFolder scratch;
  const std::string record_file = scratch.file("record.txt");
  HWND parent_ = nullptr;

 private:
  // Null once unload() has run, which keeps TearDown from freeing the library twice.
  HMODULE dll_ = nullptr;
  CreateEnvironment create_ = nullptr;
};

TEST_F(TestRuntimeDll, RefusesACallFromAnotherThreadAndRecordsIt) {
  auto made = environment(false);
  ASSERT_TRUE(made);
  HRESULT elsewhere = S_OK;
  // Joined at once, so `elsewhere` is read only after the thread has written it.
  std::thread([&] {
    CoTaskString version;
    elsewhere = made->get_BrowserVersionString(version.put());
  }).join();
  EXPECT_EQ(elsewhere, RPC_E_WRONG_THREAD);
  // The same call on the creating thread succeeds, so the refusal hangs on the thread and leaves
  // the object usable.
  CoTaskString version;
  EXPECT_EQ(made->get_BrowserVersionString(version.put()), S_OK);
  // An environment still held at the unload would add a second fault and break the exact
  // comparison below.
  made.reset();
  const Record record = unload();
  EXPECT_EQ(record.all("fault"),
            std::vector<std::string>{
                "call from another thread: ICoreWebView2Environment::get_BrowserVersionString"});
}

TEST_F(TestRuntimeDll, ServesThePageOnlyWhenRegisteredAndFilteredBeforeTheNavigation) {
  struct Case {
    const char* what;
    bool options;
    const wchar_t* filter_before;
    const wchar_t* filter_after;
    bool served;
  };
  const Case cases[] = {
      {"registered, filtered before", true, L"quellmar://*", nullptr, true},
      {"registered, filtered only after", true, nullptr, L"quellmar://*", false},
      {"registered, another filter", true, L"https://*", nullptr, false},
      {"not registered, filtered before", false, L"quellmar://*", nullptr, false},
  };
  for (const auto& c : cases) {
    auto made = environment(c.options);
    ASSERT_TRUE(made) << c.what;
    auto control = controller(made.get());
    ASSERT_TRUE(control) << c.what;
    ComPtr<ICoreWebView2> view;
    ASSERT_EQ(control->get_CoreWebView2(view.put()), S_OK);
    bool requested = false;
    // Empty means not completed yet, which a plain BOOL could not tell from a failed navigation.
    std::optional<BOOL> success;
    auto resources = ResourceRequested::make(
        [&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
          requested = true;
          // Adopted, because SHCreateMemStream returns a reference the caller owns. The 13 bytes
          // are the 6 of "<html>" and the 7 of "</html>", without the terminating zero.
          auto stream = ComPtr<IStream>::adopt(
              ::SHCreateMemStream(reinterpret_cast<const BYTE*>("<html></html>"), 13));
          ComPtr<ICoreWebView2WebResourceResponse> response;
          made->CreateWebResourceResponse(stream.get(), 200, L"OK", L"Content-Type: text/html",
                                          response.put());
          return args->put_Response(response.get());
        });
    auto completed = NavigationCompleted::make(
        [&](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
          BOOL ok = FALSE;
          args->get_IsSuccess(&ok);
          success = ok;
          return S_OK;
        });
    EventRegistrationToken token{};
    // The one token is overwritten by the second registration; no handler is removed by token, as
    // Close drops them all.
    view->add_WebResourceRequested(resources.get(), &token);
    view->add_NavigationCompleted(completed.get(), &token);
    if (c.filter_before != nullptr) {
      view->AddWebResourceRequestedFilter(c.filter_before, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    }
    // S_OK even for a page that will not be served: the refusal is reported only by
    // NavigationCompleted.
    ASSERT_EQ(view->Navigate(L"quellmar://localhost/index.html"), S_OK);
    if (c.filter_after != nullptr) {
      view->AddWebResourceRequestedFilter(c.filter_after, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    }
    EXPECT_FALSE(success.has_value()) << c.what << ": completed inside Navigate";
    ASSERT_TRUE(pump_until([&] { return success.has_value(); })) << c.what;
    EXPECT_EQ(*success != FALSE, c.served) << c.what;
    // A refused navigation completes before WebResourceRequested would be raised, so the handler
    // must not have run at all.
    EXPECT_EQ(requested, c.served) << c.what;
    // Drops the handlers, which refer to this round's locals, and makes page work still queued
    // return without raising events.
    control->Close();
  }
}

TEST_F(TestRuntimeDll, RecordsAReleaseTooManyAndObjectsStillHeld) {
  auto made = environment(false);
  ASSERT_TRUE(made);
  auto control = controller(made.get());
  ASSERT_TRUE(control);
  // The controller's last reference given back twice (the runtime never
  // frees its objects, so that this is safe to see).
  ICoreWebView2Controller* released = control.get();
  control.reset();
  released->Release();
  // The environment kept past the runtime's end.
  made->AddRef();
  // Gives back the pointer's own reference and leaves the one added above. The released controller
  // has let go of its environment too, hence exactly 1 in the fault.
  made.reset();
  const Record record = unload();
  const auto faults = record.all("fault");
  // Searched for, not compared as a whole list, so the order of the faults does not matter.
  EXPECT_NE(std::ranges::find(faults, "Release once too often on controller"), faults.end())
      << record.text();
  EXPECT_NE(std::ranges::find(faults, "still held at exit: environment (1 references)"),
            faults.end())
      << record.text();
}

TEST_F(TestRuntimeDll, AnswersAMethodItLacksWithNotImplementedAndRecordsIt) {
  auto made = environment(false);
  ASSERT_TRUE(made);
  auto control = controller(made.get());
  ComPtr<ICoreWebView2> view;
  ASSERT_EQ(control->get_CoreWebView2(view.put()), S_OK);
  CoTaskString title;
  EXPECT_EQ(view->get_DocumentTitle(title.put()), E_NOTIMPL);
  view.reset();
  control->Close();
  control.reset();
  made.reset();
  const Record record = unload();
  EXPECT_EQ(record.all("unimplemented"),
            std::vector<std::string>{"ICoreWebView2::get_DocumentTitle"});
  // A missing method is recorded under its own name and does not count as a fault.
  EXPECT_TRUE(record.all("fault").empty()) << record.text();
}

TEST_F(TestRuntimeDll, AbortsAPendingControllerInsideItsParentsDestroyWindowOnce) {
  auto made = environment(false);
  ASSERT_TRUE(made);
  // A top-level window of the test's own, never shown, since the fixture's parent must last until
  // TearDown.
  const HWND parent = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                        nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  std::vector<HRESULT> results;
  bool destroying = false;
  bool during_destroy = false;
  auto handler = ControllerCreated::make([&](HRESULT result, ICoreWebView2Controller*) {
    results.push_back(result);
    during_destroy = destroying;
    return S_OK;
  });
  // Only queued: no message has been pumped yet, so the creation is still pending when the window
  // goes.
  ASSERT_EQ(made->CreateCoreWebView2Controller(parent, handler.get()), S_OK);
  destroying = true;
  ::DestroyWindow(parent);
  destroying = false;
  ASSERT_EQ(results, std::vector<HRESULT>{E_ABORT});
  EXPECT_TRUE(during_destroy);
  // The creation's own completion, still queued, finds it answered.
  pump_until([] { return false; });
  // The wait above never reports done and so lasts its full 5 s, time enough for a second
  // completion to show itself.
  EXPECT_EQ(results.size(), 1u);
  made.reset();
  const Record record = unload();
  EXPECT_EQ(record.at("controller"), "aborted") << record.text();
  EXPECT_TRUE(record.all("fault").empty()) << record.text();
}

// As the reference has it, only a new environment can do better than one
// whose controller creation failed.
TEST_F(TestRuntimeDll, AControllerFailureStaysWithItsEnvironmentUntilANewOneIsMade) {
  // Must come before the first environment, as the runtime reads its script when first called.
  // 0x80004005 is E_FAIL.
  script(L"controller=fail_first:0x80004005");
  const auto created = [this](ICoreWebView2Environment* on) {
    std::optional<HRESULT> result;
    ComPtr<ICoreWebView2Controller> made;
    auto handler = ControllerCreated::make([&](HRESULT got, ICoreWebView2Controller* controller) {
      result = got;
      made = ComPtr<ICoreWebView2Controller>::share(controller);
      return S_OK;
    });
    EXPECT_EQ(on->CreateCoreWebView2Controller(parent_, handler.get()), S_OK);
    // Waits for the result, not for a controller as controller() does, because a failed creation
    // brings none.
    EXPECT_TRUE(pump_until([&] { return result.has_value(); }));
    if (made) made->Close();
    // A timeout becomes E_UNEXPECTED, which matches neither the failure nor the success expected
    // below.
    return result.value_or(E_UNEXPECTED);
  };
  auto failed = environment(false);
  ASSERT_TRUE(failed);
  EXPECT_EQ(created(failed.get()), E_FAIL);
  // The script fails only the first creation, yet a second try on the same environment must fail
  // as well.
  EXPECT_EQ(created(failed.get()), E_FAIL);
  auto fresh = environment(false);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(created(fresh.get()), S_OK);
  failed.reset();
  fresh.reset();
  const Record record = unload();
  // One line for each creation, with the number of its environment: two tries on the first, one on
  // the second.
  EXPECT_EQ(record.all("controller_on"), (std::vector<std::string>{"1", "1", "2"}))
      << record.text();
  EXPECT_TRUE(record.all("fault").empty()) << record.text();
}

TEST_F(TestRuntimeDll, AnOlderRuntimeReportsItsVersionAndLacksTheNewerInterfaces) {
  // By build, 109 is 1518, below the 1587 that brought the options' scheme interface, so the
  // registration is ignored. 110 is 1587 and takes it, but lacks the settings interface of 1722;
  // the default, 2849, has both.
  struct Case {
    const wchar_t* script;
    std::string version;
    std::string schemes;
    bool reputation_setting;
  };
  // 110 brought the custom schemes; the SmartScreen setting came with 112.
  const Case cases[] = {
      {L"runtime=109", "109.0.1518.78", "ignored", false},
      {L"runtime=110", "110.0.1587.40", "1", false},
      {L"", "130.0.2849.80", "1", true},
  };
  for (const auto& c : cases) {
    script(c.script);
    auto made = environment(true);
    ASSERT_TRUE(made);
    CoTaskString version;
    ASSERT_EQ(made->get_BrowserVersionString(version.put()), S_OK);
    EXPECT_EQ(version.utf8(), c.version);
    auto control = controller(made.get());
    ASSERT_TRUE(control);
    ComPtr<ICoreWebView2> view;
    ASSERT_EQ(control->get_CoreWebView2(view.put()), S_OK);
    ComPtr<ICoreWebView2Settings> settings;
    ASSERT_EQ(view->get_Settings(settings.put()), S_OK);
    // What the window's lock-down needs, every one of them older than 109.
    EXPECT_TRUE(settings.query<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6));
    // Interfaces missing from the runtime's table of introductions are answered at every scripted
    // age.
    EXPECT_TRUE(view.query<ICoreWebView2_4>(IID_ICoreWebView2_4));
    EXPECT_TRUE(control.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4));
    EXPECT_EQ(static_cast<bool>(settings.query<ICoreWebView2Settings8>(IID_ICoreWebView2Settings8)),
              c.reputation_setting);
    // ICoreWebView2_18 came with the same build, 1722, as ICoreWebView2Settings8, so one flag
    // covers both.
    EXPECT_EQ(static_cast<bool>(view.query<ICoreWebView2_18>(IID_ICoreWebView2_18)),
              c.reputation_setting);
    settings.reset();
    view.reset();
    control->Close();
    control.reset();
    made.reset();
    const Record record = unload();
    EXPECT_EQ(record.at("schemes"), c.schemes) << record.text();
    EXPECT_TRUE(record.all("fault").empty()) << record.text();
    // Loads a new runtime for the next case, since a running one keeps the script it read first;
    // after the last case TearDown unloads it.
    SetUp();
  }
}

}  // namespace
}  // namespace quellmar::test
