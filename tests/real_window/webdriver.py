"""A small WebDriver client for the installer window.

Starts Xvfb and WebKitWebDriver, opens a session whose browser is the
installer itself (started with --automation, allowed only in test builds),
and offers the few commands the window tests use. Plain HTTP and JSON, no
third-party packages.
"""
import base64
import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Display:
    """An Xvfb server of its own, for one test run. Xvfb picks a free display
    number itself (-displayfd), so tests may run side by side. A server that
    does not answer a client is replaced, so that no test of the window fails
    for want of a display; what the server said is kept for a failure's
    message (log())."""

    def __init__(self, width=1920, height=1080):
        for _ in range(3):
            self.errors = tempfile.TemporaryFile()
            read_end, write_end = os.pipe()
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
                 "-nolisten", "tcp"],
                stdout=subprocess.DEVNULL,
                stderr=self.errors,
                pass_fds=(write_end,),
            )
            os.close(write_end)
            with os.fdopen(read_end) as numbers:
                number = numbers.readline().strip()
            self.name = f":{number}"
            if number and self.answers():
                return
            said = self.log()
            self.process.kill()
            self.process.wait()
            self.errors.close()
        raise RuntimeError(f"Xvfb started no display that answers: {said}")

    def answers(self):
        deadline = time.time() + 10
        while self.process.poll() is None and time.time() < deadline:
            try:
                probe = subprocess.run(["xdpyinfo", "-display", self.name], capture_output=True,
                                       timeout=5)
            except subprocess.TimeoutExpired:
                continue
            if probe.returncode == 0:
                return True
            time.sleep(0.1)
        return False

    def log(self):
        """What Xvfb wrote on its standard error."""
        self.errors.seek(0)
        return self.errors.read().decode(errors="replace")

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.errors.close()


class WebDriverError(Exception):
    def __init__(self, message, error=None):
        super().__init__(message)
        self.error = error  # WebDriver's error code, e.g. "stale element reference"


class Session:
    """A WebDriver session driving one installer process."""

    def __init__(self, program, display, env=None, args=("--automation",)):
        self.port = free_port()
        self.env = dict(os.environ if env is None else env)
        self.env["DISPLAY"] = display.name
        self.env.pop("WAYLAND_DISPLAY", None)
        self.log = tempfile.TemporaryFile()
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"],
            env=self.env,
            stdout=self.log,
            stderr=self.log,
        )
        deadline = time.time() + 15
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.5).close()
                break
            except OSError:
                if time.time() > deadline:
                    raise RuntimeError("WebKitWebDriver did not start")
                time.sleep(0.1)
        caps = {
            "capabilities": {
                "alwaysMatch": {
                    "webkitgtk:browserOptions": {"binary": program, "args": list(args)}
                }
            }
        }
        try:
            answer = self.request("POST", "/session", caps)
        except Exception:
            self.driver.kill()
            self.driver.wait()
            self.log.close()
            raise
        self.id = answer["sessionId"]

    def request(self, method, path, body=None, timeout=120):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        payload = None if body is None else json.dumps(body)
        headers = {"Content-Type": "application/json"} if payload is not None else {}
        connection.request(method, path, payload, headers)
        response = connection.getresponse()
        data = json.loads(response.read() or b"{}")
        connection.close()
        value = data.get("value")
        if response.status >= 400:
            error = value.get("error") if isinstance(value, dict) else None
            raise WebDriverError(f"{method} {path}: {value}", error)
        return value

    def command(self, method, path, body=None, timeout=120):
        return self.request(method, f"/session/{self.id}{path}", body, timeout)

    def execute(self, script, *args):
        return self.command("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=120):
        self.command("POST", "/timeouts", {"script": int(timeout * 1000)})
        return self.command(
            "POST", "/execute/async", {"script": script, "args": list(args)}, timeout + 30
        )

    def wait_for(self, script, timeout=30):
        """Polls `script` (a sync script body) until it returns a truthy value."""
        deadline = time.time() + timeout
        while True:
            value = self.execute(script)
            if value:
                return value
            if time.time() > deadline:
                raise TimeoutError(f"never true: {script}")
            time.sleep(0.1)

    def screenshot(self, path):
        data = self.command("GET", "/screenshot")
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def close(self):
        try:
            self.request("DELETE", f"/session/{self.id}", timeout=20)
        except Exception:
            pass
        self.driver.terminate()
        try:
            self.driver.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.driver.kill()
        self.log.close()


def find_window(display, title, timeout=20):
    """The X id of the top-level window with this title, by xdotool."""
    deadline = time.time() + timeout
    env = dict(os.environ, DISPLAY=display.name)
    while time.time() < deadline:
        found = subprocess.run(
            ["xdotool", "search", "--name", "^" + re.sub(r"([][(){}.*+?^$|\\])", r"\\\1", title) + "$"],
            env=env,
            capture_output=True,
            text=True,
        )
        ids = found.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.1)
    raise TimeoutError(f"no window titled {title}")


def x_tool(display, *command):
    env = dict(os.environ, DISPLAY=display.name)
    return subprocess.run(command, env=env, capture_output=True, text=True, check=True).stdout


def have_tools(*names):
    return all(shutil.which(n) for n in names)
