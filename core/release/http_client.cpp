// The HTTPS client over libcurl's easy interface. One easy handle per call;
// curl's callbacks feed the caller's BodyReceiver. The head of the final
// response is recognised in the header callback (the blank line after a
// block whose status is a success and which is not a redirect curl is about
// to follow), so the receiver can act on a success head before any body
// byte and never on a failure or redirect.
#include "release/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <mutex>

#include "app_config_data.hpp"
#include "build_config.hpp"
#include "platform/proxy.hpp"

namespace quellmar::release {
namespace {

constexpr long connect_timeout_seconds = 15;
constexpr long max_redirects = 5;

// curl_global_init is not thread-safe in every libcurl release and must run
// before the first handle; a once-flag is the only process-wide state here.
CURLcode init_curl_once() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The state one transfer shares with its callbacks.
struct Transfer {
  CURL* handle = nullptr;
  const BodyReceiver* receiver = nullptr;
  // Of the header block being read.
  std::optional<std::string> content_length;
  bool has_location = false;
  // Set once the receiver accepted the final head.
  bool begun = false;
  // The receiver's refusal, carried past curl's own "Failed writing" text.
  std::optional<std::string> receiver_error;

  bool begin() {
    begun = true;
    ResponseHead head;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &head.status);
    head.content_length = content_length;
    auto accepted = receiver->on_head(head);
    if (!accepted) receiver_error = std::move(accepted.error());
    return accepted.has_value();
  }

  bool end_of_head() {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    const bool informational = status < 200;
    const bool redirect = status >= 300 && status < 400 && has_location;
    const bool failure = status >= 400;  // curl fails the transfer itself
    if (informational || redirect || failure) return true;
    return begin();
  }

  bool header_line(std::string_view line) {
    if (begun) return true;  // trailers after a chunked body
    if (line.starts_with("HTTP/")) {
      content_length.reset();
      has_location = false;
      return true;
    }
    if (trim_blanks(line).empty()) return end_of_head();
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    const std::string_view name = line.substr(0, colon);
    if (equals_ignoring_case(name, "content-length") && !content_length) {
      content_length = std::string(trim_blanks(line.substr(colon + 1)));
    } else if (equals_ignoring_case(name, "location")) {
      has_location = true;
    }
    return true;
  }

  bool body(std::string_view data) {
    if (!begun && !begin()) return false;
    while (!data.empty()) {
      const std::string_view chunk = data.substr(0, http_chunk_size);
      if (auto written = receiver->on_chunk(chunk); !written) {
        receiver_error = std::move(written.error());
        return false;
      }
      data.remove_prefix(chunk.size());
    }
    return true;
  }
};

extern "C" std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  return transfer->header_line(std::string_view(data, size * count)) ? size * count : 0;
}

extern "C" std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  return transfer->body(std::string_view(data, size * count)) ? size * count : 0;
}

// Sets every option of one transfer. Each is checked: a libcurl too old for
// one of them must fail the request rather than quietly allow plain HTTP or
// another trust store.
CURLcode configure(CURL* curl, const std::string& url, const std::string& ca_pem,
                   const std::string& user_agent, const platform::ProxyRoute& route,
                   Transfer& transfer, char* error_text) {
  CURLcode setup = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (setup == CURLE_OK) setup = curl_easy_setopt(curl, option, value);
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_ERRORBUFFER, error_text);
  set(CURLOPT_NOSIGNAL, 1L);  // worker threads must not get SIGALRM
  set(CURLOPT_CONNECTTIMEOUT, connect_timeout_seconds);
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, max_redirects);
  set(CURLOPT_ACCEPT_ENCODING, "");
  set(CURLOPT_USERAGENT, user_agent.c_str());
  set(CURLOPT_FAILONERROR, 1L);
  set(CURLOPT_BUFFERSIZE, static_cast<long>(http_chunk_size));
  // A proxy's CONNECT answer is not the server's head.
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Left unset for the environment rule: libcurl then reads the proxy
  // variables itself. The empty text means no proxy at all. The route is
  // chosen for `url`; a redirect keeps it.
  if (route.kind == platform::ProxyRoute::Kind::direct) set(CURLOPT_PROXY, "");
  if (route.kind == platform::ProxyRoute::Kind::proxy) set(CURLOPT_PROXY, route.proxy.c_str());
  set(CURLOPT_HEADERFUNCTION, on_header);
  set(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_WRITEFUNCTION, on_body);
  set(CURLOPT_WRITEDATA, &transfer);
  if (!ca_pem.empty()) {
    // The given CA alone: no bundle file or folder besides it. The blob is
    // copied by libcurl. TLS back ends without CA folders refuse the CAPATH
    // option, so clearing is unchecked.
    curl_blob blob{const_cast<char*>(ca_pem.data()), ca_pem.size(), CURL_BLOB_COPY};
    set(CURLOPT_CAINFO_BLOB, &blob);
    (void)curl_easy_setopt(curl, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    (void)curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  return setup;
}

// Sorts the end of a performed transfer into success or a failure stage.
std::expected<void, HttpFailure> outcome(CURLcode result, Transfer& transfer,
                                         const char* error_text) {
  if (result == CURLE_OK) {
    // An empty body calls no write callback; the head still counts.
    if (transfer.begun || transfer.begin()) return {};
  }
  if (transfer.receiver_error) {
    return std::unexpected(
        HttpFailure{HttpFailure::Stage::receiver, std::move(*transfer.receiver_error)});
  }
  std::string description = error_text[0] != '\0' ? error_text : curl_easy_strerror(result);
  const auto stage = transfer.begun ? HttpFailure::Stage::body : HttpFailure::Stage::request;
  return std::unexpected(HttpFailure{stage, std::move(description)});
}

}  // namespace

std::expected<void, HttpFailure> http_get(const ReleaseConfig& config, const std::string& url,
                                          const BodyReceiver& receiver) {
  if (const CURLcode init = init_curl_once(); init != CURLE_OK) {
    return std::unexpected(HttpFailure{HttpFailure::Stage::request, curl_easy_strerror(init)});
  }
  EasyHandle handle(curl_easy_init());
  if (!handle) {
    return std::unexpected(
        HttpFailure{HttpFailure::Stage::request, curl_easy_strerror(CURLE_FAILED_INIT)});
  }
  Transfer transfer;
  transfer.handle = handle.get();
  transfer.receiver = &receiver;
  std::array<char, CURL_ERROR_SIZE> error_text{};
  const std::string user_agent =
      std::string(config_data::identity.package_name) + "/" + std::string(build::version);
  const platform::ProxyRoute route = platform::system_proxy_for(url);
  if (const CURLcode setup = configure(handle.get(), url, config.ca_pem, user_agent, route,
                                       transfer, error_text.data());
      setup != CURLE_OK) {
    return std::unexpected(HttpFailure{HttpFailure::Stage::request, curl_easy_strerror(setup)});
  }
  return outcome(curl_easy_perform(handle.get()), transfer, error_text.data());
}

std::optional<std::uint64_t> parse_content_length(std::string_view raw) {
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return std::nullopt;
  }
  if (raw.starts_with('+')) raw.remove_prefix(1);
  if (raw.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : raw) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace quellmar::release
