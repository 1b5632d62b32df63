// The answers to requests of the page's scheme, on every backend: status,
// reason, headers and body.
#include "shell/page_response.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quellmar::shell {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Builds responses with page_response from a three-file set and compares status, reason, headers
// and body. The first two files are stored uncompressed, so the expected body is the stored text,
// while the third is marked as Brotli and cannot be decoded, which gives the 500. The security
// policy is passed in as a finished string and must appear on the HTML page but not on the script.
// The request's origin is an optional last argument that decides whether a cross-origin header is
// added.
class PageResponses : public ::testing::Test {
 protected:
  const std::string page = "<!doctype html><title>x</title>";
  const std::string script = "console.log('quellmar');";
  const std::vector<unsigned char> page_bytes{page.begin(), page.end()};
  const std::vector<unsigned char> script_bytes{script.begin(), script.end()};
  const std::vector<unsigned char> damaged = {1, 2, 3, 4};
  const Asset files[3] = {
      {"/index.html", "text/html; charset=utf-8", page_bytes, page.size(), false},
      {"/assets/index-abc.js", "text/javascript; charset=utf-8", script_bytes, script.size(),
       false},
      {"/assets/broken.css", "text/css; charset=utf-8", damaged, 100, true},
  };
  const AssetSet set{files, "'sha256-x'"};
  const std::string policy = "default-src 'self'; connect-src 'none'";
};

TEST_F(PageResponses, ThePageCarriesThePolicyAndOtherFilesOnlyTheirType) {
  const auto document = page_response(set, policy, "quellmar://localhost/index.html");
  EXPECT_EQ(document.status, 200);
  EXPECT_EQ(document.reason, "OK");
  // Compares the whole list, so an extra header or a different order fails too; with no origin
  // given, no Access-Control-Allow-Origin may appear.
  EXPECT_EQ(document.headers,
            (Headers{{"Content-Type", "text/html; charset=utf-8"},
                     {"Content-Security-Policy", "default-src 'self'; connect-src 'none'"},
                     {"X-Content-Type-Options", "nosniff"}}));
  EXPECT_EQ(document.body, page);

  const auto code = page_response(set, policy, "quellmar://localhost/assets/index-abc.js");
  EXPECT_EQ(code.status, 200);
  EXPECT_EQ(code.headers, (Headers{{"Content-Type", "text/javascript; charset=utf-8"},
                                   {"X-Content-Type-Options", "nosniff"}}));
  EXPECT_EQ(code.body, script);
}

TEST_F(PageResponses, AnythingElseIsNotFoundAndADamagedFileAServerError) {
  for (const char* uri : {"quellmar://localhost/missing.js", "https://localhost/index.html",
                          "quellmar://other/index.html", "about:blank"}) {
    const auto missing = page_response(set, policy, uri);
    EXPECT_EQ(missing.status, 404) << uri;
    EXPECT_EQ(missing.reason, "Not Found") << uri;
    // Still carries nosniff, and a plain type instead of one guessed from the name: missing.js
    // does not get a script type.
    EXPECT_EQ(missing.headers,
              (Headers{{"Content-Type", "text/plain"}, {"X-Content-Type-Options", "nosniff"}}))
        << uri;
    EXPECT_TRUE(missing.body.empty()) << uri;
  }
  const auto broken = page_response(set, policy, "quellmar://localhost/assets/broken.css");
  EXPECT_EQ(broken.status, 500);
  EXPECT_EQ(broken.reason, "Internal Server Error");
  EXPECT_TRUE(broken.body.empty());
}

// A request in CORS mode (the page's module script, a fetch) carries its
// origin; only the page's own may read the answer, whatever the answer is.
TEST_F(PageResponses, OnlyThePagesOwnOriginIsAllowedToReadAnAnswer) {
  // Collects values instead of taking the first, so an absent header gives an empty list and a
  // repeated one gives two entries; both differ from the one-element list expected for the page's
  // own origin.
  const auto allowed = [](const PageResponse& answer) {
    std::vector<std::string> values;
    for (const auto& [name, value] : answer.headers) {
      if (name == "Access-Control-Allow-Origin") values.push_back(value);
    }
    return values;
  };
  const std::vector<std::string> own{"quellmar://localhost"};
  struct Case {
    const char* uri;
    const char* origin;
    std::vector<std::string> allowed;
  };
  // The missing file shows that a 404 carries the header as well. The refused origins include
  // "null", which browsers send for opaque origins, a host that merely begins with localhost, and
  // the right origin with a trailing slash, so the comparison must be of the whole string.
  const Case cases[] = {
      {"quellmar://localhost/assets/index-abc.js", "quellmar://localhost", own},
      {"quellmar://localhost/missing.js", "quellmar://localhost", own},
      {"quellmar://localhost/assets/index-abc.js", "", {}},
      {"quellmar://localhost/assets/index-abc.js", "null", {}},
      {"quellmar://localhost/assets/index-abc.js", "https://example.com", {}},
      {"quellmar://localhost/assets/index-abc.js", "quellmar://localhost.example.com", {}},
      {"quellmar://localhost/assets/index-abc.js", "quellmar://localhost/", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allowed(page_response(set, policy, c.uri, c.origin)), c.allowed)
        << c.uri << " from \"" << c.origin << "\"";
  }
}

}  // namespace
}  // namespace quellmar::shell
