// The installer executable as Windows loads it: a GUI-subsystem program with
// a 1 MiB main-thread stack that imports system DLLs only (no
// WebView2Loader.dll, no MinGW runtime), carrying the version resource, the
// icon group 32512 and the manifest with per-monitor DPI awareness and no
// elevation.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "text/utf16.hpp"
#include "windows_test_support.hpp"

namespace {

const std::string installer = quellmar::test::windows_path(QUELLMAR_INSTALLER_PATH);

// The image's headers and sections, read from the file.
class PeImage {
 public:
  explicit PeImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const auto* dos = at<IMAGE_DOS_HEADER>(0);
    if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) return;
    nt_ = at<IMAGE_NT_HEADERS64>(static_cast<std::size_t>(dos->e_lfanew));
    if (nt_ != nullptr && (nt_->Signature != IMAGE_NT_SIGNATURE ||
                           nt_->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)) {
      nt_ = nullptr;
    }
  }

  // Null unless the file is a 64-bit PE image.
  const IMAGE_NT_HEADERS64* nt() const { return nt_; }

  // The names of the DLLs in the import directory, lower case.
  std::vector<std::string> imported_dlls() const {
    std::vector<std::string> names;
    const auto& directory = nt_->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto offset = file_offset(directory.VirtualAddress);
    if (!offset) return names;
    for (const IMAGE_IMPORT_DESCRIPTOR* entry = at<IMAGE_IMPORT_DESCRIPTOR>(*offset);
         entry != nullptr && entry->Name != 0;
         *offset += sizeof(IMAGE_IMPORT_DESCRIPTOR), entry = at<IMAGE_IMPORT_DESCRIPTOR>(*offset)) {
      const auto name = file_offset(entry->Name);
      if (!name || *name >= bytes_.size()) break;
      std::string text(bytes_.data() + *name,
                       ::strnlen(bytes_.data() + *name, bytes_.size() - *name));
      std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
      names.push_back(text);
    }
    return names;
  }

  DWORD delay_import_size() const {
    return nt_->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].Size;
  }

 private:
  template <class T>
  const T* at(std::size_t offset) const {
    if (offset + sizeof(T) > bytes_.size()) return nullptr;
    return reinterpret_cast<const T*>(bytes_.data() + offset);
  }

  // Where in the file the section holding `rva` keeps it.
  std::optional<std::size_t> file_offset(DWORD rva) const {
    const auto* section = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
        reinterpret_cast<const char*>(&nt_->OptionalHeader) + nt_->FileHeader.SizeOfOptionalHeader);
    for (WORD i = 0; i < nt_->FileHeader.NumberOfSections; ++i, ++section) {
      const DWORD size = std::max(section->Misc.VirtualSize, section->SizeOfRawData);
      if (rva >= section->VirtualAddress && rva < section->VirtualAddress + size) {
        return rva - section->VirtualAddress + section->PointerToRawData;
      }
    }
    return std::nullopt;
  }

  std::vector<char> bytes_;
  const IMAGE_NT_HEADERS64* nt_ = nullptr;
};

TEST(InstallerImage, IsAGuiProgramImportingOnlySystemDlls) {
  const PeImage image(installer);
  ASSERT_NE(image.nt(), nullptr) << installer;
  EXPECT_EQ(image.nt()->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  // No console window opens.
  EXPECT_EQ(image.nt()->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
  // The main thread's stack is Windows' usual 1 MiB, not the linker's 2 MiB.
  EXPECT_EQ(image.nt()->OptionalHeader.SizeOfStackReserve, 1048576u);

  // DLLs every Windows 10 and 11 has in System32. Anything else (the MinGW
  // runtime, WebView2Loader.dll, a library meant to be linked statically)
  // would have to ship beside the program.
  const std::set<std::string> system_dlls = {
      "advapi32.dll", "bcrypt.dll",   "comctl32.dll", "crypt32.dll", "dwmapi.dll",   "gdi32.dll",
      "kernel32.dll", "msvcrt.dll",   "normaliz.dll", "ole32.dll",   "oleaut32.dll", "secur32.dll",
      "shcore.dll",   "shell32.dll",  "shlwapi.dll",  "user32.dll",  "version.dll",  "wldap32.dll",
      "ws2_32.dll",   "iphlpapi.dll", "winhttp.dll",
  };
  const auto imports = image.imported_dlls();
  ASSERT_FALSE(imports.empty());
  for (const auto& dll : imports) {
    EXPECT_TRUE(system_dlls.contains(dll)) << dll << " is not a system DLL";
  }
  EXPECT_EQ(image.delay_import_size(), 0u);
  EXPECT_TRUE(std::ranges::find(imports, "webview2loader.dll") == imports.end());
}

// The program's resources, read from the file as data.
class InstallerResources : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = ::LoadLibraryExW(quellmar::text::to_wide(installer).c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << installer;
  }
  void TearDown() override {
    if (module_ != nullptr) ::FreeLibrary(module_);
  }
  std::string resource(LPCWSTR name, LPCWSTR type) const {
    const HRSRC found = ::FindResourceW(module_, name, type);
    if (found == nullptr) return {};
    const auto* data = static_cast<const char*>(::LockResource(::LoadResource(module_, found)));
    return data == nullptr ? std::string() : std::string(data, ::SizeofResource(module_, found));
  }

  HMODULE module_ = nullptr;
};

TEST_F(InstallerResources, CarryTheVersionTheIconGroupAndTheManifest) {
  const std::string version = resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // RT_VERSION
  ASSERT_FALSE(version.empty());
  // The string table's values are UTF-16 inside the resource.
  const std::wstring wide(reinterpret_cast<const wchar_t*>(version.data()),
                          version.size() / sizeof(wchar_t));
  EXPECT_NE(wide.find(L"Instalador Quellmar"), std::wstring::npos);

  const std::string icons =
      resource(MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_GE(icons.size(), 6u);
  WORD count = 0;
  std::memcpy(&count, icons.data() + 4, sizeof count);
  EXPECT_EQ(count, 6);

  const std::string manifest = resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_FALSE(manifest.empty());
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos);
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  EXPECT_NE(manifest.find(">PerMonitorV2</dpiAwareness>"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find(">true/pm</dpiAware>"), std::string::npos) << manifest;
}

}  // namespace
