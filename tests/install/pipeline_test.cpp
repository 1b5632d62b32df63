// The whole installation against the test release server, with the test
// setup program signed by the real minisign tool, and what every early end
// leaves behind.
#include "install/pipeline.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "install/registry.hpp"
#include "platform/files.hpp"
#include "release/download.hpp"
#include "support/minisign_tool.hpp"
#include "support/test_environment.hpp"
#include "support/test_release_server.hpp"

namespace quellmar::install {
namespace {

using test::Response;
using test::TestEnvironment;

// Turns a report into one string so that whole sequences can be compared with ==. An unknown total
// is written as "null": no bytes yet and no total gives "downloading 0/null".
std::string describe(const InstallProgress& progress) {
  switch (progress.phase) {
    case InstallProgress::Phase::downloading:
      return "downloading " + std::to_string(progress.done_bytes) + "/" +
             (progress.total_bytes ? std::to_string(*progress.total_bytes) : "null");
    case InstallProgress::Phase::verifying:
      return "verifying";
    case InstallProgress::Phase::installing:
      return "installing";
    case InstallProgress::Phase::finishing:
      return "finishing";
  }
  return "?";
}

// The order of the members matters: the paths are built from `environment`, so it must come first,
// and it is destroyed last, after the server and the keys.
struct Pipeline : ::testing::Test {
  TestEnvironment environment;
  test::TestReleaseServer server;
  test::MinisignKeyPair keys;
  std::string setup_bytes = test::read_whole_file(QUELLMAR_TEST_SETUP_PATH);
  // This copy exists to be signed; what the server sends is set separately. A test that changes
  // the setup program must change the copy, the signature in the manifest and the served body
  // together, or verification fails.
  std::string setup_copy = environment.root() + "/served-setup.exe";
  std::string folder = environment.root() + "/Jogos/Quellmar";
  std::string launcher = folder + "/quellmar-launcher.exe";
  // The name carries the version but nothing unique to the run, so two runs of 1.4.0 download to
  // the same path. The tests of the lock, the broken download and the program left running all
  // depend on that.
  std::string temp_file = environment.private_temp() + "/quellmar-setup-1.4.0.exe";
  std::string setup_args = environment.root() + "/setup-args";
  std::vector<std::string> reports;

  // The copy must be on disk before sign_base64 reads it. The server can be given the manifest
  // before the file, as nothing is requested until a test installs.
  Pipeline() {
    test::write_whole_file(setup_copy, setup_bytes);
    environment.set("QUELLMAR_TEST_SETUP_RECORD", setup_args);
    publish(keys.sign_base64(setup_copy));
    server.serve("/files/setup.exe", Response::text(setup_bytes));
  }

  // Replaces the manifest served so far. The signature and the path go into the JSON without
  // escaping, so neither may hold a quote or a backslash.
  void publish(const std::string& signature, const std::string& path = "/files/setup.exe") {
    server.serve(
        "/launcher/latest.json",
        Response::text(R"({"version":"1.4.0","platforms":{"windows-x86_64":{"url":")" +
                       server.base_url() + path + R"(","signature":")" + signature + R"("}}})"));
  }

  release::ReleaseConfig config() const {
    return {server.base_url(), keys.public_key_base64(), server.ca_pem()};
  }

  // Reports are appended and never cleared here. A test that installs several times and looks at
  // the reports of one run must clear them itself.
  std::expected<std::string, std::string> install(const std::string& dir, bool desktop = true,
                                                  bool start_menu = true, bool updates = true) {
    const Options options{dir, desktop, start_menu, updates};
    return run_installation(config(), options, [this](const InstallProgress& progress) {
      reports.push_back(describe(progress));
    });
  }

  std::vector<std::string> shortcuts() const {
    auto names = test::list_folder(environment.desktop());
    for (const auto& name : test::list_folder(environment.programs()))
      names.push_back("programs/" + name);
    return names;
  }

  // Covers shortcuts and settings only. The setup file and the installation folder differ between
  // the failures, so each test checks those itself.
  void expect_nothing_installed() const {
    EXPECT_TRUE(shortcuts().empty());
    EXPECT_FALSE(test::file_exists(environment.settings_file()));
  }
};

