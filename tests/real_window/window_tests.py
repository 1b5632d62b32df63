"""Tests of the real installer window under Xvfb, driven by WebKitWebDriver
(test builds allow automation with --automation). CTest runs each class on
its own; see tests/real_window/CMakeLists.txt for the paths it hands over.
"""
import json
import os
import re
import signal
import struct
import tempfile
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from fixtures import (  # noqa: E402
    DEMO_VERSION,
    INSTALLER,
    PAGE_PROBE,
    CountingServer,
    Home,
    Installer,
    NginxRelease,
    StallingRelease,
)
from screenshots import capture_views  # noqa: E402
from webdriver import Display, WebDriverError, find_window, x_tool  # noqa: E402


def wait_for_other_window(display, known, timeout=30):
    """The first visible top-level window of the installer other than `known`."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--class", "quellmar-installer"],
            env=dict(os.environ, DISPLAY=display.name), capture_output=True, text=True)
        others = [w for w in found.stdout.split() if w != known]
        if others:
            return others[0]
        time.sleep(0.1)
    raise TimeoutError("no second window appeared")


class WindowTest(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.addCleanup(self.home.remove)

    def open_installer(self):
        installer = Installer(self.home)
        self.addCleanup(installer.close)
        return installer


class TheWindow(WindowTest):
    def test_the_window_is_a_centred_undecorated_fixed_1120_by_640_window(self):
        installer = self.open_installer()
        display = installer.display
        window = find_window(display, "Instalar Quellmar")
        info = x_tool(display, "xwininfo", "-id", window)
        self.assertIn("Width: 1120", info)
        self.assertIn("Height: 640", info)
        # Centred on the 1920 x 1080 screen.
        self.assertIn("Absolute upper-left X:  400", info)
        self.assertIn("Absolute upper-left Y:  220", info)

        hints = x_tool(display, "xprop", "-id", window, "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS",
                       "_NET_WM_ICON")
        # MWM_HINTS_DECORATIONS set, with no decorations.
        self.assertIn("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0", hints)
        # Minimum equal to maximum: the edges cannot resize it, nothing can
        # maximise it.
        self.assertIn("program specified minimum size: 1120 by 640", hints)
        self.assertIn("program specified maximum size: 1120 by 640", hints)
        self.assertNotIn("_NET_WM_ICON:  not found", hints)

        state = json.loads(installer.invoke("window.state")[1])
        self.assertEqual(state["resizable"], False)
        self.assertEqual(state["decorated"], False)
        self.assertEqual(installer.invoke("window.title"), ("ok", '"Instalar Quellmar"'))
        # A screen with room for it: the page is drawn at its own size.
        self.assertEqual(installer.session.execute("return [innerWidth, innerHeight]"),
                         [1120, 640])

    def test_on_a_screen_too_small_for_it_the_whole_window_fits_and_the_page_keeps_its_size(self):
        display = Display(1024, 600)
        self.addCleanup(display.close)
        installer = Installer(self.home, display=display)
        self.addCleanup(installer.close)
        info = x_tool(display, "xwininfo", "-id", find_window(display, "Instalar Quellmar"))
        geometry = dict(re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info))
        # The largest window of the page's exact aspect (7 x 4) inside the
        # screen, centred on it, and the page zoomed out to fill it.
        self.assertEqual(
            {name: int(value) for name, value in geometry.items()},
            {"Absolute upper-left X": 1, "Absolute upper-left Y": 8, "Width": 1022,
             "Height": 584})
        self.assertEqual(installer.session.execute("return [innerWidth, innerHeight]"),
                         [1120, 640])


    def test_pressing_the_drag_region_itself_moves_the_window_and_nothing_else_does(self):
        installer = self.open_installer()
        display = installer.display
        installer.session.wait_for("return document.querySelector('[data-drag-region]') !== null")
        bar = installer.session.execute(
            "const bar = document.querySelector('[data-drag-region]');"
            "const r = bar.getBoundingClientRect();"
            "const free = [...Array(40).keys()].map((i) => r.right - 200 - i * 5)"
            "  .find((x) => document.elementFromPoint(x, r.top + r.height / 2) === bar);"
            "return {x: free, y: r.top + r.height / 2};"
        )
        self.assertIsNotNone(bar["x"], "no bare spot on the drag region")

        def drag_from(x, y):
            x_tool(display, "xdotool", "mousemove", "--sync", str(400 + x), str(220 + y))
            x_tool(display, "xdotool", "mousedown", "1")
            time.sleep(0.3)
            for step in range(1, 11):
                x_tool(display, "xdotool", "mousemove", "--sync", str(400 + x + 10 * step),
                       str(220 + y + 10 * step))
                time.sleep(0.03)
            x_tool(display, "xdotool", "mouseup", "1")
            time.sleep(0.3)
            return json.loads(installer.invoke("window.position")[1])

        self.assertEqual(json.loads(installer.invoke("window.position")[1]), {"x": 400, "y": 220})
        # Pressed outside the drag region: the window stays.
        self.assertEqual(drag_from(bar["x"], 300), {"x": 400, "y": 220})
        # Pressed on the bar itself: the window follows the pointer. (No
        # window manager runs here; GTK moves the window itself.)
        self.assertEqual(drag_from(int(bar["x"]), int(bar["y"])), {"x": 500, "y": 320})
        # That press is used up: a call with no new press behind it is refused.
        self.assertEqual(installer.invoke("window.start_dragging"),
                         ("error", "no mouse press to drag from"))


class ThePolicy(WindowTest):
    def test_remote_images_fonts_scripts_connections_and_pages_are_blocked(self):
        remote = CountingServer()
        self.addCleanup(remote.stop)
        installer = self.open_installer()
        base = f"http://127.0.0.1:{remote.port}"
        outcome = installer.session.execute_async(
            """
            const [base, done] = arguments;
            const loads = (element) => new Promise((resolve) => {
              element.onload = () => resolve('loaded');
              element.onerror = () => resolve('blocked');
              document.body.appendChild(element);
            });
            const image = (src) => { const i = new Image(); i.src = src; return loads(i); };
            const script = document.createElement('script');
            script.src = base + '/script.js';
            const pixel = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJ' +
                          'AAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
            Promise.all([
              image(base + '/image.png'),
              image(pixel),
              new FontFace('Remote', `url(${base}/font.woff2)`).load().then(
                () => 'loaded', () => 'blocked'),
              loads(script),
              fetch(base + '/data.json').then(() => 'loaded', () => 'blocked'),
            ]).then(([remoteImage, dataImage, font, script, connection]) =>
              done({remoteImage, dataImage, font, script, connection}));
            """,
            base,
            timeout=30,
        )
        self.assertEqual(
            outcome,
            {"remoteImage": "blocked", "dataImage": "loaded", "font": "blocked",
             "script": "blocked", "connection": "blocked"},
        )

        # Neither navigation nor a new window leaves the program's scheme.
        opened = installer.session.execute(
            f"location.href = '{base}/page.html'; return window.open('{base}/popup.html') === null;"
        )
        self.assertTrue(opened)
        time.sleep(1.5)
        self.assertEqual(installer.session.command("GET", "/url"), "quellmar://localhost/index.html")
        self.assertEqual(remote.requests, [])

    def test_the_page_cannot_connect_even_to_its_own_origin_while_the_bridge_answers(self):
        installer = self.open_installer()
        outcome = installer.session.execute_async(
            """
            const done = arguments[0];
            const blocked = [];
            document.addEventListener(
                'securitypolicyviolation', (e) => blocked.push([e.effectiveDirective, e.blockedURI]));
            const request = (url) => new Promise((resolve) => {
              const xhr = new XMLHttpRequest();
              xhr.onload = () => resolve('loaded');
              xhr.onerror = () => resolve('blocked');
              try { xhr.open('GET', url); xhr.send(); } catch (e) { resolve('blocked'); }
            });
            (async () => {
              const tried = {
                fetch: await fetch('quellmar://localhost/index.html').then(
                    () => 'loaded', () => 'blocked'),
                relativeFetch: await fetch('/index.html').then(() => 'loaded', () => 'blocked'),
                request: await request('/index.html'),
              };
              // The bridge travels over the script message channel, which no
              // policy directive governs.
              const bridge = await window.__QUELLMAR__.invoke('app.name');
              done({tried, bridge, blocked});
            })().catch((e) => done(String(e)));
            """,
            timeout=30,
        )
        self.assertIsInstance(outcome, dict, outcome)
        self.assertEqual(outcome["tried"],
                         {"fetch": "blocked", "relativeFetch": "blocked", "request": "blocked"})
        self.assertEqual(outcome["bridge"], "Instalador Quellmar")
        self.assertEqual({tuple(b) for b in outcome["blocked"]},
                         {("connect-src", "quellmar://localhost/index.html")})


    def test_the_view_is_a_secure_context_opens_no_menu_and_leaves_nothing_on_disk(self):
        installer = self.open_installer()
        session, display = installer.session, installer.display
        self.assertTrue(session.execute("return window.isSecureContext"))
        # The page's own storage, every kind of it, used as a page might.
        stored = session.execute_async(
            """
            const done = arguments[0];
            localStorage.setItem('k', 'v');
            document.cookie = 'k=v; max-age=3600';
            const opened = indexedDB.open('quellmar', 1);
            opened.onupgradeneeded = () => opened.result.createObjectStore('s').put('v', 'k');
            opened.onsuccess = () => done('stored');
            opened.onerror = () => done('indexedDB refused');
            """,
            timeout=30,
        )
        self.assertEqual(stored, "stored")

        # A right click: the page sees it, and its call made from the click
        # is answered after the window has handled the click, menu and all.
        session.execute(
            "window.__clicked = false;"
            "addEventListener('contextmenu', () => window.__QUELLMAR__.invoke('app.name').then("
            "  () => { window.__clicked = true; }), {once: true});")
        def mapped():
            return set(x_tool(display, "xdotool", "search", "--onlyvisible", "--name", "").split())

        before = mapped()
        x_tool(display, "xdotool", "mousemove", "--sync", "900", "500", "click", "3")
        session.wait_for("return window.__clicked")
        self.assertEqual(mapped() - before, set())

        session.execute("setTimeout(() => window.__QUELLMAR__.invoke('window.close'), 100);")
        self.assertEqual(installer.exit_status(), 0)
        # Nothing of the page was kept where a browser keeps its profile.
        left = [os.path.join(folder, name)
                for folder in (self.home.path("home", ".local", "share"),
                               self.home.path("home", ".cache"))
                if os.path.isdir(folder) for name in os.listdir(folder)]
        self.assertEqual(left, [])


class ThePageFiles(WindowTest):
    def test_files_come_with_their_content_type_and_the_page_with_its_policy(self):
        installer = self.open_installer()
        # The page may not fetch, not even from its own origin, so the files are
        # looked at the way the page uses them: each is opened in a frame, which
        # shows its content type and character set, and a page frame's policy is
        # the one its blocked fetch reports.
        answers = installer.session.execute_async(
            """
            const done = arguments[0];
            const policyOf = (frame) => new Promise((resolve) => {
              frame.document.addEventListener(
                'securitypolicyviolation', (e) => resolve(e.originalPolicy), {once: true});
              frame.fetch('/index.html').catch(() => {});
            });
            const open = (path) => new Promise((resolve) => {
              const frame = document.createElement('iframe');
              frame.onload = async () => {
                const d = frame.contentDocument;
                const policy = d.contentType === 'text/html'
                    ? await policyOf(frame.contentWindow) : null;
                resolve([path, d.contentType, d.characterSet, d.documentElement.textContent.length,
                         policy]);
                frame.remove();
              };
              frame.src = path;
              document.body.appendChild(frame);
            });
            // A preload finishes with an error for any status but success.
            const preload = (path) => new Promise((resolve) => {
              const link = document.createElement('link');
              Object.assign(link, {rel: 'preload', as: 'script', href: path});
              link.onload = () => resolve([path, 'loaded']);
              link.onerror = () => resolve([path, 'error']);
              document.head.appendChild(link);
            });
            (async () => {
              const files = [...document.querySelectorAll('script[src], link[href]')]
                  .map((e) => new URL(e.src || e.href).pathname);
              const opened = [];
              for (const path of ['/index.html', '/', ...files]) opened.push(await open(path));
              const script = files.find((path) => path.endsWith('.js'));
              const preloads = [await preload(script), await preload('/no-such-file.js')];
              done({page: [document.contentType, document.characterSet, await policyOf(window)],
                    opened, preloads});
            })().catch((e) => done(String(e)));
            """
        )
        policy = ("default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
                  "font-src 'self' data:; connect-src 'none'")
        self.assertEqual(answers["page"], ["text/html", "UTF-8", policy])
        by_path = {path: (kind, charset, length, csp)
                   for path, kind, charset, length, csp in answers["opened"]}
        for path in ("/index.html", "/"):
            kind, charset, length, csp = by_path[path]
            self.assertEqual((kind, charset, csp), ("text/html", "UTF-8", policy), path)
        kinds = {kind for path, (kind, _, length, _) in by_path.items()
                 if path.startswith("/assets/") and length > 0}
        self.assertEqual(kinds, {"text/javascript", "text/css"})
        # The page's script is there; a path outside the asset set is not.
        self.assertEqual([outcome for _, outcome in answers["preloads"]], ["loaded", "error"])
        # Every style sheet the page links was accepted and applied.
        self.assertTrue(installer.session.execute(
            "return [...document.styleSheets].every((s) => s.cssRules.length > 0);"))


class TheBridge(WindowTest):
    def test_the_bridge_is_frozen_and_refuses_what_is_not_granted(self):
        installer = self.open_installer()
        frozen = installer.session.execute(
            "const b = window.__QUELLMAR__;"
            "window.__QUELLMAR__ = null;"
            "return Object.isFrozen(b) && window.__QUELLMAR__ === b &&"
            "  ['invoke', 'listen', 'emit'].every((k) => typeof b[k] === 'function');"
        )
        self.assertTrue(frozen)
        cases = [
            ("window.set_size", {"width": 10, "height": 10}, ("error", "not allowed: window.set_size")),
            ("window.set_title", {"title": "x"}, ("error", "not allowed: window.set_title")),
            ("dialog.save", {}, ("error", "not allowed: dialog.save")),
            ("Install", {}, ("error", "unknown command `Install`")),
            ("window.size", {}, ("ok", '{"width":1120,"height":640}')),
            # Centred on the 1920 x 1080 screen, with no theme asking for dark.
            ("window.position", {}, ("ok", '{"x":400,"y":220}')),
            ("window.title", {}, ("ok", '"Instalar Quellmar"')),
            ("window.theme", {}, ("ok", '"light"')),
            ("app.name", {}, ("ok", '"Instalador Quellmar"')),
        ]
        for command, args, expected in cases:
            with self.subTest(command=command):
                self.assertEqual(installer.invoke(command, args), expected)
        # The one screen, in the shape every backend gives. The page sees a
        # scale of 1.0 as the number 1: only its value can be checked here.
        status, text = installer.invoke("window.monitors")
        self.assertEqual(status, "ok", text)
        monitors = json.loads(text)
        self.assertEqual(len(monitors), 1, text)
        monitor = monitors[0]
        self.assertEqual(
            sorted(monitor),
            sorted(["name", "x", "y", "width", "height", "scaleFactor", "primary", "current"]))
        self.assertTrue(monitor["name"] is None or isinstance(monitor["name"], str), text)
        self.assertEqual(
            {key: monitor[key] for key in ("x", "y", "width", "height", "scaleFactor", "current")},
            {"x": 0, "y": 0, "width": 1920, "height": 1080, "scaleFactor": 1, "current": True})

    def test_calls_whose_arguments_are_not_an_object_are_refused_at_once(self):
        installer = self.open_installer()
        cases = [
            ("get_context", 5),
            ("launch", "x"),
            ("install", [{"dir": "x"}]),
            ("window.minimize", True),
        ]
        for command, args in cases:
            with self.subTest(command=command):
                self.assertEqual(
                    installer.invoke(command, args, timeout=20),
                    ("error", f"invalid args for {command}: `args` must be an object"),
                )
        # The window is still there and answers the next call.
        self.assertEqual(installer.invoke("app.name"), ("ok", '"Instalador Quellmar"'))

    def test_the_folder_dialog_opens_at_the_default_path_and_answers_a_folder_or_null(self):
        installer = self.open_installer()
        display = installer.display
        main_window = find_window(display, "Instalar Quellmar")
        folder = self.home.path("Jogos")
        os.makedirs(folder)
        with open(os.path.join(folder, "leia-me.txt"), "w"):
            pass
        # The dialog starts in the nearest folder on the default path: past a
        # file, and past folders not made yet.
        cases = [
            ("Return", folder, ["ok", folder]),
            ("Return", os.path.join(folder, "leia-me.txt"), ["ok", folder]),
            ("Return", os.path.join(folder, "novo", "Quellmar"), ["ok", folder]),
            ("Escape", folder, ["ok", None]),
        ]
        for key, default_path, expected in cases:
            with self.subTest(key=key, default_path=default_path):
                installer.session.execute(
                    "window.__picked = null;"
                    "window.__QUELLMAR__.invoke('dialog.open',"
                    "  {directory: true, multiple: false, defaultPath: arguments[0]}).then("
                    "  (v) => { window.__picked = ['ok', v]; },"
                    "  (e) => { window.__picked = ['error', e]; });",
                    default_path,
                )
                dialog = wait_for_other_window(display, main_window)
                # Return takes the folder the dialog opened in; Escape cancels.
                x_tool(display, "xdotool", "windowfocus", "--sync", dialog)
                x_tool(display, "xdotool", "key", key)
                self.assertEqual(installer.session.wait_for("return window.__picked"), expected)

    def test_get_context_answers_through_the_real_bridge(self):
        installer = self.open_installer()
        # No release server listens: latestVersion is null, the call still
        # succeeds, and members keep their declared order.
        kind, text = installer.invoke("get_context", {"ignored": 1}, timeout=60)
        self.assertEqual(kind, "ok")
        self.assertEqual(
            text,
            json.dumps(
                {"defaultDir": os.path.join(self.home.local_app_data, "Quellmar"),
                 "installed": None, "latestVersion": None},
                separators=(",", ":"),
            ),
        )

    def test_page_events_reach_listeners_until_they_are_released(self):
        installer = self.open_installer()
        seen = installer.session.execute_async(
            """
            const done = arguments[0];
            const bridge = window.__QUELLMAR__;
            const seen = [];
            bridge.listen('ping', (e) => seen.push([e.event, e.payload])).then(async (release) => {
              await bridge.emit('ping', {n: 1});
              await bridge.emit('other', {n: 2});
              release();
              await bridge.emit('ping', {n: 3});
              setTimeout(() => done(seen), 300);
            });
            """
        )
        self.assertEqual(seen, [["ping", {"n": 1}]])


class TheInstallation(WindowTest):
    def test_a_full_installation_reports_its_phases_in_order_and_launch_ends_with_0(self):
        release = NginxRelease(self.home)
        self.addCleanup(release.stop)
        installer = self.open_installer()
        folder = self.home.path("Jogos", "Quellmar")
        result = installer.session.execute_async(
            """
            const [options, done] = arguments;
            const bridge = window.__QUELLMAR__;
            const events = [];
            bridge.listen('install-progress', (e) => events.push(e.payload)).then((release) =>
              bridge.invoke('install', {options}).then(
                (version) => { release(); done({version, events}); },
                (reason) => { release(); done({reason, events}); }));
            """,
            {"dir": folder, "desktopShortcut": True, "startMenuShortcut": True,
             "checkUpdates": False},
            timeout=120,
        )
        self.assertEqual(result.get("version"), DEMO_VERSION, result.get("reason"))
        events = result["events"]
        phases = [e["phase"] for e in events]
        downloads = [e for e in events if e["phase"] == "downloading"]
        self.assertTrue(downloads)
        self.assertEqual(phases, ["downloading"] * len(downloads)
                         + ["verifying", "installing", "finishing"])
        done = [e["doneBytes"] for e in downloads]
        self.assertEqual(done, sorted(done))
        self.assertEqual(done[-1], release.setup_size())
        # The opening report comes before the server announced a size.
        self.assertEqual(downloads[0], {"phase": "downloading", "doneBytes": 0, "totalBytes": None})
        self.assertEqual({e["totalBytes"] for e in downloads[1:]}, {release.setup_size()})
        self.assertTrue(os.path.isfile(os.path.join(folder, "quellmar-launcher.exe")))

        # The launch ends the installer with 0; the launcher keeps running.
        installer.session.execute(
            "setTimeout(() => window.__QUELLMAR__.invoke('launch', {dir: arguments[0]}), 100);",
            folder)
        self.assertEqual(installer.exit_status(), 0)
        launcher = find_window(installer.display, "Quellmar (demonstração)")
        pid = int(x_tool(installer.display, "xdotool", "getwindowpid", launcher))
        self.addCleanup(os.kill, pid, signal.SIGTERM)
        os.kill(pid, 0)  # still alive after the installer has gone

    def test_closing_the_window_ends_the_program_during_a_stalled_download(self):
        release = StallingRelease()
        self.addCleanup(release.stop)
        installer = self.open_installer()
        installer.session.execute(
            "window.__QUELLMAR__.invoke('install', {options: arguments[0]});",
            {"dir": self.home.path("Quellmar"), "desktopShortcut": False,
             "startMenuShortcut": False, "checkUpdates": False},
        )
        self.assertTrue(release.download_started.wait(60))
        started = time.time()
        # Closed after the script has answered, so the session sees no error.
        installer.session.execute(
            "setTimeout(() => window.__QUELLMAR__.invoke('window.close'), 100);")
        self.assertEqual(installer.exit_status(timeout=15), 0)
        self.assertLess(time.time() - started, 10)


ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


def find(session, xpath, timeout=60):
    """The element at `xpath` once the page shows it (a WebDriver reference)."""
    deadline = time.time() + timeout
    while True:
        try:
            found = session.command("POST", "/element", {"using": "xpath", "value": xpath})
            return found[ELEMENT]
        except WebDriverError:
            if time.time() > deadline:
                raise
            time.sleep(0.1)


def press(session, label):
    """Clicks the enabled button showing `label` as a person would, through
    WebDriver's pointer input."""
    while True:
        button = find(session, f"//button[normalize-space(.)='{label}' and not(@disabled)]")
        try:
            session.command("POST", f"/element/{button}/click", {})
            return
        except WebDriverError as error:
            if error.error != "stale element reference":
                raise  # a button redrawn under the pointer is found again


