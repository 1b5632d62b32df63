"""The scripts of scripts/ under faults, each run from a scratch copy of the
project with stand-ins for the commands it calls: the source entries that
setup.sh derives for apt, run.sh interrupted, build-windows-deps.sh when
apt knows no version of a library or does not serve the newest one's
source, build-windows-release.sh refusing to start, and the timed phases
of the test scripts (phase-times.sh) when one fails."""
import os
import re
import shutil
import signal
import stat
import subprocess
import tempfile
import textwrap
import time
import unittest

SOURCE = os.environ["QUELLMAR_SOURCE"]
APT_DEB_SRC = os.path.join(SOURCE, "scripts/apt-deb-src.sh")
DEPS_SCRIPT = os.path.join(SOURCE, "scripts/build-windows-deps.sh")
PHASE_TIMES = os.path.join(SOURCE, "scripts/phase-times.sh")


def write(path, text, executable=False):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as file:
        file.write(text)
    if executable:
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def read(path):
    with open(path) as file:
        return file.read()


class AptSourceEntries(unittest.TestCase):
    """apt-deb-src.sh: a deb-src entry beside each deb entry, taken from the
    machine's own apt configuration."""

    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.etc = scratch.name
        os.makedirs(os.path.join(self.etc, "sources.list.d"))

    def run_tool(self):
        result = subprocess.run(["sh", APT_DEB_SRC, self.etc], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.split()

    def part(self, name):
        return os.path.join(self.etc, "sources.list.d", name)

    def test_each_deb_entry_gets_a_source_entry_with_its_options(self):
        write(os.path.join(self.etc, "sources.list"),
              "# deb http://mirror.example.invalid/commented stable main\n"
              "deb [arch=amd64 signed-by=/k.gpg] http://mirror.example.invalid/debian stable main\n")
        write(self.part("archive.sources"),
              "Types: deb\n"
              "# a comment inside the stanza\n"
              "URIs: http://mirror.example.invalid/debian\n"
              "Suites: bookworm bookworm-updates\n"
              "Components: main\n"
              "Signed-By: /usr/share/keyrings/archive.gpg\n"
              "\n"
              "Types: deb\n"
              "URIs: http://mirror.example.invalid/security\n"
              "Suites: bookworm-security\n"
              "Components: main\n"
              "Enabled: no\n")
        self.assertEqual(self.run_tool(),
                         [self.part("quellmar-src.list"), self.part("quellmar-src.sources")])
        self.assertEqual(
            read(self.part("quellmar-src.list")),
            "deb-src [arch=amd64 signed-by=/k.gpg] http://mirror.example.invalid/debian stable main\n")
        self.assertEqual(
            read(self.part("quellmar-src.sources")),
            "Types: deb-src\n"
            "URIs: http://mirror.example.invalid/debian\n"
            "Suites: bookworm bookworm-updates\n"
            "Components: main\n"
            "Signed-By: /usr/share/keyrings/archive.gpg\n"
            "\n"
            "Types: deb-src\n"
            "URIs: http://mirror.example.invalid/security\n"
            "Suites: bookworm-security\n"
            "Components: main\n"
            "Enabled: no\n")
        # A second run finds the entries it made and changes nothing.
        self.assertEqual(self.run_tool(), [])

    @unittest.skipUnless(shutil.which("apt-get"), "needs apt-get")
    def test_apt_reads_the_derived_entries(self):
        write(self.part("archive.sources"),
              "Types: deb\nURIs: http://mirror.example.invalid/debian\nSuites: bookworm\n"
              "Components: main contrib\n")
        write(os.path.join(self.etc, "sources.list"), "deb http://mirror.example.invalid/x y z\n")
        self.run_tool()
        config = os.path.join(self.etc, "apt.conf")
        write(config, f'Dir::Etc::sourcelist "{self.etc}/sources.list";\n'
                      f'Dir::Etc::sourceparts "{self.etc}/sources.list.d";\n'
                      f'Dir::State::lists "{self.etc}/lists";\n')
        listed = subprocess.run(
            ["apt-get", "indextargets", "--no-release-info",
             "--format", "$(REPO_URI) $(RELEASE) $(COMPONENT)", "Identifier: Sources"],
            env=dict(os.environ, APT_CONFIG=config), capture_output=True, text=True, check=True)
        self.assertEqual(sorted(set(listed.stdout.splitlines())), [
            "http://mirror.example.invalid/debian/ bookworm contrib",
            "http://mirror.example.invalid/debian/ bookworm main",
            "http://mirror.example.invalid/x/ y z",
        ])

    def test_a_machine_with_source_entries_or_without_any_entry_is_left_alone(self):
        for name, text in (
            ("sources.list", "deb http://m.example.invalid/d s main\n"
                             "deb-src http://m.example.invalid/d s main\n"),
            ("sources.list.d/a.sources", "Types: deb deb-src\nURIs: http://m.example.invalid/d\n"
                                         "Suites: s\nComponents: main\n"),
            ("sources.list.d/a.sources", "types: deb-src\nURIs: http://m.example.invalid/d\n"
                                         "Suites: s\nComponents: main\n"),
            ("sources.list", "# deb http://m.example.invalid/d s main\n"),
        ):
            with self.subTest(text=text):
                shutil.rmtree(self.etc)
                os.makedirs(os.path.join(self.etc, "sources.list.d"))
                write(os.path.join(self.etc, name), text)
                self.assertEqual(self.run_tool(), [])
                self.assertEqual(sorted(os.listdir(os.path.join(self.etc, "sources.list.d"))),
                                 ["a.sources"] if name.endswith(".sources") else [])


class RunScript(unittest.TestCase):
    """run.sh with stand-ins for the build, the release tool, the demo
    server and the installer."""

    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.root = os.path.join(scratch.name, "project")
        self.log = os.path.join(scratch.name, "log")
        os.makedirs(os.path.join(self.root, "scripts"))
        shutil.copy(os.path.join(SOURCE, "scripts/run.sh"), os.path.join(self.root, "scripts"))
        os.makedirs(os.path.join(self.root, "config"))
        shutil.copy(os.path.join(SOURCE, "config/product.env"), os.path.join(self.root, "config"))
        log_call = f'#!/bin/sh\necho "$(basename "$0") $*" >> "{self.log}"\n'
        write(os.path.join(self.root, "scripts/setup.sh"), log_call, executable=True)
        write(os.path.join(self.root, "scripts/demo-server.sh"), log_call, executable=True)
        write(os.path.join(self.root, "tools/release/quellmar-release.sh"), log_call,
              executable=True)
        self.bin = os.path.join(scratch.name, "bin")
        write(os.path.join(self.bin, "cmake"), log_call, executable=True)
        write(os.path.join(self.root, "build-app/bin/quellmar-installer"),
              f'#!/bin/sh\necho "installer started" >> "{self.log}"\nexec sleep 30\n',
              executable=True)
        self.env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ["PATH"],
                        DISPLAY=":404", LOCALAPPDATA=os.path.join(scratch.name, "local"),
                        APPDATA=os.path.join(scratch.name, "roaming"))

    def calls(self):
        return read(self.log).splitlines() if os.path.exists(self.log) else []

    def test_ctrl_c_stops_the_demo_server_once_and_ends_the_script(self):
        script = subprocess.Popen(["sh", os.path.join(self.root, "scripts/run.sh")], env=self.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  start_new_session=True)
        try:
            deadline = time.monotonic() + 20
            while "installer started" not in self.calls():
                self.assertLess(time.monotonic(), deadline, "the installer never started")
                time.sleep(0.05)
            # Ctrl-C reaches the whole foreground group: the script and the
            # installer alike.
            os.killpg(script.pid, signal.SIGINT)
            output, _ = script.communicate(timeout=20)
        finally:
            if script.poll() is None:
                os.killpg(script.pid, signal.SIGKILL)
                script.wait()
        calls = self.calls()
        server_calls = [call for call in calls if call.startswith("demo-server.sh")]
        self.assertEqual([call.split()[1] for call in server_calls], ["start", "stop"], calls)
        self.assertNotIn("the installer ended", output)
        self.assertEqual(script.returncode, 130, output)


