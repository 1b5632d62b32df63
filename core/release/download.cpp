// The setup download: the file is created only once the server answered
// with success, then every chunk is written before it is reported, so the
// last report before a failure shows what is really on disk.
#include "release/download.hpp"

#include <optional>

#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/private_folder.hpp"
#include "release/http_client.hpp"
#include "release/messages.hpp"

namespace quellmar::release {
namespace {

bool forbidden_in_file_name(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
}

}  // namespace

std::string setup_file_name(std::string_view version) {
  std::string name = "quellmar-setup-";
  for (const char c : version) name += forbidden_in_file_name(c) ? '_' : c;
  name += ".exe";
  return name;
}

std::expected<std::string, std::string> setup_file_path(std::string_view version) {
  const auto folder = platform::private_directory(platform::private_folder_name);
  if (!folder) return std::unexpected(std::string(messages::temp_folder_missing) + folder.error());
  return platform::join_path(*folder, setup_file_name(version));
}

std::expected<void, std::string> download_setup(const ReleaseConfig& config, std::string_view url,
                                                const std::string& path,
                                                const ReportDownload& report_progress) {
  // Zero bytes of an unknown total: the page switches to the download at once.
  DownloadProgress progress;
  report_progress(progress);

  std::optional<platform::OutputFile> file;
  BodyReceiver receiver{
      .on_head = [&](const ResponseHead& head) -> std::expected<void, std::string> {
        if (head.content_length) progress.total_bytes = parse_content_length(*head.content_length);
        auto created = platform::OutputFile::create(path);
        if (!created) return std::unexpected(std::move(created.error()));
        file.emplace(std::move(*created));
        return {};
      },
      .on_chunk = [&](std::string_view chunk) -> std::expected<void, std::string> {
        if (auto written = file->write_all(chunk); !written) return written;
        progress.done_bytes += chunk.size();
        report_progress(progress);
        return {};
      }};

  // On failure the file, if any, is closed by its owner; its content stays.
  auto fetched = http_get(config, std::string(url), receiver);
  if (!fetched)
    return std::unexpected(messages::describe(fetched.error(), messages::download_failure));
  // A success went through on_head, which made the file.
  return file->close();  // NOLINT(bugprone-unchecked-optional-access)
}

}  // namespace quellmar::release
