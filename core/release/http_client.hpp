// The one HTTPS client of the engine, over libcurl: a GET whose body is
// streamed to a caller's receiver in chunks of at most 256 KiB. Each call
// builds and frees its own curl handle; the only process-wide step is
// libcurl's global initialisation, done once.
//
// Depends on libcurl, on ReleaseConfig for the trusted CA and on the platform
// layer for the user's proxy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "release/release_config.hpp"

namespace quellmar::release {

// The largest piece of body handed to a receiver at once.
inline constexpr std::size_t http_chunk_size = 262'144;

// What is known of the final response once its head has arrived.
struct ResponseHead {
  long status = 0;
  // The raw value of the first `content-length` header, surrounding blanks
  // removed; nullopt when the response had none.
  std::optional<std::string> content_length;
};

// Where the body goes. `on_head` is called exactly once, after the final
// response's head arrived with a success status and before any body byte
// (also for an empty body); `on_chunk` then gets the body in order, each
// piece 1..http_chunk_size bytes. An error from either ends the transfer and
// is passed out unchanged as a `receiver` failure.
struct BodyReceiver {
  std::function<std::expected<void, std::string>(const ResponseHead&)> on_head;
  std::function<std::expected<void, std::string>(std::string_view)> on_chunk;
};

struct HttpFailure {
  enum class Stage {
    request,   // before a success head: resolve, connect, TLS, status 400-599
    body,      // reading the body after a success head
    receiver,  // the receiver refused: its own text
  };
  Stage stage = Stage::request;
  // libcurl's description, or the receiver's text.
  std::string description;
};

// GETs `url` over HTTPS only (redirects too, at most 5), with a 15 s connect
// time-out and no other (a proxy's connection included), the proxy that
// platform::system_proxy_for gives for `url`, decoded compressed bodies
// and the User-Agent "<package name>/<version>" (the package name of
// config/identity.json). When config.ca_pem is non-empty its certificates
// alone validate the server, else the system store. Sends no other header of its own.
std::expected<void, HttpFailure> http_get(const ReleaseConfig& config, const std::string& url,
                                          const BodyReceiver& receiver);

// The announced size from a raw `content-length` value: an optional "+" and
// one or more decimal digits fitting in 64 bits, all bytes visible ASCII or
// tab; nullopt for anything else.
std::optional<std::uint64_t> parse_content_length(std::string_view raw);

}  // namespace quellmar::release