TEST_F(Pipeline, InstallsReportsEveryPhaseAndAnswersWithTheVersion) {
  auto outcome = install(folder, true, true, false);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, "1.4.0");

  const std::string total = std::to_string(setup_bytes.size());
  // Five is the least a full run can give: the first report without a total, one with bytes, then
  // verifying, installing and finishing.
  ASSERT_GE(reports.size(), 5u);
  EXPECT_EQ(reports.front(), "downloading 0/null");
  std::uint64_t previous = 0;
  // Leaves out the first report and the last three; with five reports only index 1 is checked.
  // Each must show more bytes than the one before, so a repeated count fails the test.
  for (std::size_t i = 1; i + 3 < reports.size(); ++i) {
    const std::string& report = reports[i];
    ASSERT_TRUE(report.starts_with("downloading ") && report.ends_with("/" + total)) << report;
    // "downloading " is 12 characters long, and stoull stops at the slash: "downloading 4096/9000"
    // gives 4096.
    const std::uint64_t done = std::stoull(report.substr(12));
    EXPECT_GT(done, previous);
    previous = done;
  }
  EXPECT_EQ(std::to_string(previous), total);
  EXPECT_EQ(std::vector(reports.end() - 3, reports.end()),
            (std::vector<std::string>{"verifying", "installing", "finishing"}));

  // The record has one argument per line. The folder comes last, as a single argument and without
  // quotes.
  EXPECT_EQ(test::read_whole_file(setup_args), "/S\n/NS\n/D=" + folder + "\n");
  EXPECT_EQ(platform::file_kind(launcher), platform::FileKind::regular);
  EXPECT_FALSE(test::file_exists(temp_file));
  EXPECT_EQ(shortcuts(),
            (std::vector<std::string>{"Quellmar.desktop", "programs/Quellmar.desktop"}));
  EXPECT_NE(test::read_whole_file(environment.desktop() + "/Quellmar.desktop")
                .find("Exec=\"" + launcher + "\"\n"),
            std::string::npos);
  EXPECT_EQ(test::read_whole_file(environment.settings_file()),
            R"({"updates":{"checkOnStart":false,"notify":false}})");
  // The setup program's own record, as the context will read it.
  EXPECT_EQ(read_uninstall_value("InstallLocation"), folder);
}

TEST_F(Pipeline, IsRefusedBeforeAnyDownloadWhileAnotherRunHoldsTheLock) {
  // Another installer process of this user holds the lock as this one would.
  ASSERT_TRUE(platform::create_directories(environment.private_temp()));
  // The inner optional owns the lock. Setting it to nullopt further down releases the lock, and
  // only then can the last installation go through.
  auto other =
      platform::FileLock::try_acquire(environment.private_temp() + "/quellmar-install.lock");
  ASSERT_TRUE(other && other->has_value());

  // The lock is tried before the first report, so not even "downloading 0/null" appears.
  EXPECT_EQ(install(folder), std::unexpected(std::string("já existe uma instalação em andamento")));
  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(test::file_exists(temp_file));

  *other = std::nullopt;
  EXPECT_EQ(install(folder), "1.4.0");
}

TEST_F(Pipeline, HoldsTheLockUntilTheSetupProgramHasEndedWhateverTheTerminalHas) {
  // A second run may not rewrite the setup file while the first one runs it.
  const std::string let_go = environment.root() + "/let-go";
  // Keeps the test setup program from ending until this file exists, which holds the first run in
  // its installing phase for as long as the test needs.
  environment.set("QUELLMAR_TEST_SETUP_HOLD", let_go);
  // The first run comes from a terminal of a login session, with a runtime
  // folder; the second from one without (after su, say).
  const std::string runtime = environment.root() + "/run";
  ASSERT_TRUE(platform::create_directories(runtime));
  ::chmod(runtime.c_str(), 0700);
  environment.set("XDG_RUNTIME_DIR", runtime);
  auto first = std::async(std::launch::async, [&] { return install(folder); });
  // The arguments are recorded once the setup program runs, so their file shows that the first run
  // is past its download and holds the lock. The environment is shared by the whole process and
  // may change only after that.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!test::file_exists(setup_args) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Must not be an ASSERT: leaving here would destroy `first`, whose destructor waits for the run,
  // while the file that lets the setup program end is still unwritten.
  EXPECT_TRUE(test::file_exists(setup_args)) << "the first setup program never started";

  environment.set("XDG_RUNTIME_DIR", std::nullopt);
  // Has its own empty callback because `reports` is filled from the first run's thread without a
  // lock.
  auto second = std::async(std::launch::async, [&] {
    return run_installation(config(), Options{folder + "-second", false, false, false},
                            [](const InstallProgress&) {});
  });
  // Only notes whether the second run ended by itself. The file is written before get() is called,
  // so a second run that wrongly waits for the first shows up as a failure and not as a test that
  // hangs.
  const bool second_ended = second.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  test::write_whole_file(let_go, "");
  EXPECT_TRUE(second_ended) << "the second run waited for the first one's setup program";
  const auto second_outcome = second.get();
  ASSERT_FALSE(second_outcome.has_value()) << "a second run installed " << *second_outcome;
  EXPECT_EQ(second_outcome.error(), "já existe uma instalação em andamento");
  EXPECT_EQ(first.get(), "1.4.0");
}

