// Files and folders of the Win32 platform layer: what is at a path, folder
// creation, whole-file reads and writes, the OutputFile's sharing, and the
// clean-up of new files' stale temporaries.
#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/paths.hpp"
#include "platform/system.hpp"
#include "text/utf16.hpp"
#include "windows_test_support.hpp"

namespace quellmar::platform {
namespace {

// Runs the platform file functions against real folders, with one ScratchFolder per test as the
// root of what it makes. Tests build their tree with write_file and create_directories and judge
// the outcome mostly through file_kind and read_file, so a fault in one of those shows in other
// functions' tests too. Expected failures are mostly compared with system_error_text of a Windows
// error code rather than with fixed wording.
TEST(FileKind, TellsFilesFoldersAndAbsence) {
  test::ScratchFolder scratch;
  ASSERT_TRUE(write_file(scratch.file("quellmar-launcher.exe"), "MZ"));
  ASSERT_TRUE(create_directories(scratch.file("pasta")));
  const struct {
    std::string path;
    FileKind kind;
  } cases[] = {
      {scratch.file("quellmar-launcher.exe"), FileKind::regular},
      {scratch.file("pasta"), FileKind::directory},
      {scratch.path(), FileKind::directory},
      {scratch.file("missing.exe"), FileKind::missing},
      {scratch.file("missing\\deeper\\x.exe"), FileKind::missing},
  };
  for (const auto& c : cases) {
    const auto kind = file_kind(c.path);
    ASSERT_TRUE(kind) << c.path << ": " << kind.error();
    EXPECT_EQ(*kind, c.kind) << c.path;
  }
}

// Creation is repeatable: an existing folder counts as success, also with a trailing backslash,
// and forward slashes separate folders just as backslashes do.
TEST(CreateDirectories, MakesEveryMissingParentAndAcceptsAnExistingFolder) {
  test::ScratchFolder scratch;
  const std::string deep = scratch.file("Meus Jogos\\Quellmar\\dados");
  ASSERT_TRUE(create_directories(deep));
  EXPECT_EQ(file_kind(deep), FileKind::directory);
  EXPECT_TRUE(create_directories(deep));
  EXPECT_TRUE(create_directories(scratch.file("Meus Jogos\\")));
  EXPECT_TRUE(create_directories(scratch.path() + "/com/barras"));
  EXPECT_EQ(file_kind(scratch.file("com\\barras")), FileKind::directory);
}

// The file stands first as the last part of the path, then as a parent in it. Only the marker
// before the error code is looked for, so the two cases may differ in their code.
TEST(CreateDirectories, FailsWithTheSystemTextWhereAFileStands) {
  test::ScratchFolder scratch;
  ASSERT_TRUE(write_file(scratch.file("arquivo"), "x"));
  for (const std::string& path : {scratch.file("arquivo"), scratch.file("arquivo\\sub")}) {
    const auto made = create_directories(path);
    ASSERT_FALSE(made) << path;
    EXPECT_NE(made.error().find(" (os error "), std::string::npos) << made.error();
  }
}

TEST(Files, WriteReadAndRemoveWholeFiles) {
  test::ScratchFolder scratch;
  const std::string path = scratch.file("configuração.json");
  // Since 7 is odd, i * 7 cut to a byte runs through all 256 values, so the content holds nulls,
  // line ends and 0x1A; text-mode translation or a stop at a null would change what is read back.
  std::string bytes(300000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(write_file(path, bytes));
  EXPECT_EQ(read_file(path), bytes);
  // Two bytes over 300000: a write that did not truncate would leave the old tail behind.
  ASSERT_TRUE(write_file(path, "{}"));
  EXPECT_EQ(read_file(path), "{}");
  ASSERT_TRUE(remove_file(path));
  EXPECT_EQ(file_kind(path), FileKind::missing);
  // A missing last part gives ERROR_FILE_NOT_FOUND; a missing parent folder, as in the write
  // below, gives ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(read_file(path), std::unexpected(system_error_text(ERROR_FILE_NOT_FOUND)));
  EXPECT_EQ(remove_file(path), std::unexpected(system_error_text(ERROR_FILE_NOT_FOUND)));
  EXPECT_EQ(write_file(scratch.file("no\\such\\folder.txt"), "x"),
            std::unexpected(system_error_text(ERROR_PATH_NOT_FOUND)));
}

TEST(OutputFile, TruncatesAndLetsOthersReadWriteAndDeleteMeanwhile) {
  test::ScratchFolder scratch;
  const std::string path = scratch.file("quellmar-setup-1.4.0.exe");
  ASSERT_TRUE(write_file(path, "an older, longer download"));
  auto file = OutputFile::create(path);
  ASSERT_TRUE(file) << file.error();
  ASSERT_TRUE(file->write_all("new"));

  // A scanner opening the file while it is written must not be locked out.
  const HANDLE reader = ::CreateFileW(text::to_wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) ::CloseHandle(reader);
  ASSERT_TRUE(file->close());
  EXPECT_TRUE(file->close());  // closing twice is harmless
  EXPECT_EQ(read_file(path), "new");

  // Still open when the file is deleted: without FILE_SHARE_DELETE on this handle, DeleteFileW
  // would fail with a sharing violation.
  auto again = OutputFile::create(path);
  ASSERT_TRUE(again);
  EXPECT_TRUE(::DeleteFileW(text::to_wide(path).c_str()));
}

TEST(OutputFile, ReportsAFolderThatCannotHoldIt) {
  test::ScratchFolder scratch;
  ASSERT_TRUE(create_directories(scratch.file("pasta")));
  const auto file = OutputFile::create(scratch.file("pasta"));
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), system_error_text(ERROR_ACCESS_DENIED));
}

TEST(NewFileTemporaries, OnlyTheStaleCopiesGoFromAFolderWithAnAccentedName) {
  test::ScratchFolder scratch;
  const std::string folder = scratch.file("configurações");
  ASSERT_TRUE(create_directories(folder));
  // Beside the file itself, each name misses the pattern in one way: a g among the sixteen hex
  // digits, no digits at all, or another file's name before a well-formed ending.
  const std::string kept[] = {"settings.json", "settings.json.0123456789abcdeg.tmp",
                              "settings.json.bak", "ção.json.0123456789abcdef.tmp"};
  for (const std::string& name : kept) ASSERT_TRUE(write_file(join_path(folder, name), "{"));
  const std::string stale = join_path(folder, "settings.json.0123456789abcdef.tmp");
  ASSERT_TRUE(write_file(stale, "{"));

  remove_stale_new_file_temporaries(folder, "settings.json");
  EXPECT_EQ(file_kind(stale), FileKind::missing);
  for (const std::string& name : kept) {
    EXPECT_EQ(file_kind(join_path(folder, name)), FileKind::regular) << name;
  }
  // A missing folder is passed over; the test only needs the call to return.
  remove_stale_new_file_temporaries(scratch.file("missing"), "settings.json");
}

}  // namespace
}  // namespace quellmar::platform