def heading(session, expected, timeout=60):
    """The card's heading as WebDriver sees it drawn, once it reads `expected`
    (a card fades in, and WebDriver reads no text while it is invisible);
    whatever it reads at the deadline otherwise."""
    deadline = time.time() + timeout
    while True:
        try:
            text = session.command("GET", f"/element/{find(session, '//h1')}/text")
        except WebDriverError as error:
            # The screen changed between finding the heading and reading it.
            if error.error != "stale element reference" or time.time() > deadline:
                raise
            continue
        if text == expected or time.time() > deadline:
            return text
        time.sleep(0.1)


class TheWizard(WindowTest):
    def test_a_person_walks_from_welcome_to_the_completion_screen_and_opens_the_launcher(self):
        release = NginxRelease(self.home)
        self.addCleanup(release.stop)
        installer = self.open_installer()
        session = installer.session
        folder = self.home.path("Jogos", "Quellmar")

        self.assertEqual(heading(session, "Bem-vindo à Quellmar."), "Bem-vindo à Quellmar.")
        # A fresh machine and a reachable server: nothing to warn about.
        self.assertEqual(session.execute("return document.querySelectorAll('.notice').length"), 0)
        press(session, "Avançar")

        field = find(session, "//input[@aria-label='Pasta de instalação']")
        session.wait_for("return document.querySelector('.path-row input').value !== '';")
        self.assertEqual(
            session.command("GET", f"/element/{field}/property/value"),
            os.path.join(self.home.local_app_data, "Quellmar"),
        )
        session.command("POST", f"/element/{field}/clear", {})
        session.command("POST", f"/element/{field}/value", {"text": folder})
        press(session, "Avançar")

        self.assertEqual(heading(session, "Atalhos."), "Atalhos.")
        start_menu = find(session, "//label[contains(., 'Menu Iniciar')]//input")
        session.command("POST", f"/element/{start_menu}/click", {})
        press(session, "Avançar")
        self.assertEqual(heading(session, "Atualizações."), "Atualizações.")
        press(session, "Avançar")

        self.assertEqual(heading(session, "Tudo pronto."), "Tudo pronto.")
        summary = session.execute(
            "return [...document.querySelectorAll('.summary > div')]"
            "  .map((row) => [...row.children].map((cell) => cell.innerText));"
        )
        self.assertEqual(
            summary,
            [["Versão", DEMO_VERSION], ["Pasta", folder], ["Atalhos", "Área de trabalho"]],
        )
        # The installation may outrun any polling: note every heading the page shows.
        session.execute(
            "window.__headings = [];"
            "new MutationObserver(() => {"
            "  const h = document.querySelector('h1');"
            "  const text = h ? h.textContent : null;"
            "  if (text && window.__headings.at(-1) !== text) window.__headings.push(text);"
            "}).observe(document.body, {childList: true, subtree: true, characterData: true});"
        )
        press(session, "Instalar")

        # The progress screen comes first, then the completion screen in its card.
        done = f"Launcher {DEMO_VERSION} instalado."
        self.assertEqual(heading(session, done, 120), done)
        self.assertEqual(session.execute("return window.__headings;"),
                         ["Preparando o seu launcher.", done])
        self.assertTrue(os.path.isfile(os.path.join(folder, "quellmar-launcher.exe")))

        try:
            press(session, "Abrir o launcher")
        except WebDriverError:
            pass  # the window went away before WebDriver could answer the click
        self.assertEqual(installer.exit_status(), 0)
        launcher = find_window(installer.display, "Quellmar (demonstração)")
        pid = int(x_tool(installer.display, "xdotool", "getwindowpid", launcher))
        self.addCleanup(os.kill, pid, signal.SIGTERM)


