// The setup program's proof: reads the downloaded file and checks it against
// the release signature with the release public key, deleting the file when
// the check fails so an unproven program is never run. Depends on the
// Base64/minisign helpers and the platform layer's files.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace quellmar::release {

// The file at `path`, held open as it was read (platform::HeldFile), when
// it is signed by `public_key` (the Base64 of a minisign .pub file) per
// `signature` (the Base64 of a minisign .minisig file): whoever runs it runs
// what was proven. Otherwise: the system error text when the file cannot be
// opened or read (the file stays); the decoder's or parser's description
// for a bad key or signature text; messages::signature_mismatch when the
// verification fails. On every failure but the read the file has been
// deleted.
std::expected<platform::HeldFile, std::string> verify_setup_signature(std::string_view public_key,
                                                                      const std::string& path,
                                                                      std::string_view signature);

}  // namespace quellmar::release
