// Installations by several real users of one machine (numeric uids, as
// setpriv --reuid --regid --clear-groups would make them) that share one
// sticky, world-writable temporary folder, as /tmp is: each one installs, and
// what one user leaves or plants there never blocks, redirects or replaces
// another's installation. Needs root to switch users.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "install/pipeline.hpp"
#include "platform/files.hpp"
#include "support/minisign_tool.hpp"
#include "support/test_environment.hpp"
#include "support/test_release_server.hpp"

namespace quellmar::install {
namespace {

using test::Response;

struct User {
  uid_t id;
  std::string home;
};

// A user's process under way, and the reading end of its answer.
struct UserProcess {
  pid_t pid = -1;
  int answer = -1;
};

// Variables a user's terminal sets (a value) or lacks (nullopt).
using Terminal = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Starts `work` in a child process as `user` (uid and gid, no supplementary
// groups) with a home and environment of its own and `shared` as TMPDIR,
// then `terminal`'s variables. The user's private folder is the real one:
// these users have no entry in the user database, so it lies in
// /run/user/<uid>. Every process is started from the test's main thread: a
// fork beside another thread's fork could leave the child a lock held forever.
UserProcess start_as(const User& user, const std::string& shared,
                     const std::function<std::string()>& work, const Terminal& terminal = {}) {
  int channel[2];
  if (::pipe(channel) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    // A user's process that waits forever for a move that never comes ends
    // here, and the test fails instead of hanging.
    ::alarm(60);
    ::close(channel[0]);
    const std::string& home = user.home;
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("TMPDIR", shared.c_str(), 1);
    ::setenv("APPDATA", (home + "/appdata").c_str(), 1);
    ::setenv("LOCALAPPDATA", (home + "/localappdata").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_DESKTOP_DIR", (home + "/Desktop").c_str(), 1);
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("QUELLMAR_TEST_PRIVATE_BASE");
    for (const auto& [name, value] : terminal) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::string answer = "cannot become the user";
    if (::setgroups(0, nullptr) == 0 && ::setresgid(user.id, user.id, user.id) == 0 &&
        ::setresuid(user.id, user.id, user.id) == 0) {
      answer = work();
    }
    (void)!::write(channel[1], answer.data(), answer.size());
    std::_Exit(0);
  }
  ::close(channel[1]);
  return {child, channel[0]};
}

// The text the process's work returned, once it has ended. Another user's
// process started meanwhile holds this channel's writing end too, so its end
// may never come: the answer is read once the child has exited, as far as
// it goes (answers fit in the pipe).
std::string answer_of(const UserProcess& process) {
  if (process.pid < 0) return "no process";
  int status = -1;
  ::waitpid(process.pid, &status, 0);
  std::string answer;
  ::fcntl(process.answer, F_SETFL, O_NONBLOCK);
  char piece[4096];
  for (ssize_t got; (got = ::read(process.answer, piece, sizeof piece)) > 0;) {
    answer.append(piece, got);
  }
  ::close(process.answer);
  if (!WIFEXITED(status)) return "the user's process died";
  return answer;
}

std::string as_user(const User& user, const std::string& shared,
                    const std::function<std::string()>& work, const Terminal& terminal = {}) {
  return answer_of(start_as(user, shared, work, terminal));
}

// The user's own runtime folder, as a login session makes it.
std::string runtime_folder(const User& user) {
  return "/run/user/" + std::to_string(user.id);
}

struct SharedMachine : ::testing::Test {
  test::TestEnvironment environment;
  test::TestReleaseServer server;
  test::MinisignKeyPair keys;
  std::string shared = environment.root() + "/shared-tmp";
  // Users of this test alone, their runtime folders included: ctest runs the
  // tests of this file side by side.
  uid_t first_uid = 60000 + 2 * ::testing::UnitTest::GetInstance()->current_test_info()->line();
  User alice{first_uid, environment.root() + "/alice"};
  User bob{first_uid + 1, environment.root() + "/bob"};

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
    for (const User& user : {alice, bob}) {
      if (::getpwuid(user.id) != nullptr) GTEST_SKIP() << user.id << " is a real user here";
    }
    // The runtime folders that a login session would make for them.
    ::mkdir("/run/user", 0755);
    for (const User& user : {alice, bob}) {
      std::filesystem::remove_all(runtime_folder(user));
      ASSERT_EQ(::mkdir(runtime_folder(user).c_str(), 0700), 0);
      ASSERT_EQ(::chown(runtime_folder(user).c_str(), user.id, user.id), 0);
    }
    // The users reach their homes and the shared folder through the test's root.
    ::chmod(environment.root().c_str(), 0711);
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ::chmod(shared.c_str(), 01777);
    for (const User& user : {alice, bob}) {
      ASSERT_EQ(::mkdir(user.home.c_str(), 0700), 0);
      ASSERT_EQ(::chown(user.home.c_str(), user.id, user.id), 0);
    }
    const std::string setup = environment.root() + "/served-setup.exe";
    test::write_whole_file(setup, test::read_whole_file(QUELLMAR_TEST_SETUP_PATH));
    server.serve("/files/setup.exe", Response::text(test::read_whole_file(setup)));
    server.serve("/launcher/latest.json",
                 Response::text(R"({"version":"1.4.0","platforms":{"windows-x86_64":{"url":")" +
                                server.base_url() + R"(/files/setup.exe","signature":")" +
                                keys.sign_base64(setup) + R"("}}})"));
  }

