"""The published Windows installer can be built again by anyone and compared
byte for byte: build-windows-release.sh, run twice, minutes apart, from two
checkouts in different folders into different build folders, gives the same
quellmar-installer.exe; the program holds none of those folders nor the
dependency cache's; and the printed hash, the hash file and the build
information all name that file's SHA-256.

    reproducible_build_tests.py

Environment: QUELLMAR_WIN_DEPS (the dependency cache), QUELLMAR_JOBS.
Each build takes a couple of minutes.
"""
import hashlib
import os
import subprocess
import tempfile
import unittest

SOURCE = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SCRIPT = "scripts/build-windows-release.sh"
DEPS = os.environ.get("QUELLMAR_WIN_DEPS", "/var/cache/quellmar-win-deps")


def copy_checkout(target):
    """The files of the checkout (committed or not, ignored ones left out) in
    another folder; its page packages are the original's."""
    listed = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], capture_output=True, check=True).stdout
    for name in sorted(set(filter(None, listed.decode().split("\0")))):
        origin = os.path.join(SOURCE, name)
        if not os.path.isfile(origin):  # deleted but not yet committed
            continue
        destination = os.path.join(target, name)
        os.makedirs(os.path.dirname(destination), exist_ok=True)
        with open(origin, "rb") as source_file, open(destination, "wb") as copy:
            copy.write(source_file.read())
        os.chmod(destination, os.stat(origin).st_mode)
    os.symlink(os.path.join(SOURCE, "ui/node_modules"), os.path.join(target, "ui/node_modules"))


def build(checkout, build_folder, out, environment):
    env = dict(os.environ, QUELLMAR_WIN_RELEASE_BUILD=build_folder, **environment)
    result = subprocess.run(["sh", os.path.join(checkout, SCRIPT), "--out=" + out], env=env,
                            capture_output=True, text=True, timeout=1500)
    if result.returncode != 0:
        raise AssertionError(f"{SCRIPT} failed in {checkout}:\n{result.stderr}")
    return result.stdout


def build_information(out):
    with open(os.path.join(out, "quellmar-installer.buildinfo")) as file:
        return dict(line.split(": ", 1) for line in file.read().splitlines()
                    if not line.startswith(("setting: ", "library: ")))


class ReproducibleWindowsBuild(unittest.TestCase):
    def build_and_read(self, checkout, folder, out, environment):
        """Builds, checks that the hash file, the printed line and the build
        information name the program's SHA-256, and gives the hash and the
        program's bytes."""
        printed = build(checkout, folder, out, environment)
        program_path = os.path.join(out, "quellmar-installer.exe")
        with open(program_path, "rb") as file:
            program = file.read()
        digest = hashlib.sha256(program).hexdigest()
        with open(program_path + ".sha256") as file:
            self.assertEqual(file.read(), f"{digest}  quellmar-installer.exe\n")
        self.assertEqual(printed, f"{digest}  {program_path}\n")
        self.assertEqual(build_information(out)["sha256"], digest)
        return digest, program

    def test_two_builds_in_different_folders_at_different_times_are_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as scratch:
            first_folder, first_out = (os.path.join(scratch, name) for name in ("first", "out-1"))
            first_hash, program = self.build_and_read(SOURCE, first_folder, first_out, {})

            # Not a git checkout: the commit time comes from the first build's
            # information, as for a person building from a source archive.
            other_checkout = os.path.join(scratch, "another", "copy-of-the-sources")
            copy_checkout(other_checkout)
            second_folder = os.path.join(scratch, "second", "deeper", "build-folder")
            epoch = build_information(first_out)["SOURCE_DATE_EPOCH"]
            second_hash, _ = self.build_and_read(other_checkout, second_folder,
                                                 os.path.join(scratch, "out-2"),
                                                 {"SOURCE_DATE_EPOCH": epoch})

            self.assertEqual(first_hash, second_hash, "the two builds differ")
            for folder in (SOURCE, first_folder, other_checkout, second_folder, DEPS):
                with self.subTest(folder=folder):
                    self.assertNotIn(folder.encode(), program)


if __name__ == "__main__":
    unittest.main(verbosity=2)
