// Answers requests of the page's URI scheme from the embedded asset set:
// finds the file by its absolute path, decompresses it and names its content
// type. Pure apart from Brotli; the backend turns the result into its own
// response object and adds the policy header.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace quellmar::shell {

struct ServedAsset {
  std::string content_type;
  std::string body;
};

// The asset that `uri` names. Only "quellmar://localhost/<path>" is served;
// query and fragment are ignored and "/" means "/index.html". Returns the
// HTTP status to answer with instead: 404 for any other URI or a path not in
// the set, 500 when the stored bytes do not decompress to their recorded
// size.
std::expected<ServedAsset, int> serve_asset(const AssetSet& assets, std::string_view uri);

// The asset's bytes as served (decompressed when stored compressed), or a
// description when the stored bytes are damaged.
std::expected<std::string, std::string> asset_bytes(const Asset& asset);

}  // namespace quellmar::shell
