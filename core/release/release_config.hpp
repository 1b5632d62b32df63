// Where releases come from and how they are proven. The program binds the
// values compiled into it; tests pass their own server, key and CA.
#pragma once

#include <string>

namespace quellmar::release {

struct ReleaseConfig {
  // "https://" with a server name and an optional port, no trailing slash.
  std::string base_url;
  // 152 characters of Base64: the text of a minisign public-key file.
  std::string public_key;
  // PEM certificates that alone validate the release server; empty means the
  // system trust store.
  std::string ca_pem;
};

}  // namespace quellmar::release
