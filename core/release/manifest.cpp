// Fetching and checking the release manifest. The checks run in a fixed
// order so that a manifest with several faults always gets the same
// message. Members of the wrong JSON type count as missing.
#include "release/manifest.hpp"

#include <nlohmann/json.hpp>

#include "release/http_client.hpp"
#include "release/messages.hpp"
#include "text/json_input.hpp"
#include "text/utf8.hpp"

namespace quellmar::release {
namespace {

// The member `name` of `value` when `value` is an object holding it.
const nlohmann::json* member(const nlohmann::json* value, const char* name) {
  if (value == nullptr || !value->is_object()) return nullptr;
  const auto found = value->find(name);
  return found == value->end() ? nullptr : &*found;
}

const std::string* string_member(const nlohmann::json* value, const char* name) {
  const nlohmann::json* found = member(value, name);
  return found != nullptr && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// Reads the body whole, refusing to hold more than the limit.
std::expected<std::string, std::string> fetch_body(const ReleaseConfig& config,
                                                   const std::string& url) {
  std::string body;
  BodyReceiver receiver{
      .on_head = [](const ResponseHead&) -> std::expected<void, std::string> { return {}; },
      .on_chunk = [&body](std::string_view chunk) -> std::expected<void, std::string> {
        if (chunk.size() > manifest_size_limit - body.size()) {
          return std::unexpected(messages::manifest_too_large(manifest_size_limit));
        }
        body.append(chunk);
        return {};
      }};
  auto fetched = http_get(config, url, receiver);
  if (!fetched)
    return std::unexpected(messages::describe(fetched.error(), messages::manifest_failure));
  return body;
}

}  // namespace

std::expected<LatestRelease, std::string> fetch_latest_release(const ReleaseConfig& config) {
  auto body = fetch_body(config, config.base_url + "/launcher/latest.json");
  if (!body) return std::unexpected(body.error());
  if (auto valid = text::check_utf8(*body); !valid) return std::unexpected(valid.error());

  auto parsed = text::parse_outside_json(*body);
  if (!parsed) return std::unexpected(parsed.error());
  const nlohmann::json& manifest = *parsed;

  const nlohmann::json* windows = member(member(&manifest, "platforms"), "windows-x86_64");
  const std::string* version = string_member(&manifest, "version");
  if (version == nullptr) return std::unexpected(std::string(messages::version_missing));
  const std::string* url = string_member(windows, "url");
  if (url == nullptr) return std::unexpected(std::string(messages::url_missing));
  const std::string* signature = string_member(windows, "signature");
  if (signature == nullptr) return std::unexpected(std::string(messages::signature_missing));
  if (!url->starts_with(config.base_url + "/")) {
    return std::unexpected(std::string(messages::url_off_server));
  }
  return LatestRelease{*version, *url, *signature};
}

}  // namespace quellmar::release
