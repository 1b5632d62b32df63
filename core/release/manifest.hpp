// The release manifest client: asks the release server for
// "launcher/latest.json" and takes the newest version, the setup program's
// address and its signature from it. Depends on the HTTPS client, the UTF-8
// check and nlohmann::json.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "release/release_config.hpp"

namespace quellmar::release {

// The newest release as the manifest gives it, each text copied unchanged.
struct LatestRelease {
  std::string version;
  std::string url;
  std::string signature;
};

// The largest manifest body read, in bytes (10 MiB).
inline constexpr std::size_t manifest_size_limit = 10'485'760;

// Fetches and checks the manifest under config.base_url. Returns the release
// or the message the user sees: messages::manifest_failure's request prefix
// + the client's description for a failed request, the client's
// or the UTF-8 check's or the JSON reader's description alone for a body that
// cannot be read or parsed, or one of the fixed texts for a manifest that
// lacks what is needed. Blocks for the whole exchange; keeps nothing.
std::expected<LatestRelease, std::string> fetch_latest_release(const ReleaseConfig& config);

}  // namespace quellmar::release
