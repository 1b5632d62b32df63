// A private world for one test: HOME, XDG_*, APPDATA, LOCALAPPDATA,
// TMPDIR and QUELLMAR_TEST_PRIVATE_BASE (the test builds' stand-in for the
// user database's home, where the user's private folder lies) point into a
// fresh temporary folder (XDG_RUNTIME_DIR is unset), and the stand-in tools come
// first on PATH, so no test touches the real user's files. Everything is
// restored when the object goes.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/minisign_tool.hpp"

namespace quellmar::test {

class TestEnvironment {
 public:
  TestEnvironment();
  ~TestEnvironment();
  TestEnvironment(const TestEnvironment&) = delete;
  TestEnvironment& operator=(const TestEnvironment&) = delete;

  const std::string& root() const { return root_.path(); }
  std::string home() const { return root() + "/home"; }
  std::string temp() const { return root() + "/tmp"; }
  // The user's private folder: where the setup file and the install lock go.
  std::string private_temp() const { return root() + "/cache/quellmar"; }
  std::string app_data() const { return root() + "/appdata"; }
  std::string local_app_data() const { return root() + "/localappdata"; }
  std::string desktop() const { return root() + "/desktop"; }
  std::string programs() const { return root() + "/data/applications"; }
  std::string settings_file() const { return app_data() + "/quellmar.launcher/settings.json"; }

  // Sets (or with nullopt unsets) a variable until the object goes.
  void set(const std::string& name, const std::optional<std::string>& value);
  // Puts `folder` in front of PATH.
  void prepend_path(const std::string& folder);
  // An executable shell script `name` in a folder of its own put first on
  // PATH, to replace a tool for one test.
  void replace_tool(const std::string& name, const std::string& script);

 private:
  TemporaryFolder root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Names of the files in `folder` (not recursive); empty when it is missing.
std::vector<std::string> list_folder(const std::string& folder);
bool file_exists(const std::string& path);

}  // namespace quellmar::test
