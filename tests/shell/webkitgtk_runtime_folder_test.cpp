// Where copies of the installer meet: the session's runtime folder only when
// no other user can reach into it, otherwise a private folder under the
// cache folder, and never a folder another user could have prepared.
#include "shell/webkitgtk_runtime_folder.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quellmar::shell {
namespace {

namespace fs = std::filesystem;

// A scratch tree and the three variables the folder is chosen from, put
// back as they were afterwards.
class RuntimeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quellmar-runtime-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char* name : variables_) {
      const char* value = std::getenv(name);
      saved_.emplace_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        ::setenv(variables_[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(variables_[i]);
      }
    }
    fs::remove_all(root_);
  }

  fs::path folder(const char* name, mode_t mode) {
    const fs::path path = root_ / name;
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
    return path;
  }

  fs::path root_;
  static constexpr const char* variables_[] = {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"};
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(RuntimeFolder, TheRuntimeFolderIsUsedOnlyWhenItIsThisUsersAlone) {
  const fs::path home = folder("home", 0755);
  const fs::path fallback = home / ".cache" / "quellmar-installer";
  const fs::path private_runtime = folder("private", 0700);
  const fs::path group_readable = folder("group", 0750);
  const fs::path open_to_all = folder("open", 01777);
  const fs::path link = root_ / "link";
  fs::create_directory_symlink(private_runtime, link);
  struct Case {
    std::optional<std::string> runtime;
    fs::path expected;
  };
  std::vector<Case> cases = {
      {private_runtime.string(), private_runtime},
      {std::nullopt, fallback},
      {"", fallback},
      {"relative/run", fallback},
      {group_readable.string(), fallback},
      {open_to_all.string(), fallback},
      {link.string(), fallback},  // whoever owns the link could swap it
      {(root_ / "missing").string(), fallback},
  };
  // Only root can give a folder away to show that another user's is refused.
  const fs::path foreign = folder("foreign", 0700);
  if (::chown(foreign.c_str(), 65534, 65534) == 0) cases.push_back({foreign.string(), fallback});
  ::setenv("HOME", home.c_str(), 1);
  for (const auto& c : cases) {
    if (c.runtime) {
      ::setenv("XDG_RUNTIME_DIR", c.runtime->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    const auto chosen = private_runtime_folder();
    ASSERT_TRUE(chosen.has_value()) << c.runtime.value_or("(unset)") << ": " << chosen.error();
    EXPECT_EQ(*chosen, c.expected) << c.runtime.value_or("(unset)");
  }
  struct stat info {};
  ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(RuntimeFolder, TheCacheFolderComesFromXdgCacheHomeBeforeHome) {
  ::setenv("HOME", folder("home", 0755).c_str(), 1);
  const fs::path cache = folder("cache", 0755);
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  EXPECT_EQ(private_runtime_folder().value_or(fs::path()), cache / "quellmar-installer");
}

TEST_F(RuntimeFolder, AFallbackFolderOpenToOthersOrMissingAHomeIsRefused) {
  EXPECT_EQ(private_runtime_folder().error(), "neither XDG_RUNTIME_DIR nor HOME is set");

  const fs::path home = folder("home", 0755);
  ::setenv("HOME", home.c_str(), 1);
  const fs::path prepared = home / ".cache" / "quellmar-installer";
  fs::create_directories(prepared);
  ::chmod(prepared.c_str(), 0777);
  EXPECT_EQ(private_runtime_folder().error(), prepared.string() + " is open to other users");

  fs::remove(prepared);
  fs::create_directory_symlink(folder("elsewhere", 0700), prepared);
  EXPECT_EQ(private_runtime_folder().error(), prepared.string() + " is not a folder");
}

}  // namespace
}  // namespace quellmar::shell
