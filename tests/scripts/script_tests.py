"""The scripts of scripts/ under faults, each run with stand-ins for the
commands it calls: run.sh interrupted, and build-windows-deps.sh when apt
knows no version of a library."""
import os
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

SOURCE = os.environ["QUELLMAR_SOURCE"]


def write(path, text, executable=False):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as file:
        file.write(text)
    if executable:
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def read(path):
    with open(path) as file:
        return file.read()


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
    """build-windows-deps.sh when apt-get source knows no version."""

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


if __name__ == "__main__":
    unittest.main()
