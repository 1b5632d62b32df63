// See asset_server.hpp. Depends on libbrotlidec.
#include "shell/asset_server.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "shell/messages.hpp"

namespace quellmar::shell {

// Maps a page URI to an asset's content type and plain bytes: serve_asset looks the path up by
// exact match, then asset_bytes copies or decompresses the entry anew for each request.
std::expected<std::string, std::string> asset_bytes(const Asset& asset) {
  if (!asset.brotli) return std::string(asset.data.begin(), asset.data.end());
  std::string body(asset.size, '\0');
  // Passed in as the room in `body` and comes back as the count of bytes written, so a short
  // result shows below.
  std::size_t decoded = body.size();
  const auto result = BrotliDecoderDecompress(asset.data.size(), asset.data.data(), &decoded,
                                              reinterpret_cast<std::uint8_t*>(body.data()));
  // A size that differs from the recorded one means the set was built wrong.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != body.size()) {
    return std::unexpected(messages::damaged_asset(asset.path));
  }
  return body;
}

std::expected<ServedAsset, int> serve_asset(const AssetSet& assets, std::string_view uri) {
  const std::string prefix = std::string(page_origin) + "/";
  if (!uri.starts_with(prefix)) return std::unexpected(404);
  std::string_view path = uri.substr(prefix.size() - 1);
  path = path.substr(0, path.find_first_of("?#"));
  if (path == "/") path = "/index.html";

  const auto found = std::ranges::find(assets.files, path, &Asset::path);
  if (found == assets.files.end()) return std::unexpected(404);
  auto body = asset_bytes(*found);
  if (!body) return std::unexpected(500);
  return ServedAsset{std::string(found->content_type), std::move(*body)};
}

}  // namespace quellmar::shell
