// The setup download: names the setup file in the temporary folder and
// streams the setup program into it, reporting progress after every chunk.
// Depends on the HTTPS client and the platform layer's files.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "release/release_config.hpp"

namespace quellmar::release {

// Bytes of the setup program written so far, and the size the server
// announced (nullopt when none was announced or it was unusable).
struct DownloadProgress {
  std::uint64_t done_bytes = 0;
  std::optional<std::uint64_t> total_bytes;
};

// Called on the downloading thread after every chunk written.
using ReportDownload = std::function<void(const DownloadProgress&)>;

// "quellmar-setup-" + version + ".exe", every character Windows forbids in
// a file name (\ / : * ? " < > | and U+0000..U+001F) an underscore.
std::string setup_file_name(std::string_view version);

// setup_file_name(version) in the user's private folder, where the install
// lock lies too and no other user can put or change a file
// (platform::private_directory, made when missing). Fails with
// messages::temp_folder_missing + the platform's description when the
// folder cannot be told (never a bare file name, which a start would look
// for on the search path).
std::expected<std::string, std::string> setup_file_path(std::string_view version);

// Downloads `url` into `path`. Reports 0 of an unknown total before any
// network activity, then once per chunk after its bytes were written (done =
// bytes written, total = the announced content-length or null). Returns
// nothing once the whole body is written and the file closed; otherwise
// messages::download_failure's prefix + the client's description (request
// or body read failed), or the system error text alone (file cannot be created or
// written). The file is created only after a success head, and kept with
// what was written when the body or a write fails. It is always a new file:
// an existing one of that name is removed first, never written into, so a
// setup program that still runs from it (or a process that holds it) keeps
// its bytes; on Windows, where a running or held file cannot be removed,
// the download fails with the system's error text instead
// (platform::OutputFile).
std::expected<void, std::string> download_setup(const ReleaseConfig& config, std::string_view url,
                                                const std::string& path,
                                                const ReportDownload& report_progress);

}  // namespace quellmar::release
