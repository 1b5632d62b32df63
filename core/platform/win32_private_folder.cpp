// The user's private folder on Windows: in the known folder LocalAppData,
// which lies in the user's profile and only the user (and the system) may
// change. Not the temporary folder: TMP and TEMP differ from one terminal
// to the next, and the install lock must be one for all of the user's runs.
#include <windows.h>
// After windows.h, which they build on.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/private_folder.hpp"
#include "platform/system.hpp"
#include "text/utf16.hpp"
#include "text/windows_paths.hpp"

namespace quellmar::platform {

std::expected<std::string, std::string> private_base_directory() {
#if QUELLMAR_TEST_SEAMS
  if (auto base = environment_variable("QUELLMAR_TEST_PRIVATE_BASE")) return *base;
#endif
  // KF_FLAG_DONT_VERIFY: the folder is made below, with the private one.
  PWSTR found = nullptr;
  const HRESULT result =
      ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &found);
  std::wstring wide;
  if (SUCCEEDED(result) && found != nullptr) wide = found;
  ::CoTaskMemFree(found);
  if (FAILED(result)) return std::unexpected(system_error_text(static_cast<int>(result & 0xFFFF)));
  std::string folder = text::to_utf8(wide);
  if (!text::windows::is_absolute_path(folder)) {
    return std::unexpected(std::string(no_private_base));
  }
  return folder;
}

std::expected<std::string, std::string> private_directory(std::string_view name) {
  auto base = private_base_directory();
  if (!base) return std::unexpected(std::move(base.error()));
  std::string folder = join_path(*base, name);
  if (auto made = create_directories(folder); !made) return std::unexpected(made.error());
  return folder;
}

}  // namespace quellmar::platform
