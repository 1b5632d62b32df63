"""Runs one command beside a release of the Windows test setup program served
on the address the test build has compiled in (https://localhost on the demo
port, demo CA), whose setup download opens with PIECES small pieces of
PIECE_BYTES, each after a pause, so that the installer has read each piece
whole before the next comes, and then sends the rest at once:

    with_chunked_release.py SOURCE SETUP_EXE PIECE_BYTES PIECES PAUSE_MS -- COMMAND...

The command gets QUELLMAR_TEST_PIECE_BYTES, QUELLMAR_TEST_PIECES and
QUELLMAR_TEST_SETUP_BYTES in its environment, and its exit status is this
script's.
"""
import http.server
import json
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from product_facts import DEMO_PORT  # noqa: E402


def publish(source, setup, site):
    subprocess.run(
        [os.path.join(source, "tools/release/quellmar-release.sh"),
         "--setup", setup, "--version", "1.4.0",
         "--base-url", f"https://localhost:{DEMO_PORT}",
         "--key", os.path.join(source, "demo/release-key/demo.key"), "--out", site],
        check=True, capture_output=True)
    with open(os.path.join(site, "launcher/latest.json")) as file:
        url = json.load(file)["platforms"]["windows-x86_64"]["url"]
    return url.split(f":{DEMO_PORT}", 1)[1]


def main():
    source, setup, piece, pieces, pause_ms, separator, *command = sys.argv[1:]
    if separator != "--" or not command:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory() as work:
        site = os.path.join(work, "site")
        setup_path = publish(source, setup, site)
        with open(os.path.join(site, setup_path.lstrip("/")), "rb") as file:
            body = file.read()
        piece, pieces = int(piece), int(pieces)

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                path = os.path.join(site, self.path.lstrip("/"))
                if ".." in self.path or not os.path.isfile(path):
                    self.send_error(404)
                    return
                with open(path, "rb") as file:
                    content = file.read()
                self.send_response(200)
                self.send_header("Content-Length", str(len(content)))
                self.end_headers()
                paced = pieces if self.path == setup_path else 0
                for index in range(paced):
                    if index:
                        time.sleep(int(pause_ms) / 1000)
                    self.wfile.write(content[index * piece:(index + 1) * piece])
                    self.wfile.flush()
                time.sleep(int(pause_ms) / 1000)
                self.wfile.write(content[paced * piece:])

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", DEMO_PORT), Handler)
        server.daemon_threads = True
        tls = subprocess.run(["sh", os.path.join(source, "scripts/demo-tls.sh")], check=True,
                             capture_output=True, text=True).stdout.strip()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(tls, "server.pem"), os.path.join(tls, "server.key"))
        server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            environment = dict(os.environ, QUELLMAR_TEST_PIECE_BYTES=str(piece),
                               QUELLMAR_TEST_PIECES=str(pieces),
                               QUELLMAR_TEST_SETUP_BYTES=str(len(body)))
            sys.exit(subprocess.run(command, env=environment).returncode)
        finally:
            server.shutdown()
            server.server_close()


if __name__ == "__main__":
    main()
