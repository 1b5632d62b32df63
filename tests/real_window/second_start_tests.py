"""Second starts of the installer that must never hang or open a second
window: another user squatting on socket names, a first copy that is stopped,
a peer that connects and says nothing, and the places where copies meet. The
copies run without WebDriver where only their windows and exit statuses
matter; CTest runs each class on its own (tests/real_window/CMakeLists.txt).
"""
import os
import select
import signal
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from fixtures import INSTALLER, Home, Installer  # noqa: E402
from webdriver import Display  # noqa: E402

# A later start waits at most 3 s for the first copy once its display is
# open; the rest is room for loading GTK and WebKit on a busy machine, with
# several starts at once.
START_BOUND = 15
# The first copy lets a connected peer go after 2 s of silence.
PEER_BOUND = 2


def visible_installer_windows(display):
    found = subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--name", "^Instalar Quellmar$"],
        env=dict(os.environ, DISPLAY=display.name), capture_output=True, text=True)
    return found.stdout.split()


def window_of(display, process, timeout=60):
    """The visible installer window of `process`, unless it ends first."""
    deadline = time.time() + timeout
    while time.time() < deadline and process.poll() is None:
        found = subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(process.pid), "--name",
             "^Instalar Quellmar$"],
            env=dict(os.environ, DISPLAY=display.name), capture_output=True, text=True)
        if found.stdout.split():
            return found.stdout.split()[0]
        time.sleep(0.1)
    raise TimeoutError(f"process {process.pid} showed no window")


class Started:
    """One later start: its exit status (None when it had not ended within
    the bound and was killed), standard error and time taken."""

    def __init__(self, env):
        self.began = time.time()
        self.process = subprocess.Popen([INSTALLER], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True)

    def finish(self):
        try:
            _, self.stderr = self.process.communicate(
                timeout=max(0.1, self.began + START_BOUND - time.time()))
            self.status = self.process.returncode
        except subprocess.TimeoutExpired:
            self.process.kill()
            _, self.stderr = self.process.communicate()
            self.status = None
        self.seconds = time.time() - self.began
        return self


def later_start(env):
    return Started(env).finish()