def png_size(path):
    with open(path, "rb") as file:
        head = file.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


class TheScreenshots(unittest.TestCase):
    """Saves a picture of every view of the real window into the folder named
    by QUELLMAR_WINDOW_SCREENSHOTS, for people to set beside the page's
    reference pictures (ui/e2e/visual-references). Without the variable the
    pictures go to a temporary folder that is removed afterwards."""

    def test_every_view_of_the_real_window_is_saved_as_a_full_window_picture(self):
        out = os.environ.get("QUELLMAR_WINDOW_SCREENSHOTS")
        if not out:
            scratch = tempfile.TemporaryDirectory(prefix="quellmar-screenshots-")
            self.addCleanup(scratch.cleanup)
            out = scratch.name
        saved = capture_views(out)
        names = [os.path.basename(path) for path in saved]
        self.assertEqual(
            sorted(names),
            sorted(f"{view}.png" for view in (
                "welcome", "folder", "shortcuts", "updates", "ready-with-error",
                "progress-determinate", "progress-indeterminate", "completion")),
        )
        for path in saved:
            with self.subTest(picture=os.path.basename(path)):
                self.assertEqual(png_size(path), (1120, 640))


def wait_until(condition, timeout=10):
    deadline = time.time() + timeout
    while not condition():
        if time.time() > deadline:
            raise TimeoutError("the condition never held")
        time.sleep(0.1)