class WindowsDependencies(unittest.TestCase):
    """build-windows-deps.sh when apt-get source knows no version, or
    cannot fetch the newest one."""

    def test_an_unknown_version_ends_the_build_before_any_download_or_stamp(self):
        with tempfile.TemporaryDirectory() as scratch:
            log = os.path.join(scratch, "apt-get.log")
            bin_dir = os.path.join(scratch, "bin")
            # apt-get with no deb-src entry: no URIs to print, and no source
            # to fetch.
            write(os.path.join(bin_dir, "apt-get"),
                  f'#!/bin/sh\necho "$*" >> "{log}"\n'
                  'case " $* " in *" --print-uris "*) exit 0 ;; esac\nexit 100\n',
                  executable=True)
            deps = os.path.join(scratch, "deps")
            result = subprocess.run(
                ["sh", os.path.join(SOURCE, "scripts/build-windows-deps.sh")],
                env=dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"],
                         QUELLMAR_WIN_DEPS=deps),
                capture_output=True, text=True, timeout=60)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("apt-get source knows no version of libsodium", result.stderr)
            self.assertEqual(os.listdir(os.path.join(deps, "stamps")), [])
            calls = read(log).splitlines()
            self.assertTrue(calls)
            self.assertTrue(all("--print-uris" in call for call in calls), calls)


    # Source versions the stand-in archive lists, newest first; a security
    # update's source may be listed yet not served.
    ARCHIVE = {
        "libsodium": ["1.0.18-1"],
        "curl": ["7.88.1-10+deb12u15"],
        "brotli": ["1.0.9-2+deb12u1", "1.0.9-2", "1.0.7-6"],
    }

    def build_with_archive(self, scratch, unserved):
        """Runs build-windows-deps.sh against a stand-in archive that refuses
        the source versions in `unserved`, with every library but Brotli
        already built. Returns the result, the cache folder and apt-get's
        calls."""
        log = os.path.join(scratch, "apt-get.log")
        bin_dir = os.path.join(scratch, "bin")
        versions = " ".join(f"{pkg}={ver}" for pkg, vers in self.ARCHIVE.items() for ver in vers)
        write(os.path.join(bin_dir, "apt-cache"),
              '#!/bin/sh\npkg=$(eval echo \\${$#})\n'
              f'for entry in {versions}; do\n'
              '  [ "${entry%%=*}" = "$pkg" ] && printf "Package: %s\\nVersion: %s\\n\\n" "$pkg" "${entry#*=}"\n'
              'done\nexit 0\n', executable=True)
        newest = {pkg: vers[0] for pkg, vers in self.ARCHIVE.items()}
        uris = "\n".join(f"  {pkg}) ver={ver} ;;" for pkg, ver in newest.items())
        write(os.path.join(bin_dir, "apt-get"),
              f'#!/bin/sh\necho "$*" >> "{log}"\n'
              'target=$(eval echo \\${$#})\n'
              'case " $* " in *" --print-uris "*)\n'
              f'  case $target in\n{uris}\n  esac\n'
              '  echo "\'http://archive.invalid/${target}_$ver.dsc\' ${target}_$ver.dsc 1 SHA256:0"\n'
              '  exit 0 ;;\nesac\n'
              f'case " {" ".join(unserved)} " in *" $target "*) echo "404  Not Found" >&2; exit 100 ;; esac\n'
              # A served Brotli: one small C file per library part.
              'dir="brotli-$(echo "${target#*=}" | sed \'s/-[^-]*$//\')"\n'
              'for part in common dec enc; do\n'
              '  mkdir -p "$dir/c/$part" && echo "int brotli_$part(void) { return 1; }" > "$dir/c/$part/$part.c"\n'
              'done\nmkdir -p "$dir/c/include/brotli" && touch "$dir/c/include/brotli/types.h"\n',
              executable=True)
        deps = os.path.join(scratch, "deps")
        recipe = re.search(r"^recipe=(\d+)$", read(DEPS_SCRIPT), re.M).group(1)
        installed = lambda package: subprocess.run(
            ["dpkg-query", "-W", "-f=${Version}", package],
            capture_output=True, text=True, check=True).stdout
        for name, version in (("libsodium", newest["libsodium"]), ("curl", newest["curl"]),
                              ("googletest", installed("googletest")),
                              ("nlohmann-json", installed("nlohmann-json3-dev"))):
            write(os.path.join(deps, "stamps", f"{name}-{version}-r{recipe}"), "")
        result = subprocess.run(
            ["sh", DEPS_SCRIPT],
            env=dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"],
                     QUELLMAR_WIN_DEPS=deps),
            capture_output=True, text=True, timeout=120)
        fetched = [line.split()[-1] for line in read(log).splitlines()
                   if "--print-uris" not in line]
        return result, deps, fetched, recipe

    def test_an_unserved_source_update_builds_the_newest_revision_that_is_served(self):
        with tempfile.TemporaryDirectory() as scratch:
            result, deps, fetched, recipe = self.build_with_archive(
                scratch, unserved=["brotli=1.0.9-2+deb12u1"])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("the source of 1.0.9-2+deb12u1 could not be fetched; building 1.0.9-2",
                          result.stderr)
            # Newest first, and never an older upstream version.
            self.assertEqual(fetched, ["brotli=1.0.9-2+deb12u1", "brotli=1.0.9-2"])
            stamps = [name for name in os.listdir(os.path.join(deps, "stamps"))
                      if name.startswith("brotli-")]
            self.assertEqual(stamps, [f"brotli-1.0.9-2-r{recipe}"])
            self.assertIn("in place of 1.0.9-2+deb12u1",
                          read(os.path.join(deps, "stamps", stamps[0])))
            for part in ("common", "dec", "enc"):
                self.assertTrue(os.path.isfile(os.path.join(deps, "lib", f"libbrotli{part}.a")))

    def test_no_served_revision_of_the_upstream_version_is_an_error(self):
        with tempfile.TemporaryDirectory() as scratch:
            result, deps, fetched, _ = self.build_with_archive(
                scratch, unserved=["brotli=1.0.9-2+deb12u1", "brotli=1.0.9-2"])
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("apt-get source brotli failed for every revision of 1.0.9",
                          result.stderr)
            self.assertNotIn("brotli=1.0.7-6", fetched)
            self.assertFalse(any(name.startswith("brotli-")
                                 for name in os.listdir(os.path.join(deps, "stamps"))))


