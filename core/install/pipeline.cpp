// The installation pipeline (see pipeline.hpp).
#include "install/pipeline.hpp"

#include "install/download.hpp"
#include "install/manifest.hpp"
#include "install/product.hpp"
#include "install/settings.hpp"
#include "install/setup_run.hpp"
#include "install/shortcut.hpp"
#include "install/signature.hpp"
#include "install/text.hpp"
#include "platform/platform.hpp"

namespace quellmar {
namespace {

void report_phase(const ReportProgress& report, InstallProgress::Phase phase) {
  report(InstallProgress{.phase = phase, .done_bytes = 0, .total_bytes = std::nullopt});
}

}  // namespace

std::expected<std::string, std::string> run_installation(const ReleaseConfig& config,
                                                         const Options& options,
                                                         const ReportProgress& report) {
  const std::string folder(trim_white_space(options.dir));
  if (!platform::is_absolute_path(folder)) {
    return std::unexpected(std::string("escolha uma pasta de instalação válida"));
  }

  auto release = fetch_latest_release(config);
  if (!release) return std::unexpected(release.error());
  const auto named = setup_file_path(release->version);
  if (!named) return std::unexpected(named.error());
  const std::string& setup_path = *named;

  // A failed download keeps its partial file; the next run truncates it.
  if (auto downloaded = download_setup(config, release->url, setup_path, report); !downloaded) {
    return std::unexpected(downloaded.error());
  }

  report_phase(report, InstallProgress::Phase::verifying);
  // The verifier deletes the file itself on every failure but a failed read.
  if (auto verified = verify_setup_signature(config.public_key, setup_path, release->signature);
      !verified) {
    return std::unexpected(verified.error());
  }

  report_phase(report, InstallProgress::Phase::installing);
  auto installed = run_setup(setup_path, folder);
  (void)platform::remove_file(setup_path);
  if (!installed) return std::unexpected(installed.error());

  report_phase(report, InstallProgress::Phase::finishing);
  const std::string launcher = platform::join_path(folder, product::launcher_executable);
  if (options.desktop_shortcut) {
    if (auto made = create_shortcut(false, launcher); !made) return std::unexpected(made.error());
  }
  if (options.start_menu_shortcut) {
    if (auto made = create_shortcut(true, launcher); !made) return std::unexpected(made.error());
  }
  write_launcher_settings(options.check_updates);
  return release->version;
}

}  // namespace quellmar
