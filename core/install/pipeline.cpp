// The installation pipeline (see pipeline.hpp).
#include "install/pipeline.hpp"

#include "build_config.hpp"
#include "install/messages.hpp"
#include "install/settings.hpp"
#include "install/setup_run.hpp"
#include "install/shortcut.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/private_folder.hpp"
#include "release/download.hpp"
#include "release/manifest.hpp"
#include "release/messages.hpp"
#include "release/signature.hpp"
#include "text/white_space.hpp"

namespace quellmar::install {
namespace {

void report_phase(const ReportProgress& report, InstallProgress::Phase phase) {
  report(InstallProgress{.phase = phase, .done_bytes = 0, .total_bytes = std::nullopt});
}

// In the user's private folder.
constexpr std::string_view install_lock_name = "quellmar-install.lock";

}  // namespace

std::expected<std::string, std::string> run_installation(const release::ReleaseConfig& config,
                                                         const Options& options,
                                                         const ReportProgress& report) {
  const std::string folder(text::trim_white_space(options.dir));
  // No folder's name holds a NUL; a program given one would see only the
  // part before it.
  if (!platform::is_absolute_path(folder) || folder.find('\0') != std::string::npos) {
    return std::unexpected(std::string(messages::invalid_folder));
  }

  auto release = release::fetch_latest_release(config);
  if (!release) return std::unexpected(release.error());

  // One installation at a time for this user, across processes: two runs of
  // one version would share the setup file, and one could run what the other
  // wrote after it was verified. Held to the end of the run. The folder is
  // the user's private one, which no variable of any terminal moves: one
  // lock for all of the user's runs, and the setup file beside it.
  const auto private_folder = platform::private_directory(platform::private_folder_name);
  if (!private_folder) {
    return std::unexpected(std::string(release::messages::temp_folder_missing) +
                           private_folder.error());
  }
  auto lock =
      platform::FileLock::try_acquire(platform::join_path(*private_folder, install_lock_name));
  if (!lock) return std::unexpected(lock.error());
  if (!*lock) return std::unexpected(std::string(messages::install_running));
  const std::string setup_path =
      platform::join_path(*private_folder, release::setup_file_name(release->version));

  // A failed download keeps its partial file; the next run replaces it.
  const release::ReportDownload report_download = [&report](const release::DownloadProgress& done) {
    report(InstallProgress{.phase = InstallProgress::Phase::downloading,
                           .done_bytes = done.done_bytes,
                           .total_bytes = done.total_bytes});
  };
  if (auto downloaded = release::download_setup(config, release->url, setup_path, report_download);
      !downloaded) {
    return std::unexpected(downloaded.error());
  }

  report_phase(report, InstallProgress::Phase::verifying);
  std::expected<void, std::string> installed;
  {
    // The verifier deletes the file itself on every failure but a failed
    // read. What it proved stays held until the setup program has ended:
    // that very file is what runs (see platform::HeldFile).
    const auto verified =
        release::verify_setup_signature(config.public_key, setup_path, release->signature);
    if (!verified) return std::unexpected(verified.error());
    report_phase(report, InstallProgress::Phase::installing);
    installed = run_setup(*verified, setup_path, folder);
  }
  (void)platform::remove_file(setup_path);
  if (!installed) return std::unexpected(installed.error());

  report_phase(report, InstallProgress::Phase::finishing);
  const std::string launcher = platform::join_path(folder, build::launcher_executable);
  if (options.desktop_shortcut) {
    if (auto made = create_shortcut(ShortcutPlace::desktop, launcher); !made)
      return std::unexpected(made.error());
  }
  if (options.start_menu_shortcut) {
    if (auto made = create_shortcut(ShortcutPlace::start_menu, launcher); !made)
      return std::unexpected(made.error());
  }
  write_launcher_settings(options.check_updates);
  return release->version;
}

}  // namespace quellmar::install