class WindowsRelease(unittest.TestCase):
    """build-windows-release.sh refuses what would make a release that
    cannot be built again, before building anything."""

    def test_refusals_come_before_any_build(self):
        with tempfile.TemporaryDirectory() as scratch:
            # A source archive: the script outside any git checkout.
            script = os.path.join(scratch, "sources/scripts/build-windows-release.sh")
            write(script, read(os.path.join(SOURCE, "scripts/build-windows-release.sh")))
            build = os.path.join(scratch, "build")
            environment = {key: value for key, value in os.environ.items()
                           if key != "SOURCE_DATE_EPOCH"}
            for arguments, epoch, message in (
                ([], None, "not a git checkout: set SOURCE_DATE_EPOCH"),
                (["--out", "release"], "1", "unknown argument --out"),
                (["-DQUELLMAR_RELEASE_BASE_URL"], "1", "unknown argument -DQUELLMAR"),
            ):
                with self.subTest(arguments=arguments, epoch=epoch):
                    env = dict(environment, QUELLMAR_WIN_RELEASE_BUILD=build)
                    if epoch is not None:
                        env["SOURCE_DATE_EPOCH"] = epoch
                    result = subprocess.run(["sh", script, *arguments], env=env, cwd=scratch,
                                            capture_output=True, text=True, timeout=60)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertIn(message, result.stderr)
                    self.assertFalse(os.path.exists(build))


