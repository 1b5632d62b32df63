// The installed-launcher probe against Wine's own reg.exe: values written
// with the registry API, read back through `reg query` by the engine.
#include <gtest/gtest.h>
#include <windows.h>

#include "build_config.hpp"
#include "install/registry.hpp"

namespace quellmar::install {
namespace {

const wchar_t* const uninstall_key = build::uninstall_subkey.data();

void set_value(const wchar_t* name, DWORD type, const std::wstring& data) {
  // REG_MULTI_SZ data carries its own inner NULs; one more ends every kind.
  const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, uninstall_key, name, type, data.c_str(), bytes),
            ERROR_SUCCESS);
}

class RegistryProbe : public ::testing::Test {
 protected:
  void SetUp() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, uninstall_key); }
  void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, uninstall_key); }
};

TEST_F(RegistryProbe, ReadsStringValuesWithoutColumnsOrQuotes) {
  using namespace std::string_literals;
  const struct {
    DWORD type;
    std::wstring data;
    std::optional<std::string> read;
  } cases[] = {
      {REG_SZ, L"1.4.0", "1.4.0"},
      {REG_SZ, L"\"C:\\Meus Jogos\\Quellmar\"", "C:\\Meus Jogos\\Quellmar"},
      {REG_SZ, L"\" C:\\Jogos \"", " C:\\Jogos "},
      {REG_SZ, L"   ", std::nullopt},
      {REG_SZ, L"\"\"", std::nullopt},
      {REG_EXPAND_SZ, L"%LOCALAPPDATA%\\Quellmar", std::nullopt},
      {REG_MULTI_SZ, L"C:\\Jogos\0outro"s, std::nullopt},
  };
  for (const auto& c : cases) {
    set_value(L"InstallLocation", c.type, c.data);
    const auto read = read_uninstall_value("InstallLocation");
    EXPECT_EQ(read, c.read) << "type " << c.type;
  }
}

TEST_F(RegistryProbe, TakesRegOutputAsUtf8WithoutCodePageConversion) {
  // reg prints in the console's OEM code page (437 here, as on many
  // Windows systems), so an accented letter arrives as a byte that is not
  // UTF-8 and becomes U+FFFD; the rest of the folder is intact.
  set_value(L"InstallLocation", REG_SZ, L"C:\\Usu\x00E1rios\\Quellmar");
  EXPECT_EQ(read_uninstall_value("InstallLocation"), "C:\\Usu\xEF\xBF\xBDrios\\Quellmar");
}

TEST_F(RegistryProbe, GivesNothingForAMissingValueOrKey) {
  EXPECT_EQ(read_uninstall_value("DisplayVersion"), std::nullopt);
  set_value(L"DisplayVersion", REG_SZ, L"1.4.0");
  EXPECT_EQ(read_uninstall_value("InstallLocation"), std::nullopt);
  EXPECT_EQ(read_uninstall_value("DisplayVersion"), "1.4.0");
}

}  // namespace
}  // namespace quellmar::install