// The strings with a NUL are built with an explicit length, since a plain literal would end at the
// NUL and become a valid folder. They cover a NUL inside, in front and at the end.
TEST_F(Pipeline, TrimsTheFolderAndRefusesOneThatIsNotAbsolute) {
  // No folder holds a NUL: the setup program would see only the part before it.
  for (const std::string& dir :
       {std::string(""), std::string("   "), std::string("\t\n"), std::string("Jogos"),
        std::string("Jogos/Quellmar"), std::string("C:\\Jogos"), std::string("./x"),
        folder + std::string("\0evil", 5), std::string("\0", 1) + folder,
        folder + std::string("\0", 1)}) {
    auto outcome = install(dir);
    ASSERT_FALSE(outcome) << testing::PrintToString(dir);
    EXPECT_EQ(outcome.error(), "escolha uma pasta de instalação válida")
        << testing::PrintToString(dir);
  }
  // The folder is checked before the manifest is even requested.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(reports.empty());

  // Unicode white space (an em space, a no-break space) goes too.
  auto outcome = install("   \xe2\x80\x83" + folder + "\xc2\xa0  ");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(test::read_whole_file(setup_args), "/S\n/NS\n/D=" + folder + "\n");
}

TEST_F(Pipeline, PassesTheManifestMessageOnWithoutAnyReport) {
  server.serve("/launcher/latest.json", Response::text("not found", 404));
  auto outcome = install(folder);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("não foi possível consultar a versão mais recente: "))
      << outcome.error();
  // The first downloading report comes only after the manifest has been accepted, so a failure
  // here reaches the user with no progress shown.
  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(test::file_exists(temp_file));
  expect_nothing_installed();
}

TEST_F(Pipeline, EndsAtARefusedDownloadBeforeAnyFileIsMade) {
  server.serve("/files/setup.exe", Response::text("gone", 404));
  auto outcome = install(folder);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("falha no download: ")) << outcome.error();
  // The report without a total is sent before the server's answer is known. The 404 then ends the
  // run before the setup file or the folder is made.
  EXPECT_EQ(reports, std::vector<std::string>{"downloading 0/null"});
  EXPECT_FALSE(test::file_exists(temp_file));
  EXPECT_FALSE(test::file_exists(folder));
  expect_nothing_installed();
}

TEST_F(Pipeline, KeepsThePartialFileOfABrokenDownloadAndOverwritesItNextTime) {
  Response cut;
  // The header promises the full size but only 1000 bytes follow before the connection is cut. The
  // server's own Content-Length is turned off, as it would not announce the missing rest.
  cut.pieces = {setup_bytes.substr(0, 1000)};
  cut.headers = {{"Content-Length", std::to_string(setup_bytes.size())}};
  cut.add_content_length = false;
  cut.cut_after_pieces = true;
  server.serve("/files/setup.exe", cut);
  auto outcome = install(folder);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("falha no download: ")) << outcome.error();
  // The partial file stays under its usual name. The next run must replace it from the start:
  // appending to it would break the signature.
  EXPECT_EQ(test::read_whole_file(temp_file), setup_bytes.substr(0, 1000));
  EXPECT_FALSE(test::file_exists(folder));
  expect_nothing_installed();

  server.serve("/files/setup.exe", Response::text(setup_bytes));
  ASSERT_TRUE(install(folder));
  EXPECT_FALSE(test::file_exists(temp_file));
}

TEST_F(Pipeline, DeletesASetupProgramWhoseSignatureFailsAndNeverRunsIt) {
  test::MinisignKeyPair other_keys;
  // The first signature is well formed but made with another key. The second fails earlier, in the
  // base64 decoder: "*" is byte 42 and stands at offset 3. Both are noticed only after the
  // download, in the verifying phase.
  const struct {
    std::string signature;
    std::string message;
  } cases[] = {
      {other_keys.sign_base64(setup_copy), "a assinatura do instalador baixado não confere"},
      {"not*base64", "Invalid symbol 42, offset 3."},
  };
  for (const auto& c : cases) {
    reports.clear();
    publish(c.signature);
    auto outcome = install(folder);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.message);
    EXPECT_EQ(reports.back(), "verifying");
    EXPECT_FALSE(test::file_exists(temp_file));
  }
  EXPECT_FALSE(test::file_exists(setup_args)) << "the setup program never ran";
  EXPECT_FALSE(test::file_exists(folder));
  expect_nothing_installed();
}

