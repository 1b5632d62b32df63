// Installations by several real users of one machine (numeric uids, as
// setpriv --reuid --regid --clear-groups would make them) that share one
// sticky, world-writable temporary folder, as /tmp is: each one installs, and
// what one user leaves or plants there never blocks, redirects or replaces
// another's installation. Needs root to switch users.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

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

// Runs `work` in a child process as `user` (uid and gid, no supplementary
// groups) with a home and environment of its own and `shared` as TMPDIR, and
// gives back the text it returned.
std::string as_user(const User& user, const std::string& shared,
                    const std::function<std::string()>& work) {
  int channel[2];
  if (::pipe(channel) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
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
    std::string answer = "cannot become the user";
    if (::setgroups(0, nullptr) == 0 && ::setresgid(user.id, user.id, user.id) == 0 &&
        ::setresuid(user.id, user.id, user.id) == 0) {
      answer = work();
    }
    (void)!::write(channel[1], answer.data(), answer.size());
    std::_Exit(0);
  }
  ::close(channel[1]);
  std::string answer;
  char piece[4096];
  for (ssize_t got; (got = ::read(channel[0], piece, sizeof piece)) > 0;) answer.append(piece, got);
  ::close(channel[0]);
  int status = -1;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return "the user's process died";
  return answer;
}

struct SharedMachine : ::testing::Test {
  test::TestEnvironment environment;
  test::TestReleaseServer server;
  test::MinisignKeyPair keys;
  std::string shared = environment.root() + "/shared-tmp";
  User alice{61001, environment.root() + "/alice"};
  User bob{61002, environment.root() + "/bob"};

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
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

  std::string install_as(const User& user) {
    const release::ReleaseConfig config{server.base_url(), keys.public_key_base64(),
                                        server.ca_pem()};
    return as_user(user, shared, [&]() -> std::string {
      const Options options{user.home + "/Quellmar", false, false, true};
      const auto outcome = run_installation(config, options, [](const InstallProgress&) {});
      return outcome ? "installed " + *outcome : "failed: " + outcome.error();
    });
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

}  // namespace
}  // namespace quellmar::install
