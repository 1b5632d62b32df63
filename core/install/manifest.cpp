// Fetching and checking the release manifest. The checks run in a fixed
// order so that a manifest with several faults always gets the same
// message. Members of the wrong JSON type count as missing.
#include "install/manifest.hpp"

#include <nlohmann/json.hpp>

#include "install/http_client.hpp"
#include "install/text.hpp"

namespace quellmar {
namespace {

constexpr std::string_view request_prefix = "não foi possível consultar a versão mais recente: ";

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
          return std::unexpected("a resposta do servidor excede o limite de " +
                                 std::to_string(manifest_size_limit) + " bytes");
        }
        body.append(chunk);
        return {};
      }};
  auto fetched = http_get(config, url, receiver);
  if (!fetched) {
    if (fetched.error().stage == HttpFailure::Stage::request) {
      return std::unexpected(std::string(request_prefix) + fetched.error().description);
    }
    return std::unexpected(std::move(fetched.error().description));
  }
  return body;
}

}  // namespace

std::expected<LatestRelease, std::string> fetch_latest_release(const ReleaseConfig& config) {
  auto body = fetch_body(config, config.base_url + "/launcher/latest.json");
  if (!body) return std::unexpected(body.error());
  if (auto valid = check_utf8(*body); !valid) return std::unexpected(valid.error());

  nlohmann::json manifest;
  try {
    manifest = nlohmann::json::parse(*body);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }

  const nlohmann::json* windows = member(member(&manifest, "platforms"), "windows-x86_64");
  const std::string* version = string_member(&manifest, "version");
  if (version == nullptr)
    return std::unexpected(std::string("versão ausente na resposta do servidor"));
  const std::string* url = string_member(windows, "url");
  if (url == nullptr) return std::unexpected(std::string("link de download ausente"));
  const std::string* signature = string_member(windows, "signature");
  if (signature == nullptr) return std::unexpected(std::string("assinatura ausente"));
  if (!url->starts_with(config.base_url + "/")) {
    return std::unexpected(std::string("o link de download aponta para fora do servidor esperado"));
  }
  return LatestRelease{*version, *url, *signature};
}

}  // namespace quellmar