def walk_to_ready(session):
    """Takes a fresh wizard from its welcome to its last step, choices as they come."""
    for title in ("Bem-vindo à Quellmar.", "Onde instalar o launcher?", "Atalhos.",
                  "Atualizações."):
        heading(session, title)
        press(session, "Avançar")
    return heading(session, "Tudo pronto.")


class TheTwoCopies(WindowTest):
    def test_two_copies_each_have_a_window_one_installs_the_other_is_refused_either_may_close(self):
        release = StallingRelease()
        self.addCleanup(release.stop)
        display = Display()
        self.addCleanup(display.close)
        for close_installing in (True, False):
            with self.subTest(closed="the installing copy" if close_installing else "the other"):
                release.download_started.clear()
                # One user, one display, started one after the other.
                installing = Installer(self.home, display=display)
                self.addCleanup(installing.close)
                other = Installer(self.home, display=display)
                self.addCleanup(other.close)
                wait_until(lambda: len(x_tool(display, "xdotool", "search", "--onlyvisible",
                                              "--name", "^Instalar Quellmar$").split()) == 2)
                for copy in (installing, other):
                    self.assertEqual(walk_to_ready(copy.session), "Tudo pronto.")

                press(installing.session, "Instalar")
                self.assertTrue(release.download_started.wait(60))
                press(other.session, "Instalar")
                refusal = other.session.wait_for(
                    "const n = document.querySelector('.notice[data-tone=error]');"
                    "return n && n.textContent;")
                self.assertIn("já existe uma instalação em andamento", refusal)

                closed, left = (installing, other) if close_installing else (other, installing)
                closed.session.execute(
                    "setTimeout(() => window.__QUELLMAR__.invoke('window.close'), 100);")
                self.assertEqual(closed.exit_status(timeout=15), 0)
                self.assertEqual(left.invoke("window.title"), ("ok", '"Instalar Quellmar"'))
                if close_installing:
                    # The lock went with the installing copy: the other now installs.
                    release.download_started.clear()
                    press(left.session, "Instalar")
                    self.assertTrue(release.download_started.wait(60))
                else:
                    self.assertEqual(heading(left.session, "Preparando o seu launcher."),
                                     "Preparando o seu launcher.")
                left.session.execute(
                    "setTimeout(() => window.__QUELLMAR__.invoke('window.close'), 100);")
                self.assertEqual(left.exit_status(timeout=15), 0)


