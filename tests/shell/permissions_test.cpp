// Admission of page calls and navigations: the origin and window check, and
// the grant list.
#include "shell/permissions.hpp"

#include <gtest/gtest.h>

namespace quellmar::shell {
namespace {

// Checks who may call into the shell and what they may call, against this one shared record of a
// window, an origin and two grants. admit_caller judges window and origin, is_page_uri judges
// navigations by the address alone, and page_caller combines the caller with the grant list in an
// object that is asked per operation.
const Permissions permissions{"main", "quellmar://localhost", {"window.minimize", "dialog.open"}};

TEST(Permissions, CallsAndNavigationsAreAdmittedOnlyForTheProgramsOwnOriginAndWindow) {
  struct Case {
    const char* window;
    const char* uri;
    bool admitted;
  };
  // A bare prefix match would let localhost.evil and localhost:80 through, so the origin has to
  // end where the text ends or at a slash.
  const Case cases[] = {
      {"main", "quellmar://localhost/index.html", true},
      {"main", "quellmar://localhost/index.html?x#y", true},
      {"main", "quellmar://localhost", true},
      {"main", "quellmar://localhost.evil/index.html", false},
      {"main", "quellmar://localhost:80/index.html", false},
      {"main", "https://localhost/index.html", false},
      {"main", "about:blank", false},
      {"main", "", false},
      {"other", "quellmar://localhost/index.html", false},
  };
  for (const auto& c : cases) {
    // get_context is not in the grant list and is still admitted: this call looks at the caller,
    // not at the grants.
    const auto result = admit_caller(permissions, c.window, c.uri, "get_context");
    EXPECT_EQ(result.has_value(), c.admitted) << c.window << " " << c.uri;
    // The window goes to the same documents, whichever window asks.
    if (c.window == std::string_view("main")) {
      EXPECT_EQ(is_page_uri(c.uri), c.admitted) << c.uri;
    }
  }
  // The refusal names the origin without the path, so /x is dropped.
  EXPECT_EQ(admit_caller(permissions, "main", "https://evil.example/x", "install").error(),
            "not allowed from https://evil.example: install");
}

TEST(Permissions, ThePageHoldsOnlyTheGrantsOfTheList) {
  const auto caller = page_caller(permissions, "main", "quellmar://localhost/index.html");
  EXPECT_TRUE(caller.admit("window.minimize"));
  EXPECT_TRUE(caller.granted("window.minimize"));
  EXPECT_TRUE(caller.granted("dialog.open"));
  // Known to the shell but not granted to this page, or no operation at all.
  for (const char* name : {"window.close", "window.set_size", "Window.minimize", "install", ""}) {
    // Names are compared exactly: the capital in Window.minimize is enough to lose the grant.
    EXPECT_FALSE(caller.granted(name)) << name;
  }
}

TEST(Permissions, APageOfAnotherOriginOrWindowIsRefusedWhatItCalls) {
  const auto stranger = page_caller(permissions, "main", "https://evil.example/x");
  EXPECT_EQ(stranger.admit("install").error(), "not allowed from https://evil.example: install");
  const auto other_window = page_caller(permissions, "other", "quellmar://localhost/index.html");
  EXPECT_EQ(other_window.admit("window.minimize").error(),
            "not allowed from quellmar://localhost: window.minimize");
}

}  // namespace
}  // namespace quellmar::shell