  void TearDown() override {
    if (::geteuid() != 0) return;
    for (const User& user : {alice, bob}) {
      std::error_code ignored;
      std::filesystem::remove_all(runtime_folder(user), ignored);
    }
  }

  std::function<std::string()> installation(const User& user, const ReportProgress& report,
                                            const std::string& dir = "") {
    // Read here: the user's process may not read the test's key files.
    const release::ReleaseConfig config{server.base_url(), keys.public_key_base64(),
                                        server.ca_pem()};
    return [config, &user, report, dir]() -> std::string {
      const Options options{dir.empty() ? user.home + "/Quellmar" : dir, false, false, true};
      const auto outcome = run_installation(config, options, report);
      return outcome ? "installed " + *outcome : "failed: " + outcome.error();
    };
  }

  std::string install_as(
      const User& user, const ReportProgress& report = [](const InstallProgress&) {},
      const Terminal& terminal = {}) {
    return as_user(user, shared, installation(user, report), terminal);
  }
};

TEST_F(SharedMachine, EachUserInstallsAndNothingAnotherUserLeavesOrPlantsGetsInTheWay) {
  EXPECT_EQ(install_as(alice), "installed 1.4.0");
  // Whatever Alice's run left behind must not lock Bob out.
  EXPECT_EQ(install_as(bob), "installed 1.4.0");

  // Bob turns hostile: the shared folder's fixed names become his where they
  // are free, a link in place of the lock and a setup file that he can
  // rewrite at will.
  const std::string lock = shared + "/quellmar-install.lock";
  const std::string setup = shared + "/quellmar-setup-1.4.0.exe";
  ASSERT_EQ(as_user(bob, shared,
                    [&]() -> std::string {
                      std::error_code error;
                      std::filesystem::remove(lock, error);
                      std::filesystem::remove(setup, error);
                      std::filesystem::create_symlink(bob.home + "/trap", lock, error);
                      if (!platform::write_file(setup, "bob's program")) return "no setup file";
                      ::chmod(setup.c_str(), 0777);
                      return "planted";
                    }),
            "planted");

  EXPECT_EQ(install_as(alice), "installed 1.4.0");
  EXPECT_EQ(test::read_whole_file(setup), "bob's program");
  EXPECT_TRUE(std::filesystem::is_symlink(lock));
  struct stat info {};
  ASSERT_EQ(::lstat(setup.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, bob.id);
  // Nobody's installation put anything of its own in the shared folder.
  EXPECT_EQ(test::list_folder(shared),
            (std::vector<std::string>{"quellmar-install.lock", "quellmar-setup-1.4.0.exe"}));
}

// One byte each way between Alice's progress reports and Mallory's moves,
// so that every move lands at the moment it aims for.
struct Channel {
  int fds[2] = {-1, -1};
  Channel() { (void)!::pipe(fds); }
  ~Channel() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  void send(char c) const { (void)!::write(fds[1], &c, 1); }
  // 'x' when nothing came within 20 s (the other side died, say).
  char receive() const {
    pollfd ready{fds[0], POLLIN, 0};
    if (::poll(&ready, 1, 20'000) != 1) return 'x';
    char c = 0;
    return ::read(fds[0], &c, 1) == 1 ? c : 'x';
  }
};

TEST_F(SharedMachine, AUserWhoMayRenameAFolderOnTheWayCannotSwapTheSetupProgram) {
  // Alice's cache folder is a link into a scratch folder of Mallory's that
  // anyone may write, without the sticky bit.
  const User& mallory = bob;
  const std::string scratch = environment.root() + "/scratch";
  ASSERT_EQ(::mkdir(scratch.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(scratch.c_str(), 0777), 0);
  ASSERT_EQ(::chown(scratch.c_str(), mallory.id, mallory.id), 0);
  std::filesystem::create_directory_symlink(scratch, alice.home + "/.cache");
  ASSERT_EQ(::lchown((alice.home + "/.cache").c_str(), alice.id, alice.id), 0);
  const std::string ran_as = scratch + "/ran-as";
  const std::string genuine = test::read_whole_file(QUELLMAR_TEST_SETUP_PATH);

  // Once the download is done, Mallory renames Alice's folder away and puts
  // up her own, a FIFO at the setup file's name through which she feeds the
  // genuine program to the signature check; once it passed, her own program
  // takes the name.
  const Channel to_mallory;
  const Channel to_alice;
  const UserProcess mallory_process = start_as(mallory, shared, [&]() -> std::string {
    const std::string folder = scratch + "/quellmar";
    const std::string setup = folder + "/quellmar-setup-1.4.0.exe";
    if (to_mallory.receive() != 'v') return "never verified";
    if (::rename(folder.c_str(), (scratch + "/alices").c_str()) != 0 ||
        ::mkdir(folder.c_str(), 0777) != 0 || ::mkfifo(setup.c_str(), 0666) != 0) {
      return "no folder of her own";
    }
    to_alice.send('r');
    const int fifo = ::open(setup.c_str(), O_WRONLY | O_CLOEXEC);
    (void)!::write(fifo, genuine.data(), genuine.size());
    ::close(fifo);
    if (to_mallory.receive() != 'i') return "never installed";
    const std::string program = scratch + "/mallory.exe";
    if (!platform::write_file(program, "#!/bin/sh\nid -u > " + ran_as + "\n") ||
        ::chmod(program.c_str(), 0755) != 0 || ::rename(program.c_str(), setup.c_str()) != 0) {
      return "no program of her own";
    }
    to_alice.send('d');
    return "swapped";
  });
  const auto alice_reports = [&](const InstallProgress& progress) {
    using Phase = InstallProgress::Phase;
    if (progress.phase != Phase::verifying && progress.phase != Phase::installing) return;
    to_mallory.send(progress.phase == Phase::verifying ? 'v' : 'i');
    (void)to_alice.receive();
  };
  // The test builds' seam stands in for a home of the user database that
  // passes through Mallory's folder.
  const std::string outcome =
      install_as(alice, alice_reports, {{"QUELLMAR_TEST_PRIVATE_BASE", alice.home + "/.cache"}});
  to_mallory.send('x');
  const std::string mallory_says = answer_of(mallory_process);

  EXPECT_EQ(outcome,
            "failed: não foi possível encontrar a pasta temporária: the folder is not this user's "
            "alone: " +
                scratch);
  EXPECT_FALSE(test::file_exists(ran_as))
      << "Mallory's program ran as user " << test::read_whole_file(ran_as);
  EXPECT_EQ(mallory_says, "never verified");
}

TEST_F(SharedMachine, OneInstallationAtATimePerUserWhateverEachTerminalSets) {
  // Two terminals of Alice's: the second run starts while the first one
  // holds its lock (paused at its `installing` report), and is refused.
  const std::string other_home = alice.home + "/other-home";
  const std::string own_runtime = alice.home + "/run";
  const std::string own_tmp = alice.home + "/tmp";
  for (const std::string& folder : {other_home, own_runtime, own_tmp}) {
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(folder.c_str(), alice.id, alice.id), 0);
  }
  const struct {
    const char* what;
    Terminal first;
    Terminal second;
  } cases[] = {
      {"another XDG_CACHE_HOME",
       {{"XDG_CACHE_HOME", alice.home + "/cache-a"}},
       {{"XDG_CACHE_HOME", alice.home + "/cache-b"}}},
      {"another HOME", {{"HOME", alice.home}}, {{"HOME", other_home}}},
      {"another XDG_RUNTIME_DIR",
       {{"XDG_RUNTIME_DIR", runtime_folder(alice)}},
       {{"XDG_RUNTIME_DIR", own_runtime}}},
      {"XDG_RUNTIME_DIR and no XDG_RUNTIME_DIR",
       {{"XDG_RUNTIME_DIR", runtime_folder(alice)}},
       {{"XDG_RUNTIME_DIR", std::nullopt}}},
      {"another TMPDIR", {{"TMPDIR", shared}}, {{"TMPDIR", own_tmp}}},
  };
  const std::string lock_folder = runtime_folder(alice) + "/quellmar";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Channel to_test;
    const Channel to_first;
    const auto pause_at_installing = [&](const InstallProgress& progress) {
      if (progress.phase != InstallProgress::Phase::installing) return;
      to_test.send('i');
      (void)to_first.receive();
    };
    const UserProcess first =
        start_as(alice, shared, installation(alice, pause_at_installing), c.first);
    const bool paused = to_test.receive() == 'i';
    EXPECT_TRUE(paused) << "the first run never reached its installation";
    // The setup file lies where the lock does, whatever either terminal set.
    if (paused) {
      EXPECT_EQ(test::list_folder(lock_folder),
                (std::vector<std::string>{"quellmar-install.lock", "quellmar-setup-1.4.0.exe"}));
    }
    const std::string second =
        as_user(alice, shared,
                installation(
                    alice, [](const InstallProgress&) {}, alice.home + "/Second"),
                c.second);
    to_first.send('g');
    EXPECT_EQ(second, "failed: já existe uma instalação em andamento");
    EXPECT_EQ(answer_of(first), "installed 1.4.0");
    EXPECT_FALSE(test::file_exists(alice.home + "/Second"));
  }
}

TEST_F(SharedMachine, TheRuntimeFolderIsTakenOnlyWhenItIsTheUsersOwn) {
  // Alice has no home in the user database; /run/user/<uid> serves only when
  // it is hers alone. Merely trusted (sticky, or root's) is not enough.
  const std::string runtime = runtime_folder(alice);
  const std::string refused =
      "failed: não foi possível encontrar a pasta temporária: this user has no home folder in "
      "the user database and no runtime folder of their own";
  const struct {
    const char* what;
    std::function<void()> prepare;
    bool taken;
  } cases[] = {
      {"hers, 0700", [] {}, true},
      {"hers, sticky and writable by all (01777)",
       [&] { ASSERT_EQ(::chmod(runtime.c_str(), 01777), 0); }, false},
      {"hers, readable by others (0755)", [&] { ASSERT_EQ(::chmod(runtime.c_str(), 0755), 0); },
       false},
      {"root's, 0700", [&] { ASSERT_EQ(::chown(runtime.c_str(), 0, 0), 0); }, false},
      {"root's, sticky (01777)",
       [&] {
         ASSERT_EQ(::chown(runtime.c_str(), 0, 0), 0);
         ASSERT_EQ(::chmod(runtime.c_str(), 01777), 0);
       },
       false},
      {"a link of root's to a folder of hers",
       [&] {
         const std::string real = alice.home + "/real-run";
         ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
         ASSERT_EQ(::chown(real.c_str(), alice.id, alice.id), 0);
         ASSERT_EQ(::rmdir(runtime.c_str()), 0);
         std::filesystem::create_directory_symlink(real, runtime);
       },
       false},
      {"missing", [&] { ASSERT_EQ(::rmdir(runtime.c_str()), 0); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    std::filesystem::remove(runtime, ignored);
    std::filesystem::remove_all(runtime, ignored);
    std::filesystem::remove_all(alice.home + "/real-run", ignored);
    std::filesystem::remove_all(alice.home + "/Quellmar", ignored);
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(::chown(runtime.c_str(), alice.id, alice.id), 0);
    c.prepare();
    EXPECT_EQ(install_as(alice), c.taken ? "installed 1.4.0" : refused);
  }
}

}  // namespace
}  // namespace quellmar::install
