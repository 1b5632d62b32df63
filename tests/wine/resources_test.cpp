// The executable resources, read back from a program that links them the
// way the installer does: version resource, icon group 32512 and manifest.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "build_config.hpp"

namespace {

// Path of the running test program itself, so the version test reads the resources linked into
// this executable.
std::wstring own_path() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// Copies one resource out of the running executable. A resource that is missing gives the same
// empty string as one without data, so callers check the size before reading.
std::string resource_bytes(LPCWSTR name, LPCWSTR type) {
  const HRSRC found = ::FindResourceW(nullptr, name, type);
  if (found == nullptr) return {};
  const HGLOBAL loaded = ::LoadResource(nullptr, found);
  const auto* data = static_cast<const char*>(::LockResource(loaded));
  // The length is passed explicitly because icon data contains zero bytes, at which a plain C
  // string would end.
  return data == nullptr ? std::string() : std::string(data, ::SizeofResource(nullptr, found));
}

TEST(VersionResource, CarriesTheInstallersIdentity) {
  const std::wstring path = own_path();
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::string info(size, '\0');
  ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

  // VerQueryValueW hands back pointers into `info`, not copies, so the buffer has to outlive every
  // pointer read below.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // The high word is the major number and the low word the minor, so 0x00010000 is 1.0; with the
  // LS half at zero the whole version is 1.0.0.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));

  // Widened one character at a time, which is right for ASCII text such as digits and dots. The
  // table below keeps pointers into this string.
  const std::wstring version(quellmar::build::version.begin(), quellmar::build::version.end());
  const struct {
    const wchar_t* name;
    const wchar_t* value;
  } strings[] = {
      {L"CompanyName", L"installer"},
      // What Explorer and Task Manager show: the product name.
      {L"FileDescription", L"Instalador Quellmar"},
      {L"FileVersion", version.c_str()},
      {L"ProductName", L"Instalador Quellmar"},
      {L"ProductVersion", version.c_str()},
  };
  for (const auto& s : strings) {
    wchar_t* value = nullptr;
    // The block name is the language and code page in hex: 0000 is language neutral and 04b0 is
    // 1200, Unicode. It has to agree with the Translation pair checked below.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\000004b0\\") + s.name;
    ASSERT_TRUE(
        ::VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length));
    EXPECT_STREQ(value, s.value);
  }
  WORD* translation = nullptr;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
  // Four bytes are exactly one language and code page pair, which makes the two reads that follow
  // valid.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0000);
  EXPECT_EQ(translation[1], 0x04b0);
}

TEST(IconGroup, Holds32BitPngImagesInSixSizes) {
  const std::string group =
      resource_bytes(MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_GE(group.size(), 6u);
  WORD header[3];
  std::memcpy(header, group.data(), sizeof header);
  EXPECT_EQ(header[1], 1);  // icons, not cursors
  ASSERT_EQ(header[2], 6);
  // A 6-byte header and six 14-byte entries make 90 bytes, with nothing left over.
  ASSERT_EQ(group.size(), 6u + 6u * 14u);

  const int sizes[] = {16, 24, 32, 48, 64, 256};
  for (int i = 0; i < 6; ++i) {
    const char* entry = group.data() + 6 + i * 14;
    // The width is stored in one byte, so 256 does not fit and is written as 0; the comparison
    // below turns it back.
    const int width = static_cast<unsigned char>(entry[0]);
    WORD bits = 0, id = 0;
    DWORD bytes = 0;
    // Copied with memcpy because the entries are not aligned: the first starts at offset 6, which
    // puts its DWORD size at 14.
    std::memcpy(&bits, entry + 6, 2);
    std::memcpy(&bytes, entry + 8, 4);
    std::memcpy(&id, entry + 12, 2);
    EXPECT_EQ(width == 0 ? 256 : width, sizes[i]);
    EXPECT_EQ(bits, 32);

    const std::string image = resource_bytes(MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));  // RT_ICON
    ASSERT_EQ(image.size(), bytes) << "icon " << id;
    ASSERT_GE(image.size(), 24u);
    EXPECT_EQ(image.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // The width follows the 8-byte signature, the 4-byte chunk length and the 4-byte chunk name.
    // It is big-endian: 256 is stored as 00 00 01 00.
    const auto* ihdr = reinterpret_cast<const unsigned char*>(image.data() + 16);
    const int png_width = (ihdr[0] << 24) | (ihdr[1] << 16) | (ihdr[2] << 8) | ihdr[3];
    EXPECT_EQ(png_width, sizes[i]);
    // Colour type 6: RGBA, eight bits a channel, so 32 bits a pixel.
    EXPECT_EQ(image[24], 8);
    EXPECT_EQ(image[25], 6);
  }
  // The system picks the image for its icon size from the group.
  EXPECT_NE(::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512)), nullptr);
}

TEST(Manifest, DependsOnCommonControlsSixAndAsksForNoElevation) {
  const std::string manifest =
      resource_bytes(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_FALSE(manifest.empty());
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("processorArchitecture=\"*\""), std::string::npos);
  EXPECT_NE(manifest.find("language=\"*\""), std::string::npos);
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  EXPECT_EQ(manifest.find("requireAdministrator"), std::string::npos);
  // Equal first and last positions mean that the tag does not occur twice.
  EXPECT_EQ(manifest.find("<dependency>"), manifest.rfind("<dependency>"));
}

}  // namespace
