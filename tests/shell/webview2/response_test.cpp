// The page's response headers as WebView2 takes them.
#include "shell/webview2/response.hpp"

#include <gtest/gtest.h>

namespace quellmar::shell::webview2 {
namespace {

TEST(WebResponses, HeadersAreNameValueLinesInTheirOrder) {
  const PageResponse response{200,
                              "OK",
                              {{"Content-Type", "text/html; charset=utf-8"},
                               {"Content-Security-Policy", "default-src 'self'"},
                               {"X-Content-Type-Options", "nosniff"}},
                              {}};
  // A single newline separates the headers and none follows the last one. The status 200 and its
  // `OK` are not part of the text, and a semicolon inside a value passes through unchanged.
  EXPECT_EQ(header_text(response),
            "Content-Type: text/html; charset=utf-8\n"
            "Content-Security-Policy: default-src 'self'\n"
            "X-Content-Type-Options: nosniff");
}

}  // namespace
}  // namespace quellmar::shell::webview2
