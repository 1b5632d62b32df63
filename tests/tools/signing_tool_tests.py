"""Authenticode signing: quellmar-sign.sh signs a Windows program of the
Windows build with a code-signing certificate of the tests' own CA; the
signed program verifies with osslsigncode against that CA and still runs
under Wine, a program changed after signing no longer verifies, and removing
the signature gives back the program as published. A loopback RFC 3161 service
(openssl ts) countersigns when asked.

    signing_tool_tests.py PROGRAM_EXE WINE_COMMAND...
"""
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
TOOL = os.path.join(SOURCE, "tools/release/quellmar-sign.sh")
PROGRAM = ""
WINE = []
PASSWORD = "senha de teste ç"


def openssl(*arguments, cwd):
    subprocess.run(["openssl", *arguments], cwd=cwd, check=True, capture_output=True)


def make_certificates(folder):
    """A CA, a code-signing certificate and a time-stamping certificate it
    signed, the publisher's key as a PKCS#12 file, an encrypted PEM key and
    a plain PEM key, and a second CA that signed nothing."""
    for name in ("ca", "other-ca"):
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                "-subj", f"/CN=Quellmar {name} for tests", "-keyout", f"{name}.key",
                "-out", f"{name}.pem", "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    for name, usage in (("publisher", "codeSigning"), ("tsa", "critical,timeStamping")):
        with open(os.path.join(folder, f"{name}.ext"), "w") as ext:
            ext.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                      f"extendedKeyUsage={usage}\n")
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN=Quellmar {name} for tests",
                "-keyout", f"{name}.key", "-out", f"{name}.csr", cwd=folder)
        openssl("x509", "-req", "-in", f"{name}.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-days", "2", "-extfile", f"{name}.ext", "-out", f"{name}.pem",
                cwd=folder)
    openssl("pkcs12", "-export", "-in", "publisher.pem", "-inkey", "publisher.key",
            "-out", "publisher.p12", "-passout", "pass:" + PASSWORD, cwd=folder)
    openssl("pkey", "-in", "publisher.key", "-aes256", "-out", "publisher-encrypted.key",
            "-passout", "pass:" + PASSWORD, cwd=folder)
    with open(os.path.join(folder, "tsa.cnf"), "w") as config:
        config.write("[tsa]\ndefault_tsa = tsa_config\n[tsa_config]\nserial = ./tsa.serial\n"
                     "signer_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                     "digests = sha256, sha384, sha512\naccuracy = secs:1\n"
                     "ess_cert_id_alg = sha256\n")
    with open(os.path.join(folder, "tsa.serial"), "w") as serial:
        serial.write("01\n")


class TimeStampingService:
    """RFC 3161 over HTTP on loopback: each query is answered by openssl ts
    with the tests' time-stamping certificate."""

    def __init__(self, folder):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers["Content-Length"]))
                with tempfile.TemporaryDirectory() as scratch:
                    with open(os.path.join(scratch, "query"), "wb") as out:
                        out.write(query)
                    openssl("ts", "-reply", "-config", "tsa.cnf",
                            "-queryfile", os.path.join(scratch, "query"),
                            "-signer", "tsa.pem", "-inkey", "tsa.key", "-chain", "ca.pem",
                            "-out", os.path.join(scratch, "reply"), cwd=folder)
                    with open(os.path.join(scratch, "reply"), "rb") as reply:
                        answer = reply.read()
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(answer)))
                self.end_headers()
                self.wfile.write(answer)

            def log_message(self, *_):
                pass

        self.server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


