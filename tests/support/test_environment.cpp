// The per-test environment (see test_environment.hpp).
#include "test_environment.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "platform/system.hpp"

namespace quellmar::test {

// Builds a folder tree for one test and points environment variables into it. Changes go through
// set(), which notes the old value first; changes to PATH and replaced tools build on it and are
// undone the same way. The destructor puts the noted values back, and only then does the temporary
// folder member remove the tree.
TestEnvironment::TestEnvironment() {
  for (const char* folder :
       {"/home", "/tmp", "/appdata", "/localappdata", "/desktop", "/config", "/data"}) {
    ::mkdir((root() + folder).c_str(), 0700);
  }
  set("HOME", home());
  set("TMPDIR", temp());
  set("APPDATA", app_data());
  set("LOCALAPPDATA", local_app_data());
  set("XDG_CONFIG_HOME", root() + "/config");
  set("XDG_DATA_HOME", root() + "/data");
  set("XDG_CACHE_HOME", root() + "/cache");
  // The user's private folder depends on no variable a terminal sets; test
  // builds let a test give it one of its own (platform/private_folder.hpp).
  set("QUELLMAR_TEST_PRIVATE_BASE", root() + "/cache");
  set("XDG_RUNTIME_DIR", std::nullopt);
  set("XDG_DESKTOP_DIR", desktop());
  prepend_path(QUELLMAR_STANDINS_DIR);
}

TestEnvironment::~TestEnvironment() {
  // Restored in reverse, so a variable set twice ends as it first was.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    // Without a noted value the variable is removed again, not left as an empty string.
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

void TestEnvironment::set(const std::string& name, const std::optional<std::string>& value) {
  // Each call adds an entry, even for a repeated name: going from A to B to C notes A, then B.
  saved_.emplace_back(name, platform::environment_variable(name));
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

void TestEnvironment::prepend_path(const std::string& folder) {
  const auto path = platform::environment_variable("PATH");
  set("PATH", path ? folder + ":" + *path : folder);
}

void TestEnvironment::replace_tool(const std::string& name, const std::string& script) {
  // A folder per tool hides only that name. A second call for the same name overwrites the script.
  const std::string folder = root() + "/tool-" + name;
  ::mkdir(folder.c_str(), 0700);
  const std::string file = folder + "/" + name;
  write_whole_file(file, "#!/bin/sh\n" + script + "\n");
  ::chmod(file.c_str(), 0700);
  prepend_path(folder);
}

std::vector<std::string> list_folder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // readdir promises no order; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

bool file_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace quellmar::test