// Whatever goes wrong in the setup program, the user gets the same message, and the run ends
// before finishing, the phase of the shortcuts and settings.
TEST_F(Pipeline, DeletesTheSetupFileAndMakesNothingMoreWhenTheSetupFails) {
  for (const char* mode : {"exit2", "elsewhere", "directory"}) {
    TestEnvironment scope;
    scope.set("QUELLMAR_TEST_SETUP_MODE", mode);
    reports.clear();
    // Each mode installs into a folder of its own, so nothing one mode leaves there can affect the
    // next.
    auto outcome = install(environment.root() + "/" + mode);
    ASSERT_FALSE(outcome) << mode;
    EXPECT_EQ(outcome.error(), "a instalação não foi concluída") << mode;
    EXPECT_EQ(reports.back(), "installing") << mode;
    EXPECT_FALSE(test::file_exists(temp_file)) << mode;
    expect_nothing_installed();
  }
}

// The text is properly signed, so it passes verification and fails only when the system is asked
// to run it. That separates this message from the one for a setup program that ran and failed.
TEST_F(Pipeline, ReportsASetupProgramThatCannotStart) {
  const std::string script = "not a program";
  test::write_whole_file(setup_copy, script);
  server.serve("/files/setup.exe", Response::text(script));
  publish(keys.sign_base64(setup_copy));
  auto outcome = install(folder);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("não foi possível iniciar a instalação: "))
      << outcome.error();
  EXPECT_FALSE(test::file_exists(temp_file));
  expect_nothing_installed();
}

TEST_F(Pipeline, StopsAtAFailedDesktopShortcutWithTheLauncherInstalled) {
  const std::string log = environment.root() + "/powershell.log";
  // Logs which folder was asked for and then fails. A single line "Desktop" therefore shows that
  // the run stopped at the first shortcut.
  environment.replace_tool("powershell", "echo \"$QM_FOLDER\" >> '" + log + "'\nexit 1");
  auto outcome = install(folder);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "não foi possível criar o atalho");
  EXPECT_EQ(test::read_whole_file(log), "Desktop\n") << "no Start-menu attempt";
  EXPECT_EQ(reports.back(), "finishing");
  EXPECT_EQ(platform::file_kind(launcher), platform::FileKind::regular);
  EXPECT_FALSE(test::file_exists(temp_file));
  // Settings are written after the shortcuts, so a failed shortcut leaves none, although the
  // launcher itself stays installed.
  EXPECT_FALSE(test::file_exists(environment.settings_file()));
}

TEST_F(Pipeline, StopsAtAFailedStartMenuShortcutKeepingTheDesktopOne) {
  environment.replace_tool("powershell",
                           "[ \"$QM_FOLDER\" = Programs ] && exit 1\nexec '" QUELLMAR_STANDINS_DIR
                           "/powershell' \"$@\"");
  auto outcome = install(folder);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "não foi possível criar o atalho");
  EXPECT_EQ(shortcuts(), std::vector<std::string>{"Quellmar.desktop"});
  EXPECT_FALSE(test::file_exists(environment.settings_file()));
}

TEST_F(Pipeline, WithBothShortcutFlagsOffStartsNoShortcutProgramButWritesSettings) {
  const std::string log = environment.root() + "/powershell.log";
  // A run of this tool would show twice: as a line in the log and as a failed installation.
  environment.replace_tool("powershell", "echo run >> '" + log + "'\nexit 1");
  auto outcome = install(folder, false, false, true);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_FALSE(test::file_exists(log));
  EXPECT_EQ(test::read_whole_file(environment.settings_file()),
            R"({"updates":{"checkOnStart":true,"notify":true}})");
}

// Waits up to 30 s for `path` to exist.
bool appears(const std::string& path) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!test::file_exists(path) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Looks once more, because the loop also ends when the time is up.
  return test::file_exists(path);
}