class SigningTool(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.certificates = tempfile.TemporaryDirectory()
        cls.keys = cls.certificates.name
        make_certificates(cls.keys)

    @classmethod
    def tearDownClass(cls):
        cls.certificates.cleanup()

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)

    def key(self, name):
        return os.path.join(self.keys, name)

    def sign(self, *credentials, password=PASSWORD, out=None, path=None, extra=(),
             program=None):
        out = out or os.path.join(self.scratch.name, "signed program.exe")
        env = dict(os.environ)
        env.pop("QUELLMAR_SIGNING_PASSWORD", None)
        if password is not None:
            env["QUELLMAR_SIGNING_PASSWORD"] = password
        if path is not None:
            env["PATH"] = path
        result = subprocess.run([TOOL, "--program", program or PROGRAM, "--out", out,
                                 *credentials, *extra],
                                env=env, capture_output=True, text=True)
        return result, out

    def verify(self, program, ca="ca.pem", *extra):
        return subprocess.run(["osslsigncode", "verify", "-CAfile", self.key(ca), *extra,
                               "-in", program], capture_output=True, text=True)

    def run_under_wine(self, program, request):
        """The exit code, standard output and standard error of `program`
        given `request`. The output goes through files, not pipes: services
        that Wine starts with a program may outlive it holding a pipe open."""
        output, errors = (os.path.join(self.scratch.name, name) for name in ("output", "errors"))
        with open(output, "wb") as out, open(errors, "wb") as err:
            ran = subprocess.run([*WINE, program], input=request.encode(), stdout=out, stderr=err,
                                 timeout=120)
        with open(output, encoding="utf-8") as out, open(errors, errors="replace") as err:
            return ran.returncode, out.read(), err.read()

    def assert_runs_under_wine(self, program):
        """The signed program still starts and runs its own code: the
        installer, with no WebView2 runtime under Wine, ends with its start-up
        failure; the headless driver answers a request."""
        exit_code, answer, errors = self.run_under_wine(program, '{"id":1,"cmd":"INSTALL","args":{}}\n')
        if os.path.basename(PROGRAM).startswith("quellmar-installer"):
            self.assertEqual(exit_code, 101, errors)
            self.assertIn("falha ao iniciar o instalador", errors)
        else:
            self.assertEqual(exit_code, 0, errors)
            self.assertEqual(answer.strip(), '{"id":1,"err":"unknown command `INSTALL`"}')

    def pkcs12(self):
        return ("--pkcs12", self.key("publisher.p12"))

    def assert_no_output(self, out):
        self.assertFalse(os.path.exists(out))
        self.assertFalse(os.path.exists(out + ".part"))

    def test_a_program_signed_with_either_form_of_the_key_verifies_and_still_runs_under_wine(self):
        for credentials, password in (
            (self.pkcs12(), PASSWORD),
            (("--certificate", self.key("publisher.pem"),
              "--key", self.key("publisher-encrypted.key")), PASSWORD),
            (("--certificate", self.key("publisher.pem"), "--key", self.key("publisher.key")),
             None),
        ):
            with self.subTest(credentials=credentials[0], password=password is not None):
                result, signed = self.sign(*credentials, password=password)
                self.assertEqual(result.returncode, 0, result.stderr)
                verified = self.verify(signed)
                self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
                self.assertIn("Message digest algorithm  : SHA256", verified.stdout)
                self.assertIn("Signature verification: ok", verified.stdout)
                self.assertIn("Text description: Quellmar", verified.stdout)

                self.assert_runs_under_wine(signed)

    def test_removing_the_signature_gives_back_the_program_as_published(self):
        # How a person compares a published, signed installer with the
        # program they built from the same sources. A release is stripped, as
        # here: its size is then a multiple of the file alignment, and the
        # signature needs no padding that would stay behind.
        published = os.path.join(self.scratch.name, "published.exe")
        subprocess.run(["x86_64-w64-mingw32-strip", "-o", published, PROGRAM], check=True)
        result, signed = self.sign(*self.pkcs12(), program=published)
        self.assertEqual(result.returncode, 0, result.stderr)
        unsigned = os.path.join(self.scratch.name, "unsigned.exe")
        subprocess.run(["osslsigncode", "remove-signature", "-in", signed, "-out", unsigned],
                       check=True, capture_output=True)
        with open(published, "rb") as built, open(unsigned, "rb") as stripped:
            self.assertTrue(built.read() == stripped.read(), "not the program as published")

    def test_a_changed_program_or_an_untrusted_publisher_fails_verification(self):
        result, signed = self.sign(*self.pkcs12())
        self.assertEqual(result.returncode, 0, result.stderr)
        changed = os.path.join(self.scratch.name, "changed.exe")
        with open(signed, "rb") as file:
            content = bytearray(file.read())
        # Halfway lies in the program's code, which the digest covers.
        content[len(content) // 2] ^= 0x01
        with open(changed, "wb") as file:
            file.write(content)
        for program, ca in ((changed, "ca.pem"), (signed, "other-ca.pem")):
            with self.subTest(program=os.path.basename(program), ca=ca):
                verified = self.verify(program, ca)
                self.assertNotEqual(verified.returncode, 0, verified.stdout)
                self.assertNotIn("Signature verification: ok", verified.stdout)

    def test_the_password_reaches_osslsigncode_without_being_an_argument(self):
        # An osslsigncode first on PATH that writes down its arguments and
        # hands over to the real one.
        fake = os.path.join(self.scratch.name, "bin")
        os.mkdir(fake)
        record = os.path.join(self.scratch.name, "arguments")
        with open(os.path.join(fake, "osslsigncode"), "w") as script:
            script.write(f'#!/bin/sh\nprintf "%s\\n" "$@" > "{record}"\n'
                         f'exec {shutil.which("osslsigncode")} "$@"\n')
        os.chmod(os.path.join(fake, "osslsigncode"), 0o755)
        result, signed = self.sign(*self.pkcs12(), path=fake + os.pathsep + os.environ["PATH"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.verify(signed).returncode, 0)
        with open(record) as file:
            arguments = file.read().splitlines()
        self.assertIn("-readpass", arguments)
        self.assertFalse([a for a in arguments if PASSWORD in a or a == "-pass"], arguments)

    def test_a_wrong_or_missing_password_fails_and_leaves_nothing(self):
        for credentials, password in (
            (self.pkcs12(), "not the password"),
            (self.pkcs12(), None),
            (("--certificate", self.key("publisher.pem"),
              "--key", self.key("publisher-encrypted.key")), "not the password"),
        ):
            with self.subTest(credentials=credentials[0], password=password):
                result, out = self.sign(*credentials, password=password)
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertIn("osslsigncode could not sign", result.stderr)
                self.assert_no_output(out)

    def test_a_time_stamp_is_added_and_verifies_and_an_unreachable_service_fails(self):
        service = TimeStampingService(self.keys)
        self.addCleanup(service.close)
        result, signed = self.sign(*self.pkcs12(), extra=("--timestamp", service.url))
        self.assertEqual(result.returncode, 0, result.stderr)
        verified = self.verify(signed, "ca.pem", "-TSA-CAfile", self.key("ca.pem"))
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
        self.assertIn("Timestamp Server Signature verification: ok", verified.stdout)

        closed = http.server.HTTPServer(("127.0.0.1", 0), http.server.BaseHTTPRequestHandler)
        unreachable = f"http://127.0.0.1:{closed.server_address[1]}/"
        closed.server_close()
        result, out = self.sign(*self.pkcs12(), out=os.path.join(self.scratch.name, "ts.exe"),
                                extra=("--timestamp", unreachable))
        self.assertEqual(result.returncode, 2, result.stdout)
        self.assert_no_output(out)

    def test_the_program_may_be_signed_in_place(self):
        copy = os.path.join(self.scratch.name, "quellmar-installer.exe")
        shutil.copyfile(PROGRAM, copy)
        result = subprocess.run([TOOL, "--program", copy, "--out", copy, *self.pkcs12()],
                                env=dict(os.environ, QUELLMAR_SIGNING_PASSWORD=PASSWORD),
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.verify(copy).returncode, 0)

    def test_incomplete_or_conflicting_arguments_are_refused(self):
        publisher, key = self.key("publisher.pem"), self.key("publisher.key")
        for arguments, message in (
            (("--program", PROGRAM, "--pkcs12", self.key("publisher.p12")), "usage"),
            (("--program", PROGRAM, "--out", "x.exe", "--certificate", publisher), "usage"),
            (("--program", PROGRAM, "--out", "x.exe", "--pkcs12", self.key("publisher.p12"),
              "--key", key), "not both"),
            (("--program", PROGRAM, "--out", "x.exe", "--pkcs12", self.key("missing.p12")),
             "no PKCS#12 file"),
            (("--program", "missing.exe", "--out", "x.exe", "--certificate", publisher,
              "--key", key), "no program"),
            (("--program", PROGRAM, "--out", "x.exe", "--certificate", publisher, "--key", key,
              "--timestamp", "ftp://example.invalid/"), "time-stamping address"),
            (("--program", PROGRAM, "--out"), "needs a value"),
            (("--program", PROGRAM, "--password", PASSWORD), "unknown argument"),
        ):
            with self.subTest(arguments=arguments):
                result = subprocess.run([TOOL, *arguments], cwd=self.scratch.name,
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertIn(message, result.stderr)
                self.assert_no_output(os.path.join(self.scratch.name, "x.exe"))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: signing_tool_tests.py PROGRAM_EXE WINE_COMMAND...")
    PROGRAM = os.path.abspath(sys.argv[1])
    WINE = sys.argv[2:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
