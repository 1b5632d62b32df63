// The installation pipeline behind the install command: folder check,
// manifest, download, signature, silent setup, shortcuts, settings. Each
// stage lives in its own file; this one fixes their order, the progress
// reports between them and the fate of the temporary setup file.
#pragma once

#include <expected>
#include <string>

#include "install/records.hpp"
#include "release/release_config.hpp"

namespace quellmar::install {

// Runs one installation on the calling thread and blocks until it ends.
// Returns the installed release's version, or the message of the first
// failing step. `report` is called on this thread, in phase order; a run that
// ends at the folder check or the manifest reports nothing. One run at a time
// per user, across processes: a run that finds another one under way fails
// with messages::install_running before it downloads anything.
std::expected<std::string, std::string> run_installation(const release::ReleaseConfig& config,
                                                         const Options& options,
                                                         const ReportProgress& report);

}  // namespace quellmar::install
