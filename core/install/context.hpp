// The context query behind get_context: the suggested folder, the launcher
// already installed and the newest release's version. Uses the registry probe
// and the manifest client; never fails.
#pragma once

#include <string>

#include "install/records.hpp"
#include "release/release_config.hpp"

namespace quellmar::install {

// LOCALAPPDATA joined with "Quellmar" by the platform's path rules; the bare
// relative name "Quellmar" when LOCALAPPDATA is unset. Bytes that are not
// UTF-8 come back as U+FFFD.
std::string default_install_dir();

// Blocks for up to two `reg` runs and one HTTPS request. Every problem becomes
// an absent member: `installed` needs both DisplayVersion and InstallLocation
// (InstallLocation is not read without DisplayVersion), and `latest_version`
// is nullopt whenever the manifest cannot be fetched or used.
InstallContext query_install_context(const release::ReleaseConfig& config);

}  // namespace quellmar::install
