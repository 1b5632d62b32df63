// The POSIX path rules of the platform layer.
#include <gtest/gtest.h>

#include "platform/paths.hpp"

namespace quellmar::platform {
namespace {

TEST(PosixPaths, OnlyALeadingSlashMakesAPathAbsolute) {
  EXPECT_TRUE(is_absolute_path("/home/x"));
  EXPECT_TRUE(is_absolute_path("/"));
  EXPECT_FALSE(is_absolute_path(""));
  EXPECT_FALSE(is_absolute_path("home/x"));
  EXPECT_FALSE(is_absolute_path("C:\\Jogos"));
  EXPECT_EQ(join_path("/a", "b"), "/a/b");
  EXPECT_EQ(join_path("/a/", "b"), "/a/b");
  EXPECT_EQ(join_path("", "b"), "b");
}

}  // namespace
}  // namespace quellmar::platform
