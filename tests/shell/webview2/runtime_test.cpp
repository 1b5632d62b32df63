// Finding the WebView2 runtime: the version rule, the order of the
// candidates over a fake environment, registry and file system, and the
// user data folder.
#include "shell/webview2/runtime.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace quellmar::shell::webview2 {
namespace {

// Parsing and text() are inverses for a valid version: the four numbers come back joined by dots
// exactly as they were read.
TEST(RuntimeVersion, OnlyFourDecimalNumbersAreAVersion) {
  const auto parsed = parse_runtime_version("120.0.2210.91");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->parts, (std::array<std::uint32_t, 4>{120, 0, 2210, 91}));
  EXPECT_EQ(parsed->text(), "120.0.2210.91");
  // Signs, spaces, empty parts and a fifth number are all refused, so nothing is trimmed or
  // guessed. The last text has four numbers, but 99999999999 does not fit the 32 bits of a part,
  // whose largest value is 4294967295.
  for (const char* text : {"", "120", "120.0.2210", "120.0.2210.91.1", "120.0.2210.", ".0.2210.91",
                           "120..2210.91", "120.0.2210.91 ", " 120.0.2210.91", "+120.0.2210.91",
                           "120.0.-2210.91", "120.0.22a0.91", "Application", "99999999999.0.0.0"}) {
    EXPECT_FALSE(parse_runtime_version(text)) << '"' << text << '"';
  }
}

TEST(RuntimeVersion, VersionsCompareNumberByNumberNotAsText) {
  struct Case {
    const char* older;
    const char* newer;
  };
  // The first differing number decides. In the third row 999 is less than 1587 although "9" sorts
  // after "1" as text, and in the last 9 is less than 10 for the same reason.
  const Case cases[] = {
      {"109.0.1518.140", "110.0.1587.40"},  // 140 > 40 as text, not as a version
      {"110.0.1587.40", "110.0.1587.41"},
      {"110.0.999.0", "110.0.1587.0"},
      {"9.9.9.9", "10.0.0.0"},
  };
  // Both results are dereferenced unchecked, so every text in the table has to be a valid version.
  for (const auto& c : cases) {
    EXPECT_LT(*parse_runtime_version(c.older), *parse_runtime_version(c.newer)) << c.older;
  }
  // Ties the constant to the number that the error texts further down spell out.
  EXPECT_EQ(*parse_runtime_version("110.0.1587.40"), minimum_runtime_version);
}

// A machine as discovery sees it.
struct FakeMachine {
  std::map<std::string, std::string> environment;
  std::map<RegistryRoot, std::string> evergreen_folder;
  // Paths are matched as exact text, with no normalising of case or separators, so a test must
  // spell a file just as discovery builds it.
  std::set<std::string> files;
  // Every registry read, to show what was asked.
  std::vector<std::string> registry_reads;

  // The callbacks hold `this`, so the machine must outlive the sources made from it. They read the
  // maps when called, not when made.
  RuntimeSources sources() {
    return {
        .environment = [this](std::string_view name) -> std::optional<std::string> {
          const auto found = environment.find(std::string(name));
          if (found == environment.end()) return std::nullopt;
          return found->second;
        },
        .registry_text = [this](RegistryRoot root, std::string_view key,
                                std::string_view value) -> std::optional<std::string> {
          // Noted before the lookup, so a read that finds nothing is recorded too.
          registry_reads.push_back((root == RegistryRoot::local_machine ? "HKLM\\" : "HKCU\\") +
                                   std::string(key) + "\\" + std::string(value));
          const auto found = evergreen_folder.find(root);
          if (found == evergreen_folder.end()) return std::nullopt;
          return found->second;
        },
        .file_exists = [this](const std::string& path) { return files.contains(path); },
    };
  }
};

// Discovery reads the version from the last part of this path, so the folder name matters:
// 131.0.2903.70 is above the minimum.
const std::string machine_folder =
    "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0.2903.70";
const std::string user_folder =
    "C:\\Users\\Ana\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\130.0.2849.80";
// Ends in no four-part version, yet it is accepted below: a folder named by the variable is not
// judged by its name.
const std::string fixed_folder = "D:\\Runtimes\\Microsoft.WebView2.FixedVersionRuntime.128.x64";

std::string dll_in(const std::string& folder) {
  return folder + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

TEST(RuntimeDiscovery, TheMachineWideRuntimeComesBeforeThePerUserOne) {
  FakeMachine machine;
  machine.evergreen_folder = {{RegistryRoot::local_machine, machine_folder},
                              {RegistryRoot::current_user, user_folder}};
  machine.files = {dll_in(machine_folder), dll_in(user_folder)};
  const auto found = find_runtime(machine.sources());
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->kind, RuntimeKind::evergreen);
  EXPECT_EQ(found->folder, machine_folder);
  EXPECT_EQ(found->client_dll, dll_in(machine_folder));
  // Exactly one read: once the machine's entry proves usable the search stops and the user's is
  // never asked for.
  EXPECT_EQ(machine.registry_reads,
            (std::vector<std::string>{"HKLM\\SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\"
                                      "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}\\EBWebView"}));
}

