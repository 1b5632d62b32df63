"""The demo release: quellmar-release.sh publishes a site whose manifest the
installer accepts and whose signature minisign verifies, and refuses
addresses the installer would refuse; the demo setup program installs the
launcher where /D= says and records it with reg."""
import base64
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from product_facts import DEMO_PORT, DEMO_VERSION, UNINSTALL_KEY  # noqa: E402

SOURCE = os.environ["QUELLMAR_SOURCE"]
DEMO_SETUP = os.environ["QUELLMAR_DEMO_SETUP"]
STANDINS = os.environ["QUELLMAR_STANDINS"]
TOOL = os.path.join(SOURCE, "tools/release/quellmar-release.sh")
KEY = os.path.join(SOURCE, "demo/release-key/demo.key")
PUBLIC_KEY = os.path.join(SOURCE, "demo/release-key/demo.pub")
BASE = f"https://localhost:{DEMO_PORT}"


class ReleaseTool(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)
        self.site = os.path.join(self.scratch.name, "site")

    def publish(self, *extra, version=DEMO_VERSION):
        return subprocess.run(
            [TOOL, "--setup", DEMO_SETUP, "--version", version, "--base-url", BASE,
             "--key", KEY, "--out", self.site, *extra],
            capture_output=True, text=True)

    def manifest(self):
        with open(os.path.join(self.site, "launcher/latest.json")) as file:
            return json.load(file)

    def verify(self, url, signature_b64):
        path = os.path.join(self.site, url[len(BASE) + 1:])
        signature = os.path.join(self.scratch.name, "setup.minisig")
        with open(signature, "wb") as out:
            out.write(base64.b64decode(signature_b64, validate=True))
        return subprocess.run(["minisign", "-V", "-p", PUBLIC_KEY, "-m", path, "-x", signature],
                              capture_output=True, text=True)

    def test_a_published_release_has_a_manifest_and_a_setup_that_minisign_verifies(self):
        for extra, algorithm in (((), "ED"), (("--legacy",), "Ed")):
            with self.subTest(extra=extra):
                result = self.publish(*extra)
                self.assertEqual(result.returncode, 0, result.stderr)
                manifest = self.manifest()
                entry = manifest["platforms"]["windows-x86_64"]
                self.assertEqual(manifest["version"], DEMO_VERSION)
                self.assertEqual(entry["url"], f"{BASE}/launcher/quellmar-setup-{DEMO_VERSION}.exe")
                text = base64.b64decode(entry["signature"]).decode()
                self.assertTrue(text.startswith("untrusted comment: "))
                signature_line = base64.b64decode(text.splitlines()[1])
                self.assertEqual(signature_line[:2].decode(), algorithm)
                self.assertEqual(self.verify(entry["url"], entry["signature"]).returncode, 0)

    def test_addresses_outside_the_base_and_unsafe_values_are_refused(self):
        for extra in (
            ("--url", BASE),
            ("--url", BASE + ".evil.example/launcher/x.exe"),
            ("--url", f"https://LOCALHOST:{DEMO_PORT}/launcher/x.exe"),
            ("--url", f"http://localhost:{DEMO_PORT}/launcher/x.exe"),
            ("--url", BASE + "/launcher/../../x.exe"),
            ("--url", BASE + "/launcher/latest.json"),
        ):
            with self.subTest(extra=extra):
                result = self.publish(*extra)
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertFalse(os.path.exists(os.path.join(self.site, "launcher/latest.json")))
        result = self.publish(version='1.0"; "x": "y')
        self.assertEqual(result.returncode, 2)
        self.assertIn("unusable version", result.stderr)

    def test_a_url_of_its_own_under_the_base_is_honoured(self):
        result = self.publish("--url", BASE + "/files/setup-1.exe?v=1")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.manifest()["platforms"]["windows-x86_64"]["url"],
                         BASE + "/files/setup-1.exe?v=1")
        self.assertTrue(os.path.isfile(os.path.join(self.site, "files/setup-1.exe")))


    def test_a_query_that_needs_escaping_in_json_still_gives_a_valid_manifest(self):
        for query in ('?a"b', "?a\\b", "?x=\u00e9&y=%22"):
            with self.subTest(query=query):
                url = BASE + "/files/setup-1.exe" + query
                result = self.publish("--url", url)
                self.assertEqual(result.returncode, 0, result.stderr)
                entry = self.manifest()["platforms"]["windows-x86_64"]
                self.assertEqual(entry["url"], url)
                self.assertEqual(self.verify(BASE + "/files/setup-1.exe", entry["signature"])
                                 .returncode, 0)


class DemoSetup(unittest.TestCase):
    def test_the_setup_installs_the_launcher_into_the_folder_and_records_it(self):
        with tempfile.TemporaryDirectory() as scratch:
            env = dict(os.environ, PATH=STANDINS + os.pathsep + os.environ["PATH"],
                       XDG_CONFIG_HOME=os.path.join(scratch, "config"))
            folder = os.path.join(scratch, "Meus Jogos", "Quellmar")
            result = subprocess.run([DEMO_SETUP, "/S", "/NS", "/D=" + folder], env=env,
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            launcher = os.path.join(folder, "quellmar-launcher.exe")
            self.assertTrue(os.access(launcher, os.X_OK))
            key = UNINSTALL_KEY
            for name, value in (("DisplayVersion", DEMO_VERSION), ("InstallLocation", folder)):
                query = subprocess.run(["reg", "query", key, "/v", name], env=env,
                                       capture_output=True, text=True)
                self.assertIn(f"    {name}    REG_SZ    {value}\n", query.stdout)

            missing = subprocess.run([DEMO_SETUP, "/S", "/NS"], env=env, capture_output=True)
            self.assertNotEqual(missing.returncode, 0)


if __name__ == "__main__":
    unittest.main()