class SecondStartTest(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.addCleanup(self.home.remove)
        self.display = Display()
        self.addCleanup(self.display.close)
        self.env = dict(self.home.environment(), DISPLAY=self.display.name)
        self.env.pop("WAYLAND_DISPLAY", None)

    def start_first(self, env=None, timeout=60):
        """A first copy, once its window shows; ended when the test ends.
        Now and then Xvfb refuses a connection right after a copy was
        killed (seen with every build of the window): a start that could not
        open the display at all is tried once more."""
        for attempt in (1, 2):
            log = open(self.home.path(f"first-{time.time()}.log"), "w+")
            self.addCleanup(log.close)
            process = subprocess.Popen([INSTALLER], env=env or self.env,
                                       stdout=subprocess.DEVNULL, stderr=log)

            def end(process=process):
                process.send_signal(signal.SIGCONT)
                process.kill()
                process.wait()

            self.addCleanup(end)
            try:
                return process, window_of(self.display, process, timeout)
            except TimeoutError:
                log.seek(0)
                said = log.read()
                if attempt == 1 and process.poll() == 101 and "no display could be opened" in said:
                    continue
                raise AssertionError(f"no window; the copy ended with {process.poll()}: {said}")

    def assertForwarded(self, started, window):
        self.assertEqual((started.status, started.stderr), (0, ""))
        self.assertEqual(visible_installer_windows(self.display), [window])


SQUATTER = r"""
import socket, sys, time
name = sys.argv[1].encode()
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(b"\0" + name)
listener.listen(0)
held = []
while True:  # fill the queue; never accept
    client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    client.setblocking(False)
    try:
        client.connect(b"\0" + name)
    except BlockingIOError:
        break
    held.append(client)
print("ready", flush=True)
sys.stdin.read()
"""


@unittest.skipUnless(os.geteuid() == 0, "needs root to act as another user")
class AnotherUser(SecondStartTest):
    def test_another_user_squatting_on_a_socket_name_neither_blocks_nor_takes_a_start(self):
        # The abstract name a copy of this user on this display would be
        # found under: anyone on the machine can bind it first.
        name = f"quellmar-installer-{os.getuid()}-{self.display.name}"
        squatter = subprocess.Popen(
            ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
             sys.executable, "-c", SQUATTER, name],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(squatter.wait)
        self.addCleanup(squatter.stdout.close)
        self.addCleanup(squatter.stdin.close)
        self.assertEqual(squatter.stdout.readline().strip(), "ready")

        _, window = self.start_first(timeout=START_BOUND)
        self.assertForwarded(later_start(self.env), window)


class AStoppedFirstCopy(SecondStartTest):
    def test_starts_beside_a_stopped_first_copy_end_in_time_with_a_message_and_no_window(self):
        first, window = self.start_first()
        first.send_signal(signal.SIGSTOP)
        # All at once, more than the queue of requests a first copy keeps.
        starts = [Started(self.env) for _ in range(12)]
        for started in starts:
            started.finish()
            self.assertEqual(started.status, 101, f"after {started.seconds:.1f} s")
            self.assertTrue(started.stderr.startswith(
                f"falha ao iniciar o instalador: the installer is already open on display "
                f"{self.display.name} but did not answer"), started.stderr)
        self.assertEqual(visible_installer_windows(self.display), [window])

        # Running again, it takes new starts as before.
        first.send_signal(signal.SIGCONT)
        self.assertForwarded(later_start(self.env), window)


def listening_socket_names(pid):
    """The names of the Unix sockets that process `pid` listens on, as
    /proc/net/unix gives them ("@" for an abstract name)."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        target = os.readlink(f"/proc/{pid}/fd/{fd}")
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    names = []
    with open("/proc/net/unix") as table:
        next(table)
        for line in table:
            fields = line.split()
            # Flags 00010000: accepting connections.
            if len(fields) >= 8 and fields[6] in inodes and int(fields[3], 16) & 0x10000:
                names.append(fields[7])
    return names


def connect_to(name):
    peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    peer.connect("\0" + name[1:] if name.startswith("@") else name)
    return peer


class ASilentPeer(SecondStartTest):
    def test_peers_that_send_nothing_neither_freeze_the_window_nor_hold_up_a_start(self):
        installer = Installer(self.home)
        self.addCleanup(installer.close)
        window = visible_installer_windows(installer.display)[0]
        pid = int(subprocess.run(["xdotool", "getwindowpid", window], capture_output=True,
                                 text=True, env=dict(os.environ, DISPLAY=installer.display.name),
                                 check=True).stdout)
        names = listening_socket_names(pid)
        self.assertEqual(len(names), 1, names)
        silent = [connect_to(names[0]) for _ in range(6)]
        self.addCleanup(lambda: [peer.close() for peer in silent])

        began = time.time()
        self.assertEqual(installer.invoke("window.title"), ("ok", '"Instalar Quellmar"'))
        self.assertLess(time.time() - began, 1.0)
        env = dict(self.env, DISPLAY=installer.display.name)
        started = later_start(env)
        self.assertEqual((started.status, started.stderr), (0, ""))
        self.assertEqual(visible_installer_windows(installer.display), [window])

        # And each silent peer is let go in time.
        for peer in silent:
            readable, _, _ = select.select([peer], [], [], PEER_BOUND + 3)
            self.assertEqual(readable, [peer])
            self.assertEqual(peer.recv(1), b"")


class TheMeetingPlace(SecondStartTest):
    def test_copies_meet_in_a_private_folder_and_find_one_another_again_after_a_crash(self):
        open_folder = self.home.path("open")
        os.makedirs(open_folder)
        os.chmod(open_folder, 0o777)
        without_runtime = {k: v for k, v in self.env.items() if k != "XDG_RUNTIME_DIR"}
        cases = [
            ("the session's runtime folder", self.env),
            ("no runtime folder: one under the cache folder", without_runtime),
            ("a runtime folder open to others is passed over",
             dict(self.env, XDG_RUNTIME_DIR=open_folder)),
        ]
        for label, env in cases:
            with self.subTest(label):
                for attempt in ("first", "after a crash"):
                    first, window = self.start_first(env)
                    self.assertForwarded(later_start(env), window)
                    first.kill()
                    first.wait()
                self.assertEqual(os.listdir(open_folder), [])


if __name__ == "__main__":
    unittest.main()