TEST(RuntimeDiscovery, APerUserRuntimeServesWhenTheMachineHasNoUsableOne) {
  struct Case {
    const char* why;
    // No value means there is no registry entry, while an empty string means an entry whose text
    // is empty. Both must lead on to the user's runtime.
    std::optional<std::string> machine_entry;
    bool machine_dll_present;
  };
  // Each row breaks a single requirement where it can. The last three have their DLL present, so
  // only the folder's version or its form can rule them out; 109.0.1518.140 fails because 109 is
  // less than 110.
  const Case cases[] = {
      {"not registered", std::nullopt, false},
      {"registered but empty", std::string(), false},
      {"client DLL missing", machine_folder, false},
      {"too old", "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\109.0.1518.140",
       true},
      {"no version at the end", "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application",
       true},
      {"relative folder", "EdgeWebView\\Application\\131.0.2903.70", true},
  };
  for (const auto& c : cases) {
    FakeMachine machine;
    if (c.machine_entry) {
      machine.evergreen_folder[RegistryRoot::local_machine] = *c.machine_entry;
      if (c.machine_dll_present) machine.files.insert(dll_in(*c.machine_entry));
    }
    // The user's entry is sound in every row, so finding it shows that the machine's was passed
    // over rather than ending the search.
    machine.evergreen_folder[RegistryRoot::current_user] = user_folder;
    machine.files.insert(dll_in(user_folder));
    const auto found = find_runtime(machine.sources());
    ASSERT_TRUE(found) << c.why << ": " << found.error();
    EXPECT_EQ(found->folder, user_folder) << c.why;
    EXPECT_EQ(found->kind, RuntimeKind::evergreen) << c.why;
  }
}

TEST(RuntimeDiscovery, TheFixedVersionFolderIsTheOnlyCandidateWhenNamed) {
  FakeMachine machine;
  machine.environment["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = fixed_folder;
  machine.evergreen_folder = {{RegistryRoot::local_machine, machine_folder}};
  machine.files = {dll_in(fixed_folder), dll_in(machine_folder)};
  const auto found = find_runtime(machine.sources());
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->kind, RuntimeKind::fixed_version);
  EXPECT_EQ(found->folder, fixed_folder);
  EXPECT_EQ(found->client_dll, dll_in(fixed_folder));
  // A usable machine-wide runtime is registered as well; no read at all shows that the variable is
  // settled before the registry is consulted.
  EXPECT_TRUE(machine.registry_reads.empty());

  // Named but unusable: the choice stands and the start fails, rather than
  // quietly running another runtime than the one asked for.
  machine.files.erase(dll_in(fixed_folder));
  EXPECT_EQ(find_runtime(machine.sources()).error(),
            "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names " + fixed_folder +
                ", which holds no EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  machine.environment["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = "runtime";
  // With the DLL in place, the relative path is the only thing left to refuse.
  machine.files.insert(dll_in("runtime"));
  EXPECT_EQ(find_runtime(machine.sources()).error(),
            "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names runtime, which is not an absolute path");
}

// Unlike a folder that is named but unusable, an empty value does not end the search: the registry
// is still consulted.
TEST(RuntimeDiscovery, AnEmptyFixedVersionVariableCountsAsUnset) {
  FakeMachine machine;
  machine.environment["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = "";
  machine.evergreen_folder = {{RegistryRoot::current_user, user_folder}};
  machine.files = {dll_in(user_folder)};
  const auto found = find_runtime(machine.sources());
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->folder, user_folder);
}

TEST(RuntimeDiscovery, WithNoUsableRuntimeTheFailureSaysWhyForEachPlace) {
  FakeMachine machine;
  machine.evergreen_folder = {
      {RegistryRoot::current_user,
       "C:\\Users\\Ana\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\86.0.622.38"}};
  // The reasons are joined with the machine's first. No DLL exists for the user's entry either,
  // but the version is judged before the file is looked for, so only the version is named.
  EXPECT_EQ(find_runtime(machine.sources()).error(),
            "no Microsoft Edge WebView2 Runtime found (for the machine: not registered; for the "
            "user: version 86.0.622.38 is older than 110.0.1587.40)");
}

TEST(UserDataFolder, IsUnderLocalAppDataAndNeverBesideTheProgram) {
  EXPECT_EQ(user_data_folder("C:\\Users\\Ana\\AppData\\Local", "quellmar.installer"),
            "C:\\Users\\Ana\\AppData\\Local\\quellmar.installer\\WebView2");
  // A trailing separator on the base folder must not give a doubled one in the result.
  EXPECT_EQ(user_data_folder("C:\\Users\\Ana\\AppData\\Local\\", "quellmar.installer"),
            "C:\\Users\\Ana\\AppData\\Local\\quellmar.installer\\WebView2");
  // A relative folder would put the data wherever the program was started.
  EXPECT_EQ(user_data_folder("AppData\\Local", "quellmar.installer").error(),
            "the local application data folder (AppData\\Local) is not an absolute path");
  EXPECT_FALSE(user_data_folder("", "quellmar.installer"));
}

TEST(RunningRuntimeVersion, IsAtLeastTheMinimumInEveryPart) {
  struct Case {
    const char* reported;
    bool accepted;
  };
  // Text after the version, such as ` canary`, is ignored. 110.0.1500.99 is refused since 1500 is
  // below 1587, and the larger 99 after it does not count. Text holding no version is accepted, so
  // an unfamiliar report does not stop the start.
  const Case cases[] = {
      {"110.0.1587.40", true},
      {"130.0.2849.80", true},
      {"111.0.1661.0 canary", true},
      {"109.0.1518.78", false},
      // Short of the minimum in its build or patch number only.
      {"110.0.1500.99", false},
      {"110.0.1587.39", false},
      {"109.0.1518.78 beta", false},
      // Nothing to judge by.
      {"", true},
      {"unknown", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_running_version(c.reported).has_value(), c.accepted) << c.reported;
  }
  EXPECT_EQ(check_running_version("110.0.1587.39").error(),
            "the WebView2 runtime version 110.0.1587.39 is older than 110.0.1587.40");
}

}  // namespace
}  // namespace quellmar::shell::webview2
