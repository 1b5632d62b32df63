// Every text of the release client that can reach the user, in one place.
//
// One rule for prefixes: a step that calls the HTTPS client words its failure
// with `describe`, which puts the step's prefix for the stage that failed
// before the client's description ("" passes the description on alone). The
// texts of lower layers (libcurl, the system, the JSON reader) are never
// changed, only prefixed.
#pragma once

#include <string>
#include <string_view>

#include "release/http_client.hpp"

namespace quellmar::release::messages {

// The prefix a step puts before the client's description, per stage.
struct FailureWording {
  std::string_view request;
  std::string_view body;
  std::string_view receiver;
};

// The manifest: only a failed request is prefixed; a body that cannot be read
// or that the size cap refuses passes its description on alone.
inline constexpr FailureWording manifest_failure{
    .request = "não foi possível consultar a versão mais recente: ", .body = "", .receiver = ""};
// The download: request and body failures are prefixed; a setup file that
// cannot be created or written passes the system's text on alone.
inline constexpr FailureWording download_failure{
    .request = "falha no download: ", .body = "falha no download: ", .receiver = ""};

inline std::string describe(const HttpFailure& failure, const FailureWording& wording) {
  std::string_view prefix = wording.request;
  if (failure.stage == HttpFailure::Stage::body) prefix = wording.body;
  if (failure.stage == HttpFailure::Stage::receiver) prefix = wording.receiver;
  return std::string(prefix) + failure.description;
}

// The user's temporary folder cannot be told: before the platform's text.
inline constexpr std::string_view temp_folder_missing =
    "não foi possível encontrar a pasta temporária: ";

// A manifest that lacks what an installation needs.
inline constexpr std::string_view version_missing = "versão ausente na resposta do servidor";
inline constexpr std::string_view url_missing = "link de download ausente";
inline constexpr std::string_view signature_missing = "assinatura ausente";
inline constexpr std::string_view url_off_server =
    "o link de download aponta para fora do servidor esperado";
inline std::string manifest_too_large(std::size_t limit) {
  return "a resposta do servidor excede o limite de " + std::to_string(limit) + " bytes";
}

// The setup program's proof.
inline constexpr std::string_view signature_mismatch =
    "a assinatura do instalador baixado não confere";
inline constexpr std::string_view minisign_invalid_encoding = "Invalid encoding in minisign data";
inline constexpr std::string_view minisign_unsupported_algorithm =
    "This signature algorithm is not supported by this implementation";

}  // namespace quellmar::release::messages
