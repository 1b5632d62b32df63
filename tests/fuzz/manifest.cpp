// Fuzz target: the release manifest reader, from the body the release server
// sends to LatestRelease or the message the user sees. The HTTPS client is
// replaced, at link time, by one that serves the fuzz input as the body in
// the real client's chunk size, so every check after the transfer runs as in
// the program. A release it accepts must point into the release server.
#include "release/manifest.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "release/http_client.hpp"

namespace {

const quellmar::release::ReleaseConfig config{"https://localhost:8443", "", ""};

// The body of the current input. libFuzzer calls the target on one thread,
// one input at a time.
thread_local std::string_view served_body;

}  // namespace

namespace quellmar::release {

std::expected<void, HttpFailure> http_get(const ReleaseConfig&, const std::string&,
                                          const BodyReceiver& receiver) {
  const auto refused = [](std::string description) {
    return std::unexpected(HttpFailure{HttpFailure::Stage::receiver, std::move(description)});
  };
  if (auto head = receiver.on_head(ResponseHead{200, std::to_string(served_body.size())}); !head) {
    return refused(head.error());
  }
  for (std::size_t at = 0; at < served_body.size(); at += http_chunk_size) {
    if (auto taken = receiver.on_chunk(served_body.substr(at, http_chunk_size)); !taken) {
      return refused(taken.error());
    }
  }
  return {};
}

}  // namespace quellmar::release

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  served_body = std::string_view(reinterpret_cast<const char*>(data), size);
  const auto release = quellmar::release::fetch_latest_release(config);
  served_body = {};
  if (!release) {
    if (release.error().empty()) std::abort();
    return 0;
  }
  if (!release->url.starts_with(config.base_url + "/")) std::abort();
  return 0;
}