class PhaseTimes(unittest.TestCase):
    """phase-times.sh: each phase keeps -e, a failed one ends the script with
    its status once the phases beside it have ended, and the one table, of
    the outer script's phases and the inner script's, comes at the end."""

    def run_script(self, scratch, body):
        inner = os.path.join(scratch, "inner.sh")
        write(inner, f"set -eu\n. {PHASE_TIMES}\nphases_begin\n"
                     "phase 'inner phase' sh -c 'touch inner-done'\n")
        write(os.path.join(scratch, "outer.sh"),
              f"set -eu\n. {PHASE_TIMES}\nphases_begin\n{textwrap.dedent(body)}\n")
        environment = {key: value for key, value in os.environ.items()
                       if key != "QUELLMAR_PHASES"}
        return subprocess.run(["sh", "outer.sh"], cwd=scratch, env=environment,
                              capture_output=True, text=True, timeout=60)

    def rows(self, output):
        table = output[output.index("phase "):].splitlines()[1:]
        return [re.split(r"\s{2,}", row.strip()) for row in table]

    def test_a_failed_phase_ends_the_script_after_the_phases_beside_it(self):
        with tempfile.TemporaryDirectory() as scratch:
            result = self.run_script(scratch, """
                beside() {
                  until [ -e failing-started ]; do sleep 0.1; done
                  sleep 1
                  touch beside-done
                }
                failing() { touch failing-started; false; touch failing-went-on; }
                phase_start 'beside' beside
                beside=$!
                phase 'first' sh inner.sh
                phase 'failing' failing
                phase_wait "$beside"
                touch script-went-on""")
            self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
            for name, made in (("inner-done", True), ("beside-done", True),
                               ("failing-went-on", False), ("script-went-on", False)):
                with self.subTest(file=name):
                    self.assertEqual(os.path.exists(os.path.join(scratch, name)), made)
            rows = self.rows(result.stdout)
            self.assertEqual([row[0] for row in rows],
                             ["beside", "first", "inner phase", "failing", "whole script"])
            self.assertEqual(rows[3][-1], "FAILED (1)")
            self.assertNotIn("FAILED", " ".join(sum(rows[:3], [])))

    def test_a_phase_counts_the_cpu_time_of_what_it_ran(self):
        with tempfile.TemporaryDirectory() as scratch:
            result = self.run_script(scratch, """
                phase 'busy' python3 -c 'import time
                end = time.process_time() + 2.2
                while time.process_time() < end: pass'
                phase 'idle' sleep 2""")
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            (_, _, busy_wall, busy_cpu), (_, _, idle_wall, idle_cpu), whole = self.rows(result.stdout)
            self.assertGreaterEqual(busy_cpu, "0:02")
            self.assertEqual(idle_cpu, "0:00")
            self.assertGreaterEqual(idle_wall, "0:02")
            self.assertGreaterEqual(whole[-1], "0:02")


if __name__ == "__main__":
    unittest.main()
