"""What the window tests share: the paths CTest hands over, a private home
for each test (registry store, settings, shortcuts, temporary folder), the
installer driven through WebKitWebDriver with its exit status recorded, and
release servers on the address the test build has compiled in
(https://localhost on the demo port, demo CA).
"""
import http.server
import json
import os
import shutil
import ssl
import stat
import subprocess
import tempfile
import threading
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from product_facts import DEMO_PORT, DEMO_VERSION, UNINSTALL_KEY  # noqa: E402
from webdriver import Display, Session  # noqa: E402

INSTALLER = os.environ.get("QUELLMAR_INSTALLER", "")
PAGE_PROBE = os.environ.get("QUELLMAR_PAGE_PROBE", "")
STANDINS = os.environ.get("QUELLMAR_STANDINS", "")
DEMO_SETUP = os.environ.get("QUELLMAR_DEMO_SETUP", "")
SOURCE = os.environ.get("QUELLMAR_SOURCE", "")
RELEASE_PORT = DEMO_PORT


class Home:
    """A private folder tree standing in for the user's profile."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="quellmar-window-")
        # nginx serves the site as user nobody: the tree must be readable.
        os.chmod(self.root, 0o755)
        self.local_app_data = self.path("local")
        self.app_data = self.path("roaming")
        self.temp = self.path("tmp")
        for folder in (self.local_app_data, self.app_data, self.temp, self.path("home")):
            os.makedirs(folder, exist_ok=True)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def environment(self):
        env = dict(os.environ)
        env.update(
            {
                "PATH": STANDINS + os.pathsep + env.get("PATH", ""),
                "LOCALAPPDATA": self.local_app_data,
                "APPDATA": self.app_data,
                "TMPDIR": self.temp,
                "HOME": self.path("home"),
                "XDG_CONFIG_HOME": self.path("home", ".config"),
                "XDG_DATA_HOME": self.path("home", ".local", "share"),
                "XDG_RUNTIME_DIR": self.path("home", "run"),
                "NO_AT_BRIDGE": "1",
            }
        )
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        return env

    def record_installed_launcher(self, version, location):
        """Writes the launcher's uninstall entry into this home's registry
        stand-in, as the launcher's own setup program would."""
        key = UNINSTALL_KEY
        for name, data in (("DisplayVersion", version), ("InstallLocation", location)):
            subprocess.run(["reg", "add", key, "/v", name, "/d", data, "/f"],
                           env=self.environment(), check=True, capture_output=True)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Installer:
    """The installer in a WebDriver session, on a display of its own unless
    given one to share. The session starts a small wrapper that records the
    installer's exit status, since WebKitWebDriver keeps it to itself."""

    def __init__(self, home, extra_args=(), display=None):
        self.home = home
        # Copies of one home each keep their own wrapper and status.
        own = tempfile.mkdtemp(prefix="installer-", dir=home.root)
        self.status_file = os.path.join(own, "status")
        wrapper = os.path.join(own, "wrapper.sh")
        with open(wrapper, "w") as out:
            out.write(
                "#!/bin/sh\n"
                f"'{INSTALLER}' \"$@\"\n"
                f"echo $? > '{self.status_file}'\n"
            )
        os.chmod(wrapper, os.stat(wrapper).st_mode | stat.S_IEXEC)
        self.own_display = display is None
        self.display = Display() if self.own_display else display
        try:
            self.session = Session(
                wrapper, self.display, env=home.environment(), args=("--automation", *extra_args)
            )
        except Exception:
            if self.own_display:
                self.display.close()
            raise
        try:
            self.session.wait_for("return document.readyState === 'complete'")
        except Exception:
            self.close()
            raise

    def invoke(self, command, args=None, timeout=120):
        """Calls the page bridge; returns ("ok", value) or ("error", reason)."""
        return tuple(
            self.session.execute_async(
                "const [command, args, done] = arguments;"
                "window.__QUELLMAR__.invoke(command, args).then("
                "  (value) => done(['ok', JSON.stringify(value)]),"
                "  (reason) => done(['error', reason]));",
                command,
                args if args is not None else {},
                timeout=timeout,
            )
        )

    def exit_status(self, timeout=20):
        """The installer's exit status, once it has ended; None if it did not."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(self.status_file):
                with open(self.status_file) as f:
                    text = f.read().strip()
                if text:
                    return int(text)
            time.sleep(0.1)
        return None

    def close(self):
        self.session.close()
        if self.own_display:
            self.display.close()


class NginxRelease:
    """The demo release published with quellmar-release.sh and served by
    nginx through scripts/demo-server.sh."""

    def __init__(self, home, version=DEMO_VERSION):
        self.site = home.path("site")
        self.run = home.path("nginx")
        subprocess.run(
            [
                os.path.join(SOURCE, "tools/release/quellmar-release.sh"),
                "--setup", DEMO_SETUP, "--version", version,
                "--base-url", f"https://localhost:{RELEASE_PORT}",
                "--key", os.path.join(SOURCE, "demo/release-key/demo.key"),
                "--out", self.site,
            ],
            check=True,
            capture_output=True,
        )
        subprocess.run(
            [os.path.join(SOURCE, "scripts/demo-server.sh"), "start", self.site, self.run,
             str(RELEASE_PORT)],
            check=True,
            capture_output=True,
        )

    def setup_size(self):
        with open(os.path.join(self.site, "launcher/latest.json")) as file:
            manifest = json.load(file)
        path = manifest["platforms"]["windows-x86_64"]["url"].split(f":{RELEASE_PORT}/", 1)[1]
        return os.path.getsize(os.path.join(self.site, path))

    def stop(self):
        subprocess.run([os.path.join(SOURCE, "scripts/demo-server.sh"), "stop", self.run])


class StallingRelease:
    """A release server whose download sends a few bytes and then stalls,
    to close the window in the middle of an installation or to hold the
    progress screen still. It announces 50 MB and sends `sent_bytes` of
    them; with announce_size False the download comes without a length, as
    from a server that streams it."""

    def __init__(self, announce_size=True, sent_bytes=65536):
        base = f"https://localhost:{RELEASE_PORT}"
        manifest = json.dumps(
            {
                "version": "9.9.9",
                "platforms": {
                    "windows-x86_64": {"url": base + "/launcher/stall.exe", "signature": "x"}
                },
            }
        ).encode()
        self.release = threading.Event()
        self.download_started = threading.Event()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path == "/launcher/latest.json":
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(manifest)))
                    self.end_headers()
                    self.wfile.write(manifest)
                    return
                self.send_response(200)
                # Without a length the HTTP/1.0 body simply runs until the
                # connection closes.
                if announce_size:
                    self.send_header("Content-Length", str(50_000_000))
                self.end_headers()
                chunk = b"\0" * 65536
                for offset in range(0, sent_bytes, len(chunk)):
                    self.wfile.write(chunk[: sent_bytes - offset])
                self.wfile.flush()
                outer.download_started.set()
                outer.release.wait(60)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", RELEASE_PORT), Handler)
        self.server.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls = subprocess.run(["sh", os.path.join(SOURCE, "scripts/demo-tls.sh")], check=True,
                             capture_output=True, text=True).stdout.strip()
        context.load_cert_chain(os.path.join(tls, "server.pem"), os.path.join(tls, "server.key"))
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.release.set()
        self.server.shutdown()
        self.server.server_close()


class CountingServer:
    """A plain HTTP server on loopback that counts the requests it gets: any
    request means remote content got past the page's policy."""

    def __init__(self):
        self.requests = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.requests.append(self.path)
                body = b"/* remote */"
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