class TheStart(unittest.TestCase):
    def test_without_a_display_the_program_ends_with_101_and_says_why(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        result = subprocess.run([INSTALLER], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 101)
        self.assertTrue(result.stderr.startswith("falha ao iniciar o instalador"), result.stderr)
        self.assertEqual(result.stdout, "")

    def start_probe(self, page, env=None):
        """Starts the page probe on `page` (HTML text) under a display of its
        own. Returns the process (its standard error a pipe) and the
        environment it runs in."""
        display = Display()
        self.addCleanup(display.close)
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        path = os.path.join(folder.name, "page.html")
        with open(path, "w") as file:
            file.write(page)
        env = dict(os.environ if env is None else env, DISPLAY=display.name)
        process = subprocess.Popen([PAGE_PROBE, path], env=env, stderr=subprocess.PIPE, text=True)
        self.addCleanup(process.stderr.close)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        process.display = display
        return process, env

    @staticmethod
    def shown(env):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Page probe$"],
                               env=env, capture_output=True, text=True)
        return bool(found.stdout.strip())

    def ended(self, process, timeout=60):
        """The probe's exit status and standard error, followed by what Xvfb said."""
        try:
            _, stderr = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            _, stderr = process.communicate()
        return process.returncode, stderr + "Xvfb said: " + process.display.log()

    def test_the_bound_ends_a_page_that_never_calls_and_never_a_page_that_did(self):
        calling, calling_env = self.start_probe('<!doctype html><script src="/call.js"></script>')
        wait_until(lambda: calling.poll() is not None or self.shown(calling_env), 60)
        self.assertTrue(self.shown(calling_env))
        # Its script refused by the policy, or missing: the window shows while
        # the page loads, and by the bound the start has failed and it goes,
        # rather than stay blank with no frame to close it by.
        pages = {
            "refused": "<!doctype html><p>x</p><script>window.__QUELLMAR__.invoke('ping')</script>",
            "missing": '<!doctype html><p>x</p><script src="/missing.js"></script>',
        }
        for name, page in pages.items():
            with self.subTest(name):
                silent, env = self.start_probe(page)
                wait_until(lambda: silent.poll() is not None or self.shown(env), 60)
                self.assertTrue(self.shown(env))
                status, stderr = self.ended(silent)
                self.assertEqual(status, 101, stderr)
                self.assertIn("the page loaded but its script never ran: no answer within", stderr)
        # The calling page started before both and has outlived its own bound
        # by a whole one: its window stays.
        self.assertIsNone(calling.poll())
        self.assertTrue(self.shown(calling_env))

    def test_the_window_closed_while_events_still_arrive_ends_with_0(self):
        # The page's call ends the program with events queued behind the end:
        # they must find no view. Freed memory is scrambled and a GLib
        # critical is fatal, so a script run in a destroyed view ends the
        # program with a fault rather than pass unseen.
        env = dict(os.environ, G_SLICE="always-malloc", MALLOC_PERTURB_="165",
                   G_DEBUG="fatal-criticals")
        probe, _ = self.start_probe('<!doctype html><script src="/end.js"></script>', env)
        status, stderr = self.ended(probe)
        self.assertEqual(status, 0, stderr)

    def start_up_report(self):
        """The stages a test build reports with --report-startup, by name, up to
        the page's own, with the time each passed."""
        display, home = Display(), Home()
        self.addCleanup(display.close)
        self.addCleanup(home.remove)
        process = subprocess.Popen(
            [INSTALLER, "--report-first-call", "--report-startup"],
            env=dict(home.environment(), DISPLAY=display.name),
            stderr=subprocess.PIPE, text=True)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        reports, timer = {}, threading.Timer(60, process.kill)
        timer.start()
        for line in process.stderr:
            found = re.fullmatch(r"(?:stage )?(.+) at (\d+)", line.strip())
            if found:
                reports[found.group(1)] = int(found.group(2))
            if found and found.group(1) == "page stages read":
                break
        timer.cancel()
        return reports

    def test_the_start_up_report_names_each_stage_in_the_order_it_passed(self):
        # The start-up benchmark's breakdown: every stage the program passes on
        # its own thread, then the page's, up to its first call.
        reports = self.start_up_report()
        reports.pop("developer extras off", None)
        # The window shows as it is made, before the page has loaded.
        program = ["main entered", "context built", "display opened", "web context made",
                   "window made", "web view made", "page load started", "icons set",
                   "window shown", "page load committed", "first get_context"]
        page = ["page navigation started", "page document received", "page parsed",
                "page stages read"]
        # Whether the page has finished loading by its first call is a race.
        later = {"page scripts ran", "page loaded", "page load finished",
                 "page first-paint", "page first-contentful-paint"}
        self.assertLessEqual({*program, *page}, set(reports))
        self.assertLessEqual(set(reports), {*program, *page, *later})
        for names in (program, page, ["first get_context", "page stages read"]):
            times = [reports[name] for name in names]
            self.assertEqual(times, sorted(times), names)

    def test_the_web_inspector_is_off_in_the_view_the_page_gets(self):
        reports = self.start_up_report()
        self.assertIn("developer extras off", reports)
        self.assertNotIn("developer extras on", reports)

if __name__ == "__main__":
    unittest.main()
