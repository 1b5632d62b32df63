// The POSIX platform layer's files, system error texts and temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>

#include "platform/files.hpp"
#include "platform/private_folder.hpp"
#include "platform/system.hpp"
#include "support/minisign_tool.hpp"

namespace quellmar::platform {
namespace {

TEST(SystemErrorText, IsTheDescriptionAndTheCode) {
  // The expected texts are the C library's English descriptions with the number appended, so this
  // relies on Linux error numbers and an untranslated locale.
  EXPECT_EQ(system_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(system_error_text(13), "Permission denied (os error 13)");
  EXPECT_EQ(system_error_text(28), "No space left on device (os error 28)");
}

TEST(TemporaryFolder, ComesFromTmpdirElseTmp) {
  ASSERT_EQ(::setenv("TMPDIR", "/somewhere/else", 1), 0);
  EXPECT_EQ(temp_directory(), "/somewhere/else");
  EXPECT_EQ(environment_variable("TMPDIR"), "/somewhere/else");
  // An empty TMPDIR counts like an absent one, and both lead to /tmp. Only environment_variable
  // tells them apart: it gives nullopt once the variable is unset.
  ASSERT_EQ(::setenv("TMPDIR", "", 1), 0);
  EXPECT_EQ(temp_directory(), "/tmp");
  ASSERT_EQ(::unsetenv("TMPDIR"), 0);
  EXPECT_EQ(temp_directory(), "/tmp");
  EXPECT_EQ(environment_variable("TMPDIR"), std::nullopt);
}

TEST(TemporaryFolder, IsNeverRelativeToTheCurrentFolder) {
  for (const char* relative : {"tmp", "./tmp", "../tmp"}) {
    ASSERT_EQ(::setenv("TMPDIR", relative, 1), 0);
    // A relative value is an error and does not fall back to /tmp. The message repeats the value
    // as it was set, so "./tmp" is reported as "./tmp" and not in a resolved form.
    EXPECT_EQ(temp_directory(), std::unexpected("the temporary folder is not an absolute path: " +
                                                std::string(relative)));
  }
  // The environment belongs to the whole test process, so the last relative value must not stay
  // behind for tests that ask for the temporary folder later.
  ASSERT_EQ(::unsetenv("TMPDIR"), 0);
}

// Restores the variables that choose the private folder when it goes.
class SavedVariables {
 public:
  SavedVariables() {
    // Values are stored in the order of names, so saved_[i] belongs to names[i]. A variable that
    // was not set is kept as nullopt, which differs from an empty string.
    for (const char* name : names) saved_.push_back(environment_variable(name));
  }
  ~SavedVariables() {
    for (std::size_t i = 0; i < std::size(names); ++i) {
      // A variable that was unset before must be unset again. Setting it to an empty string
      // instead would leave later tests with a different environment from the one they started
      // with.
      if (saved_[i]) {
        ::setenv(names[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(names[i]);
      }
    }
  }
  SavedVariables(const SavedVariables&) = delete;
  SavedVariables& operator=(const SavedVariables&) = delete;

 private:
  // A test that changes a further variable under this guard must add it here, or its change
  // outlives the test.
  static constexpr const char* names[] = {"HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR",
                                          "QUELLMAR_TEST_PRIVATE_BASE"};
  std::vector<std::optional<std::string>> saved_;
};

// Makes the folder with the mode and owner given, whatever the umask.
void folder_of(const std::string& path, mode_t mode, uid_t owner = ::geteuid()) {
  // The umask may take bits away from mkdir's mode, so chmod sets the exact one afterwards,
  // including the sticky bit in 01777. A failed ASSERT returns from this helper alone; the calling
  // test goes on.
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
}

TEST(PrivateFolder, LiesInTheHomeOfTheUserDatabaseWhateverTheEnvironmentSays) {
  // Two terminals of one user may set anything: the lock must be one.
  const SavedVariables saved;
  // getpwuid looks the user up by effective uid and does not consult HOME. Its result lies in
  // storage that a later lookup may overwrite, which is why pw_dir is copied into a string right
  // away.
  struct passwd* entry = ::getpwuid(::geteuid());
  if (entry == nullptr) GTEST_SKIP() << "this user has no entry in the user database";
  const std::string expected = std::string(entry->pw_dir) + "/.cache";
  const test::TemporaryFolder root;
  // This folder has the owner and mode 0700 that a real runtime folder would have, so the
  // XDG_RUNTIME_DIR case offers a perfectly acceptable candidate that must still be passed over.
  folder_of(root.path() + "/run", 0700);
  const struct {
    const char* what;
    std::function<void()> prepare;
  } cases[] = {
      {"nothing set", [] {}},
      {"another HOME", [&] { ::setenv("HOME", (root.path() + "/home").c_str(), 1); }},
      {"no HOME", [] { ::unsetenv("HOME"); }},
      {"an XDG_CACHE_HOME", [&] { ::setenv("XDG_CACHE_HOME", root.path().c_str(), 1); }},
      {"an own XDG_RUNTIME_DIR",
       [&] { ::setenv("XDG_RUNTIME_DIR", (root.path() + "/run").c_str(), 1); }},
      {"a TMPDIR", [&] { ::setenv("TMPDIR", root.path().c_str(), 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with these variables cleared, so a value set by one case cannot decide the
    // result of the next. The test base goes too, since it would replace the folder under test.
    for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
      ::unsetenv(name);
    }
    ::unsetenv("QUELLMAR_TEST_PRIVATE_BASE");
    c.prepare();
    EXPECT_EQ(private_base_directory(), expected);
  }
}

TEST(PrivateFolder, IsMadeForTheUserAloneMissingParentsIncluded) {
  const SavedVariables saved;
  const test::TemporaryFolder root;
  ::setenv("QUELLMAR_TEST_PRIVATE_BASE", (root.path() + "/home/.cache").c_str(), 1);
  const std::string expected = root.path() + "/home/.cache/quellmar";
  EXPECT_EQ(private_directory("quellmar"), expected);
  // The walk climbs from quellmar through .cache to home and stops at the root, which the test
  // made itself. All three folders were missing before the call, so their modes come from
  // private_directory.
  for (std::string path = expected; path != root.path();
       path = std::filesystem::path(path).parent_path().string()) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << path;
    // The check is for exactly 0700, so a parent made with a wider default such as 0755 fails just
    // like the last folder would.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << path;
  }
}

TEST(PrivateFolder, IsRefusedWhenItIsNotTheUsersAlone) {
  const SavedVariables saved;
  // Each case prepares an existing cache folder in its own way and names the error it must lead
  // to. Cases with needs_root give files away, which takes root, and are passed over for other
  // users.
  const struct {
    const char* what;
    bool needs_root;
    std::function<void(const std::string& cache)> prepare;
    std::string expected;  // "@" stands for the folder
  } cases[] = {
      {"writable by others", false,
       [](const std::string& cache) {
         ::mkdir((cache + "/quellmar").c_str(), 0700);
         ::chmod((cache + "/quellmar").c_str(), 0777);
       },
       "the folder is not this user's alone: @"},
      {"writable by the group", false,
       [](const std::string& cache) {
         ::mkdir((cache + "/quellmar").c_str(), 0700);
         ::chmod((cache + "/quellmar").c_str(), 0770);
       },
       "the folder is not this user's alone: @"},
      {"a link to a folder", false,
       [](const std::string& cache) {
         ::mkdir((cache + "/real").c_str(), 0700);
         // The link leads to a folder that would itself be accepted, with mode 0700 and the user
         // as owner. The refusal therefore comes from the last component being a link, even though
         // links further up the way can be accepted.
         std::filesystem::create_directory_symlink(cache + "/real", cache + "/quellmar");
       },
       "the folder is not this user's alone: @"},
      {"another user's", true,
       [](const std::string& cache) {
         ::mkdir((cache + "/quellmar").c_str(), 0700);
         (void)::chown((cache + "/quellmar").c_str(), 65534, 65534);
       },
       "the folder is not this user's alone: @"},
      {"a file", false,
       [](const std::string& cache) { test::write_whole_file(cache + "/quellmar", ""); },
       "the folder is not this user's alone: @"},
      {"below a file", false,
       [](const std::string& cache) {
         ::rmdir(cache.c_str());
         // The cache folder itself becomes a file, so the failure comes from the system while
         // going below it, and its text is passed on instead of the ownership message.
         test::write_whole_file(cache, "");
       },
       "Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && ::geteuid() != 0) continue;
    const test::TemporaryFolder root;
    const std::string cache = root.path() + "/cache";
    ::mkdir(cache.c_str(), 0700);
    ::setenv("QUELLMAR_TEST_PRIVATE_BASE", cache.c_str(), 1);
    c.prepare(cache);
    std::string expected = c.expected;
    // The folder's path is known only once the case's root exists, so the placeholder is filled in
    // here. The system error text has no "@" and stays unchanged.
    if (const auto at = expected.find('@'); at != std::string::npos) {
      expected.replace(at, 1, cache + "/quellmar");
    }
    EXPECT_EQ(private_directory("quellmar"), std::unexpected(expected));
  }
  ::setenv("QUELLMAR_TEST_PRIVATE_BASE", "cache", 1);
  // A relative base is refused too, and the message names the base alone: "cache", not
  // "cache/quellmar".
  EXPECT_EQ(private_directory("quellmar"),
            std::unexpected(std::string("the folder is not this user's alone: cache")));
}

TEST(PrivateFolder, IsRefusedWhenAFolderOnTheWayFromTheRootIsNotTrusted) {
  // Only root and the user may be able to change any folder on the way:
  // whoever else may rename one can put up a folder of their own instead.
  const SavedVariables saved;
  // This stands for a user who is neither root nor the one running the test. Giving files to that
  // uid takes root, hence needs_root in the cases that use it.
  const uid_t other = 65534;
  // Fields left out of a case take their defaults: the way is /c and the folder is made there. An
  // empty refused means success; otherwise it is the component that the error must name, which
  // need not be the last one.
  const struct {
    const char* what;
    bool needs_root;
    std::function<void(const std::string& root)> prepare;
    std::string refused;     // below the case's root; empty when accepted
    std::string way = "/c";  // below the case's root, the cache folder's parent
    std::string made = "";   // below the case's root, where the folder is made; "" = way
  } cases[] = {
      {"all the user's", false, [&](const std::string& root) { folder_of(root + "/c", 0700); }, ""},
      {"a sticky folder others may write", false,
       [&](const std::string& root) { folder_of(root + "/c", 01777); }, ""},
      {"a folder others may write", false,
       [&](const std::string& root) { folder_of(root + "/c", 0777); }, "/c"},
      {"a folder the group may write", false,
       [&](const std::string& root) { folder_of(root + "/c", 0770); }, "/c"},
      {"a link of the user's to a folder of the user's", false,
       [&](const std::string& root) {
         folder_of(root + "/real", 0700);
         // The target "real" is relative, so it counts from the folder that holds the link and
         // leads to the case's own /real.
         std::filesystem::create_directory_symlink("real", root + "/c");
       },
       "", "/c", "/real"},
      {"a relative link up and down, from the link's own folder", false,
       [&](const std::string& root) {
         folder_of(root + "/real", 0700);
         folder_of(root + "/links", 0700);
         // From /links, "../real" leads to /real below the case's root. Resolving it from the
         // current folder, or taking the ".." from /links/c, would end somewhere else.
         std::filesystem::create_directory_symlink("../real", root + "/links/c");
       },
       "", "/links/c", "/real"},
      {"a link into a folder others may write", false,
       [&](const std::string& root) {
         folder_of(root + "/shared", 0777);
         folder_of(root + "/shared/c", 0700);
         // The folder at the link's end is 0700, but its parent /shared is open to others. The
         // refusal must name /shared, so the folders above a link's target have to be checked as
         // well as the target.
         std::filesystem::create_directory_symlink(root + "/shared/c", root + "/c");
       },
       "/shared"},
      {"another user's folder", true,
       [&](const std::string& root) { folder_of(root + "/c", 0755, other); }, "/c"},
      {"another user's sticky folder", true,
       [&](const std::string& root) { folder_of(root + "/c", 01777, other); }, "/c"},
      {"another user's link in a sticky folder", true,
       [&](const std::string& root) {
         folder_of(root + "/sticky", 01777);
         folder_of(root + "/real", 0700);
         std::filesystem::create_directory_symlink(root + "/real", root + "/sticky/c");
         // lchown changes the owner of the link itself, where chown would follow it to /real. The
         // sticky folder and /real are both acceptable, which leaves the link's owner as the one
         // reason for the refusal.
         ASSERT_EQ(::lchown((root + "/sticky/c").c_str(), other, other), 0);
       },
       "/sticky/c", "/sticky/c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && ::geteuid() != 0) continue;
    const test::TemporaryFolder root;
    c.prepare(root.path());
    // The base set below is a "cache" folder under this way that does not exist yet, so an
    // accepted case has to create both cache and quellmar.
    const std::string cache = root.path() + c.way;
    ::setenv("QUELLMAR_TEST_PRIVATE_BASE", (cache + "/cache").c_str(), 1);
    if (c.refused.empty()) {
      // The returned path keeps the links as they were given. With the way /links/c it ends in
      // /links/c/cache/quellmar, while the folder itself lies in /real/cache/quellmar, which is
      // looked up below.
      EXPECT_EQ(private_directory("quellmar"), cache + "/cache/quellmar");
      // Made where the way really leads, not only named right.
      const std::string made = root.path() + (c.made.empty() ? c.way : c.made) + "/cache/quellmar";
      struct stat info {};
      // lstat does not follow a link at the last component, so quellmar has to be a real folder
      // here.
      ASSERT_EQ(::lstat(made.c_str(), &info), 0) << made;
      EXPECT_TRUE(S_ISDIR(info.st_mode)) << made;
    } else {
      EXPECT_EQ(private_directory("quellmar"),
                std::unexpected("the folder is not this user's alone: " + root.path() + c.refused));
    }
  }
}

TEST(PrivateFolder, ALinkLoopOnTheWayEndsPromptlyWithTheSystemsText) {
  const SavedVariables saved;
  const test::TemporaryFolder root;
  // The loops take different forms: a leads to b by an absolute target and b back to a by a
  // relative one, while self leads straight to itself.
  std::filesystem::create_directory_symlink(root.path() + "/b", root.path() + "/a");
  std::filesystem::create_directory_symlink("a", root.path() + "/b");
  std::filesystem::create_directory_symlink("self", root.path() + "/self");
  for (const char* start : {"/a", "/self"}) {
    SCOPED_TRACE(start);
    ::setenv("QUELLMAR_TEST_PRIVATE_BASE", (root.path() + start + "/cache").c_str(), 1);
    // In a child with a bound of its own: a walk that never ends fails the
    // test instead of holding it.
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    // The child has its own copy of the process, so its answer has to come back through the pipe.
    // Its alarm is left at the default action, which ends the process when the five seconds run
    // out.
    const pid_t child = ::fork();
    if (child == 0) {
      ::alarm(5);
      const auto made = private_directory("quellmar");
      // Success is sent as text too, so an unexpected folder shows up in the comparison below with
      // its path.
      const std::string text = made ? "made " + *made : made.error();
      (void)!::write(answer[1], text.data(), text.size());
      // _Exit leaves without running exit handlers or destructors, so the forked copy does not
      // remove the parent's temporary folder or carry on with the test run.
      std::_Exit(0);
    }
    ::close(answer[1]);
    std::string text;
    char piece[512];
    // read returns 0 only when no write end is open any more. The parent has closed its own by
    // now, so the loop ends once the child is gone, whether it answered or was ended by the alarm.
    for (ssize_t got; (got = ::read(answer[0], piece, sizeof piece)) > 0;) text.append(piece, got);
    ::close(answer[0]);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An end by SIGALRM is not a normal exit, so WIFEXITED is false exactly when the time limit
    // struck.
    EXPECT_TRUE(WIFEXITED(status)) << "the walk did not end within 5 s";
    EXPECT_EQ(text, "Too many levels of symbolic links (os error 40)");
  }
}

TEST(Files, KindsFollowLinksAndAbsenceIsNoError) {
  const test::TemporaryFolder folder;
  const std::string file = folder.file("file");
  test::write_whole_file(file, "x");
  std::filesystem::create_symlink(file, folder.file("link"));
  std::filesystem::create_symlink(folder.file("nothing"), folder.file("dangling"));
  EXPECT_EQ(file_kind(file), FileKind::regular);
  EXPECT_EQ(file_kind(folder.file("link")), FileKind::regular);
  EXPECT_EQ(file_kind(folder.path()), FileKind::directory);
  EXPECT_EQ(file_kind("/dev/null"), FileKind::other);
  EXPECT_EQ(file_kind(folder.file("nothing")), FileKind::missing);
  // The link exists but its target does not. As kinds are those of the target, a dangling link
  // counts as missing and not as an error.
  EXPECT_EQ(file_kind(folder.file("dangling")), FileKind::missing);
  // A path below a regular file makes the system answer "not a directory" instead of "no such
  // file"; both count as missing.
  EXPECT_EQ(file_kind(file + "/below"), FileKind::missing);
}

TEST(Files, WholeFilesAreWrittenReadAndRemovedWithSystemErrorTexts) {
  const test::TemporaryFolder folder;
  const std::string nested = folder.file("a/b/c");
  ASSERT_TRUE(create_directories(nested).has_value());
  // The second call finds every folder in place and must still succeed, so callers need not check
  // for existence first.
  ASSERT_TRUE(create_directories(nested).has_value());
  EXPECT_EQ(file_kind(nested), FileKind::directory);

  const std::string file = nested + "/settings.json";
  // The explicit length 3 keeps the zero byte, at which a plain C string would end after "{". With
  // the long tail the file has 200,003 bytes, so both binary content and size are put to the test.
  const std::string bytes = std::string("{\0}", 3) + std::string(200'000, 'q');
  ASSERT_TRUE(write_file(file, "longer content that gets truncated").has_value());
  ASSERT_TRUE(write_file(file, bytes).has_value());
  EXPECT_EQ(read_file(file), bytes);
  ASSERT_TRUE(remove_file(file).has_value());
  EXPECT_EQ(read_file(file).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(remove_file(file).error(), "No such file or directory (os error 2)");
  // write_file does not create missing parent folders; a caller has to run create_directories
  // first.
  EXPECT_EQ(write_file(folder.file("missing/x"), "x").error(),
            "No such file or directory (os error 2)");
  test::write_whole_file(folder.file("plain"), "x");
  EXPECT_EQ(create_directories(folder.file("plain/sub")).error(), "Not a directory (os error 20)");
}

TEST(Files, AnOutputFileIsOwnerOnlyExecutableTruncatedAndMoveOnly) {
  const test::TemporaryFolder folder;
  const std::string path = folder.file("setup.exe");
  test::write_whole_file(path, std::string(1000, 'o'));
  ::chmod(path.c_str(), 0700);
  {
    auto file = OutputFile::create(path);
    ASSERT_TRUE(file.has_value());
    // Moving hands the open file over to moved. The old object can still be called but has no
    // descriptor left, so its write below fails with error 9 and leaves the file untouched.
    OutputFile moved = std::move(*file);
    ASSERT_TRUE(moved.write_all("abc").has_value());
    ASSERT_TRUE(moved.write_all(std::string(300'000, 'd')).has_value());
    EXPECT_EQ(file->write_all("x").error(), "Bad file descriptor (os error 9)");
    ASSERT_TRUE(moved.close().has_value());
    // Closing twice is allowed: the second call has nothing left to do and reports success.
    ASSERT_TRUE(moved.close().has_value());
  }
  // The old 1000 bytes are gone, and the two writes follow one another, for 300,003 bytes in
  // total.
  EXPECT_EQ(test::read_whole_file(path), "abc" + std::string(300'000, 'd'));

  const std::string fresh = folder.file("fresh.exe");
  // The temporary object is destroyed at the end of this statement without a write or a close. The
  // file stays behind, empty, as the size check below confirms.
  ASSERT_TRUE(OutputFile::create(fresh).has_value());
  struct stat info {};
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(
      info.st_mode & 0777, 0700u & ~[] {
        // The umask can be read only by setting it, so it is set to 0 and put back at once. A
        // umask of 022 takes nothing from 0700, while 0177 would leave 0600.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
      }());
  EXPECT_EQ(std::filesystem::file_size(fresh), 0u);

  EXPECT_EQ(OutputFile::create(folder.file("none/x")).error(),
            "No such file or directory (os error 2)");
}

TEST(Files, AnOutputFileReplacesALeftoverInsteadOfWritingThroughIt) {
  const test::TemporaryFolder folder;
  // A link planted under the setup file's name must not redirect the
  // download into the file it points at.
  const std::string victim = folder.file("victim.txt");
  test::write_whole_file(victim, "keep me");
  const std::string planted = folder.file("planted.exe");
  std::filesystem::create_symlink(victim, planted);
  // A leftover that lost its executable bit must still become runnable.
  const std::string leftover = folder.file("leftover.exe");
  test::write_whole_file(leftover, "old");
  ::chmod(leftover.c_str(), 0644);

  // Both names go through the same steps, since each must end as a new regular file, whether it
  // was a link or a file with mode 0644 before.
  for (const std::string& path : {planted, leftover}) {
    SCOPED_TRACE(path);
    auto file = OutputFile::create(path);
    ASSERT_TRUE(file.has_value()) << file.error();
    ASSERT_TRUE(file->write_all("new").has_value());
    ASSERT_TRUE(file->close().has_value());
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(test::read_whole_file(path), "new");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Writing into the old file would have kept its mode 0644. The owner's execute bit shows that
    // the file was made anew.
    EXPECT_NE(info.st_mode & S_IXUSR, 0u);
  }
  EXPECT_EQ(test::read_whole_file(victim), "keep me");
}

TEST(Files, AnOutputFileReplacesAPlantedFifoWithoutWaitingForAReader) {
  // Opening a FIFO for writing would wait for a reader forever; the name is
  // removed and a file made in its place instead.
  for (const bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "with a reader" : "without a reader");
    const test::TemporaryFolder folder;
    const std::string path = folder.file("quellmar-setup-1.4.0.exe");
    ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
    // With O_NONBLOCK, opening a FIFO for reading returns at once even without a writer. When a
    // reader is held, a plain open for writing would succeed without waiting, so that case relies
    // on the file type check below, not on the time limit.
    const int held = reader ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    // The call runs in a thread of its own so that the test can stop waiting after five seconds.
    // The async policy matters: a deferred call would not start until its result was asked for.
    auto attempt = std::async(std::launch::async, [&] { return OutputFile::create(path); });
    if (attempt.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // Free the stuck open so that the test can end.
      const int unblock = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      // The thread uses path by reference, so it has to finish before this round's variables go.
      attempt.wait();
      ::close(unblock);
      ADD_FAILURE() << "creating the file waited for a reader";
    } else {
      auto created = attempt.get();
      ASSERT_TRUE(created.has_value()) << created.error();
      ASSERT_TRUE(created->write_all("new").has_value());
      ASSERT_TRUE(created->close().has_value());
    }
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    // lstat looks at the name itself: a regular file must now stand where the FIFO was.
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(test::read_whole_file(path), "new");
    if (held >= 0) ::close(held);
  }
}

TEST(Files, AnOutputFileNeverWritesIntoAFileThatIsHeldOrRunning) {
  // A setup program that still runs from the last installation reads itself
  // through a descriptor of its own: what it reads must stay what was proven.
  const test::TemporaryFolder folder;
  const std::string path = folder.file("quellmar-setup-1.4.0.exe");
  test::write_whole_file(path, "proven bytes");
  ::chmod(path.c_str(), 0700);
  // This descriptor is opened before the replacement and stays bound to the old file, even after
  // its name leads to a new one.
  const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  auto file = OutputFile::create(path);
  ASSERT_TRUE(file.has_value()) << file.error();
  ASSERT_TRUE(file->write_all("hostile bytes, longer than the proven ones").has_value());
  ASSERT_TRUE(file->close().has_value());
  EXPECT_EQ(test::read_whole_file(path), "hostile bytes, longer than the proven ones");
  std::string kept(64, '\0');
  // The new content has 42 bytes and the old one 12, and the buffer holds 64, so a write into the
  // held file would show up here in full. pread starts at offset 0 whatever the descriptor's
  // position.
  const ssize_t got = ::pread(held, kept.data(), kept.size(), 0);
  ::close(held);
  ASSERT_GE(got, 0);
  kept.resize(static_cast<std::size_t>(got));
  EXPECT_EQ(kept, "proven bytes");
}

TEST(Files, ANewFileAppearsWholeOrNotAtAllAndNeverReplacesOne) {
  const test::TemporaryFolder folder;
  const std::string path = folder.file("settings.json");
  ASSERT_TRUE(write_new_file_whole(path, "{\"a\":1}"));
  EXPECT_EQ(test::read_whole_file(path), "{\"a\":1}");

  // The name is taken, so the call fails with "File exists" and the first content stays. A caller
  // can thus tell that somebody else made the file first.
  const auto again = write_new_file_whole(path, "other");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "File exists (os error 17)");
  EXPECT_EQ(test::read_whole_file(path), "{\"a\":1}");
  // No temporary file is left beside it, either way.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(FileLocks, OneHolderAtATimeInThisProcessOrAnother) {
  const test::TemporaryFolder folder;
  const std::string path = folder.file("quellmar-install.lock");
  auto first = FileLock::try_acquire(path);
  // The result has two layers: the outer one fails on an error, and the inner one is empty when
  // somebody else holds the lock. Both have to be checked before the lock counts as taken.
  ASSERT_TRUE(first && first->has_value());

  auto second = FileLock::try_acquire(path);
  ASSERT_TRUE(second);
  // Being locked out is a normal answer and not an error, even within the process that holds the
  // lock.
  EXPECT_FALSE(second->has_value());
  const pid_t child = ::fork();
  if (child == 0) {
    const auto attempt = FileLock::try_acquire(path);
    // The child reports through its exit code: 0 when it was turned away without an error, 1 when
    // it got the lock or the attempt failed.
    std::_Exit(attempt && !attempt->has_value() ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process took the lock";

  *first = std::nullopt;
  // Resetting the first holder gives the lock back, so a new attempt on the same path succeeds.
  auto third = FileLock::try_acquire(path);
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->has_value());
}

TEST(FileLocks, ALockFilePlantedByAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const test::TemporaryFolder folder;
  const std::string path = folder.file("quellmar-install.lock");
  test::write_whole_file(path, "");
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  const auto lock = FileLock::try_acquire(path);
  ASSERT_FALSE(lock.has_value());
  // The file is empty and the caller is root, whom file modes would not stop, so this refusal
  // comes from the check of the owner.
  EXPECT_EQ(lock.error(), "Permission denied (os error 13)");
}

TEST(Files, AnOutputFileOfAnotherUserIsNotWrittenInto) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  // Its owner could change the program after its signature was checked. In
  // a folder of ours the name is ours to replace; in a sticky folder it is
  // not, and the file is refused.
  for (const bool sticky : {false, true}) {
    SCOPED_TRACE(sticky ? "in a sticky folder" : "in a folder of ours");
    const test::TemporaryFolder folder;
    if (sticky) {
      ASSERT_EQ(::chmod(folder.path().c_str(), 01777), 0);
    }
    const std::string path = folder.file("quellmar-setup-1.4.0.exe");
    test::write_whole_file(path, "theirs");
    ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    // Opened before the replacement, this descriptor shows at the end whether the other user's
    // file itself was written into, whatever the name leads to by then.
    const int theirs = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Root may remove any name; the sticky rule binds the user who is not
    // the owner, so the check runs as another user there.
    if (sticky) {
      const pid_t child = ::fork();
      if (child == 0) {
        // The group has to change first, because after giving up root's uid the process may no
        // longer change its group. Exit code 2 tells a failed switch apart from a wrong result,
        // which gives 1.
        if (::setresgid(65533, 65533, 65533) != 0 || ::setresuid(65533, 65533, 65533) != 0)
          std::_Exit(2);
        const auto file = OutputFile::create(path);
        // This uid owns neither the folder nor the file, so the sticky bit forbids removing the
        // name. Error 1 is expected although the file's mode 0777 would allow writing into it.
        std::_Exit(!file && file.error() == "Operation not permitted (os error 1)" ? 0 : 1);
      }
      int status = -1;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      EXPECT_EQ(test::read_whole_file(path), "theirs");
    } else {
      auto file = OutputFile::create(path);
      ASSERT_TRUE(file.has_value()) << file.error();
      ASSERT_TRUE(file->write_all("ours").has_value());
      ASSERT_TRUE(file->close().has_value());
      struct stat info {};
      ASSERT_EQ(::lstat(path.c_str(), &info), 0);
      // The new file belongs to the caller, so the name was really replaced; writing into the old
      // file would have kept the other owner.
      EXPECT_EQ(info.st_uid, ::geteuid());
      EXPECT_EQ(test::read_whole_file(path), "ours");
    }
    std::string kept(16, '\0');
    // pread returns -1 on failure, which max turns into 0, so the comparison fails on an empty
    // string instead of resizing to a huge length.
    kept.resize(
        static_cast<std::size_t>(std::max<ssize_t>(0, ::pread(theirs, kept.data(), 16, 0))));
    ::close(theirs);
    EXPECT_EQ(kept, "theirs");
  }
}

TEST(FileLocks, ALinkPlantedAtTheLocksPathIsNotFollowed) {
  const test::TemporaryFolder folder;
  const std::string target = folder.file("target");
  test::write_whole_file(target, "");
  const std::string path = folder.file("quellmar-install.lock");
  // The target exists and belongs to the user, so a lock taken through the link would succeed. The
  // refusal comes from the link alone.
  std::filesystem::create_symlink(target, path);
  const auto lock = FileLock::try_acquire(path);
  ASSERT_FALSE(lock.has_value());
  // The system uses the same text for a link that may not be followed as for a loop, so a single
  // link is enough to get it here.
  EXPECT_EQ(lock.error(), "Too many levels of symbolic links (os error 40)");
}

TEST(HeldFiles, AFileOfAnotherUserOrNotAFileIsRefused) {
  const test::TemporaryFolder folder;
  const std::string mine = folder.file("mine.exe");
  test::write_whole_file(mine, "program");
  auto held = HeldFile::open(mine);
  ASSERT_TRUE(held.has_value()) << held.error();
  EXPECT_EQ(held->read_all(), "program");
  // A folder is turned away with the same error as a file of another user, not with a text of its
  // own.
  EXPECT_EQ(HeldFile::open(folder.path()).error(), "Permission denied (os error 13)");
  // The rest needs root to give a file away. Returning instead of skipping keeps the checks above
  // counted as a passed test for ordinary users.
  if (::geteuid() != 0) return;
  const std::string theirs = folder.file("theirs.exe");
  test::write_whole_file(theirs, "program");
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  const auto refused = HeldFile::open(theirs);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace quellmar::platform
