// The records that cross between the page and the engine: the user's four
// choices, the answer of the context query and the progress reports of an
// installation. Plain values; their JSON form lives in the command layer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "page_contract.hpp"

namespace quellmar::install {

// The four choices of the wizard, handed to run_installation unchanged.
struct Options {
  std::string dir;
  bool desktop_shortcut = true;
  bool start_menu_shortcut = true;
  bool check_updates = true;
};

// The launcher already installed for this user, as its uninstall entry says.
struct InstalledLauncher {
  std::string version;
  std::string location;
};

// What the page needs to fill the wizard. Absent values are nullopt.
struct InstallContext {
  std::string default_dir;
  std::optional<InstalledLauncher> installed;
  std::optional<std::string> latest_version;
};

// One progress report. The byte counts belong to `downloading` only.
struct InstallProgress {
  // The phases, named in the page contract, which the page shows.
  using Phase = contract::Phase;

  Phase phase = Phase::downloading;
  std::uint64_t done_bytes = 0;
  std::optional<std::uint64_t> total_bytes;
};

// Called synchronously on the pipeline's thread for every report; it must not
// throw and must return quickly.
using ReportProgress = std::function<void(const InstallProgress&)>;

}  // namespace quellmar::install
