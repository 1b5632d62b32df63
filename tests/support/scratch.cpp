// See scratch.hpp.
#include "scratch.hpp"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace quellmar::test {

// Gives the test helpers one way to abort with a message, to make a scratch folder and to run a
// shell command that must exit with 0.
void abort_support(std::string_view who, const std::string& what) {
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(who.size()), who.data(), what.c_str());
  std::abort();
}

std::string make_temporary_folder(const char* prefix) {
  // mkdtemp replaces the six X's in place, so this string ends up as the folder's real name.
  std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    abort_support("test support", "cannot make a temporary folder");
  }
  return pattern;
}

void run_quietly(const std::string& command) {
  if (std::system((command + " </dev/null >/dev/null 2>&1").c_str()) != 0) {
    abort_support("test support", "failed: " + command);
  }
}

}  // namespace quellmar::test
