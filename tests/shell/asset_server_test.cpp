// Serving the page's scheme from an asset set, and the set the build
// embedded into the program.
#include "shell/asset_server.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <vector>

#include "app/embedded_assets.hpp"
#include "shell/content_policy.hpp"

namespace quellmar::shell {
namespace {

// Tests serve_asset on a small set compressed here with Brotli, then on the set built into the
// program, with a check of policy_header in between. The fixture's assets pair compressed bytes
// with a recorded size, and a wrong size or undecodable data makes an entry fail on purpose. The
// embedded set is served through the same function, so its sizes and script hash are tested on the
// decompressed bytes the page would receive.
std::vector<unsigned char> brotli(std::string_view text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // Goes in as the room available and comes back as the bytes written, which the resize below
  // trims the vector to.
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

class AssetServer : public ::testing::Test {
 protected:
  const std::string page = "<!doctype html><title>x</title>";
  const std::string script = "console.log('quellmar');";
  // Members are initialised in the order they are declared, so the compressed data has to stand
  // above files, and files above set.
  const std::vector<unsigned char> page_data = brotli(page);
  const std::vector<unsigned char> script_data = brotli(script);
  const std::vector<unsigned char> damaged = {1, 2, 3, 4};
  // The last two decode fine, to one byte fewer and one byte more than
  // their recorded size.
  const Asset files[5] = {
      {"/index.html", "text/html; charset=utf-8", page_data, page.size(), true},
      {"/assets/index-abc.js", "text/javascript; charset=utf-8", script_data, script.size(), true},
      {"/assets/broken.css", "text/css", damaged, 100, true},
      {"/assets/short.js", "text/javascript", script_data, script.size() + 1, true},
      {"/assets/long.js", "text/javascript", script_data, script.size() - 1, true},
  };
  const AssetSet set{files, "'sha256-x'"};
};

TEST_F(AssetServer, FilesAreServedDecompressedWithTheirContentType) {
  const auto served = serve_asset(set, "quellmar://localhost/assets/index-abc.js");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->body, script);
  EXPECT_EQ(served->content_type, "text/javascript; charset=utf-8");
}

TEST_F(AssetServer, TheRootQueryAndFragmentNameThePageItself) {
  for (const char* uri : {"quellmar://localhost/", "quellmar://localhost/index.html?v=1",
                          "quellmar://localhost/index.html#top"}) {
    const auto served = serve_asset(set, uri);
    ASSERT_TRUE(served) << uri;
    EXPECT_EQ(served->body, page) << uri;
  }
}

TEST_F(AssetServer, AnythingOutsideTheSetIsNotFound) {
  // Paths are matched as written: dot segments, a doubled slash and different case are not
  // normalised into a known name. A bare origin without its slash is not found either, unlike the
  // root "/".
  for (const char* uri :
       {"quellmar://localhost/missing.js", "quellmar://localhost/assets/../index.html",
        "quellmar://localhost/ASSETS/index-abc.js", "quellmar://other/index.html",
        "https://localhost/index.html", "quellmar://localhost", "quellmar://localhost.x/index.html",
        "quellmar://localhost//index.html"}) {
    const auto served = serve_asset(set, uri);
    ASSERT_FALSE(served) << uri;
    EXPECT_EQ(served.error(), 404) << uri;
  }
}

TEST_F(AssetServer, AFileThatDoesNotDecompressToItsSizeIsAServerError) {
  // The script has 24 bytes, while short.js records 25 and long.js 23, so decoding alone succeeds
  // for both and the size comparison has to refuse them.
  for (const char* uri :
       {"quellmar://localhost/assets/broken.css", "quellmar://localhost/assets/short.js",
        "quellmar://localhost/assets/long.js"}) {
    const auto served = serve_asset(set, uri);
    // Records the failure and moves on to the next URI, since error() must not be called on a
    // result that holds a value.
    if (served) {
      ADD_FAILURE() << uri << " served " << served->body.size() << " bytes";
      continue;
    }
    EXPECT_EQ(served.error(), 500) << uri;
  }
}

TEST(ContentPolicy, DirectivesAreWrittenInOrderSeparatedBySemicolons) {
  const ContentPolicy policy{{{"default-src", {"'self'"}},
                              {"img-src", {"'self'", "data:"}},
                              {"connect-src", {"quellmar://localhost"}}}};
  EXPECT_EQ(policy_header(policy),
            "default-src 'self'; img-src 'self' data:; connect-src quellmar://localhost");
}

// The set embedded at build time: every file decompresses to its recorded
// size, is keyed by an absolute path, and the recorded hash source is the
// SHA-256 of the script the page loads.
TEST(EmbeddedAssets, TheBuiltSetServesEveryFileAndRecordsThePageScriptsHash) {
  // Returns 1 when the library was already initialised, which is as good as 0; just -1 is a
  // failure.
  ASSERT_GE(sodium_init(), 0);
  const AssetSet set = app::embedded_page_assets();
  ASSERT_FALSE(set.files.empty());
  bool script_matches = false;
  for (const Asset& asset : set.files) {
    ASSERT_TRUE(asset.path.starts_with('/')) << asset.path;
    EXPECT_TRUE(asset.brotli) << asset.path;
    const auto served = serve_asset(set, "quellmar://localhost" + std::string(asset.path));
    ASSERT_TRUE(served) << asset.path;
    EXPECT_EQ(served->body.size(), asset.size) << asset.path;
    if (asset.path.ends_with(".js")) {
      unsigned char digest[crypto_hash_sha256_BYTES];
      crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(served->body.data()),
                         served->body.size());
      char
          text[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
      sodium_bin2base64(text, sizeof text, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
      // Accumulates over the scripts, as the set may hold several and one match is enough. The
      // source keeps its single quotes, as in 'sha256-...', with the 32-byte digest as 44 Base64
      // characters.
      script_matches |= set.script_hash_source == "'sha256-" + std::string(text) + "'";
    }
  }
  EXPECT_TRUE(script_matches) << set.script_hash_source;
  const auto index = std::ranges::find(set.files, std::string_view("/index.html"), &Asset::path);
  ASSERT_NE(index, set.files.end());
  EXPECT_EQ(index->content_type, "text/html; charset=utf-8");
}

}  // namespace
}  // namespace quellmar::shell