TEST_F(Pipeline, ASetupProgramLeftRunningKeepsItsProvenBytesWhenTheNextRunDownloads) {
  // The signed setup program reads its payload back from itself, as the
  // demo's and many Windows setup programs do, and only once told to.
  const std::string started = environment.root() + "/orphan-started";
  const std::string go = environment.root() + "/orphan-go";
  // Builds a shell script that waits for `go`, takes the folder from its third argument by cutting
  // off "/D=", and copies everything below the marker line in its own file into the launcher. As
  // "$0" is read only after the wait, a download written over that same file would change what
  // gets installed.
  const auto program = [&](const std::string& payload) {
    return "#!/bin/sh\n: > '" + started + "'\nwhile [ ! -e '" + go +
           "' ]; do sleep 0.02; done\nfolder=\"${3#/D=}\"\nmkdir -p \"$folder\"\n"
           "sed '1,/^__PAYLOAD__$/d' \"$0\" > \"$folder/quellmar-launcher.exe\"\nexit 0\n"
           "__PAYLOAD__\n" +
           payload + "\n";
  };
  const std::string proven = program("proven launcher");
  test::write_whole_file(setup_copy, proven);
  publish(keys.sign_base64(setup_copy));
  server.serve("/files/setup.exe", Response::text(proven));

  // The installer is killed while its verified setup program runs (a closed
  // window leaves it running the same way): the lock is free again.
  const pid_t installer = ::fork();
  if (installer == 0) {
    ::alarm(60);
    (void)install(folder);
    // Leaves without running destructors or the rest of the test: the server and the folders
    // belong to the parent, which still needs them.
    std::_Exit(0);
  }
  // The result is kept and asserted only after the child has been killed and reaped, so a failure
  // leaves no installer process behind.
  const bool running = appears(started);
  ::kill(installer, SIGKILL);
  int status = 0;
  ::waitpid(installer, &status, 0);
  ASSERT_TRUE(running) << "the first setup program never started";

  // A new installation of the same version, from a hostile server.
  server.serve("/files/setup.exe", Response::text(program("hostile launcher")));
  // The manifest still carries the signature of the proven program, so the hostile one is
  // downloaded in full and then refused. Meanwhile the first setup program is still waiting and
  // has not read its payload.
  EXPECT_EQ(install(folder + "-second"),
            std::unexpected(std::string("a assinatura do instalador baixado não confere")));

  test::write_whole_file(go, "");
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The shell creates the launcher empty before sed writes to it, so the loop waits for content
  // and not just for the file.
  while (platform::read_file(launcher).value_or("").empty() &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The launcher the setup program writes in one go; let it finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The hostile payload here would mean that the second download reached the file the first setup
  // program was running from.
  EXPECT_EQ(platform::read_file(launcher).value_or("(none)"), "proven launcher\n");
  EXPECT_FALSE(test::file_exists(folder + "-second"));
}

TEST_F(Pipeline, RunsTheHeldProgramByItsOwnNameEvenWhenTheNameIsSwappedAtInstalling) {
  // argv[0] is the setup file's path, not the descriptor it starts from; and
  // what runs is the file that was proven, not whatever has the name by then.
  const std::string name = environment.root() + "/setup-name";
  environment.set("QUELLMAR_TEST_SETUP_NAME", name);
  const std::string swapped = environment.root() + "/swapped-ran";
  const auto outcome = run_installation(
      config(), Options{folder, false, false, false}, [&](const InstallProgress& progress) {
        // The installing report comes after verification and before the program starts, so the
        // swap falls exactly between the two.
        if (progress.phase != InstallProgress::Phase::installing) return;
        const std::string other = environment.root() + "/other.exe";
        test::write_whole_file(other, "#!/bin/sh\n: > '" + swapped + "'\nexit 0\n");
        ::chmod(other.c_str(), 0700);
        // Rename gives the name to another file and leaves the verified one as it was. Writing
        // into the existing file would change the very bytes the pipeline holds.
        ASSERT_EQ(::rename(other.c_str(), temp_file.c_str()), 0);
      });
  EXPECT_EQ(outcome, "1.4.0");
  EXPECT_FALSE(test::file_exists(swapped)) << "the program swapped in ran";
  EXPECT_EQ(platform::read_file(setup_args).value_or("(never recorded)"),
            "/S\n/NS\n/D=" + folder + "\n");
  // The program still sees its usual path as its own name, even though that path now leads to the
  // swapped file.
  EXPECT_EQ(platform::read_file(name).value_or("(never recorded)"), temp_file);
}

}  // namespace
}  // namespace quellmar::install
