"""Brings the real installer window into each of its views, with real
release servers behind it, and saves a screenshot of each view for people to
look at next to the page's reference pictures (they are not compared: fonts
and graphics differ between machines). The names match the page's
references: welcome, folder, shortcuts, updates, ready-with-error,
progress-determinate, progress-indeterminate, completion.

Run by hand (CTest runs it as window.TheScreenshots):

  QUELLMAR_INSTALLER=... QUELLMAR_STANDINS=... QUELLMAR_DEMO_SETUP=... \\
  QUELLMAR_SOURCE=... python3 screenshots.py OUTDIR
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from fixtures import Home, Installer, NginxRelease, StallingRelease  # noqa: E402

# Long enough for the card's entry animation and a font swap to finish.
SETTLE_SECONDS = 0.8


def click_button(session, label):
    """Clicks the enabled button whose text is `label`, waiting until the
    page shows one."""
    session.wait_for(
        "return [...document.querySelectorAll('button')]"
        f"  .some((b) => b.innerText.trim() === {json.dumps(label)} && !b.disabled);"
    )
    session.execute(
        "const label = arguments[0];"
        "const button = [...document.querySelectorAll('button')]"
        "  .find((b) => b.innerText.trim() === label && !b.disabled);"
        "button.click();",
        label,
    )


def current_step(session):
    return session.execute(
        "const s = document.querySelector('.steps [data-state=\"current\"]');"
        "return s ? s.innerText.replace(/\\s+/g, ' ').trim() : null;"
    )


def advance(session, times):
    """Presses "Avançar" `times` times, each time waiting for the next step."""
    session.wait_for("return document.querySelector('.steps [data-state=\"current\"]') !== null;")
    for _ in range(times):
        before = current_step(session)
        click_button(session, "Avançar")
        session.wait_for(
            "const s = document.querySelector('.steps [data-state=\"current\"]');"
            f"return s && s.innerText.replace(/\\s+/g, ' ').trim() !== {json.dumps(before)};"
        )


def wait_for_text(session, text, timeout=60):
    session.wait_for(f"return document.body.innerText.includes({json.dumps(text)});", timeout)


def settle_and_save(session, out, name):
    """Waits until the fonts and background pictures are in and two frames
    have been drawn, lets the entry animation end, moves the keyboard focus
    off the buttons so no ring shows, and saves OUTDIR/NAME.png."""
    session.execute("document.activeElement && document.activeElement.blur();")
    session.execute_async(
        """
        const done = arguments[0];
        const pictures = ['.installer', '.side']
          .map((s) => document.querySelector(s))
          .map((e) => (e ? getComputedStyle(e).backgroundImage : ''))
          .flatMap((b) => [...b.matchAll(/url\\("([^"]+)"\\)/g)].map((m) => m[1]))
          .map((src) => { const i = new Image(); i.src = src; return i.decode(); });
        const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
        Promise.all([document.fonts.ready, ...pictures])
          .then(frame).then(frame).then(() => done(true), (e) => done(String(e)));
        """,
        timeout=60,
    )
    time.sleep(SETTLE_SECONDS)
    path = os.path.join(out, f"{name}.png")
    session.screenshot(path)
    return path


class Scene:
    """A private home, optionally a release server, and the installer."""

    def __init__(self, server=None, installed=None):
        self.home = Home()
        self.server = None
        self.installer = None
        try:
            if installed:
                self.home.record_installed_launcher(*installed)
            if server == "nginx":
                self.server = NginxRelease(self.home)
            elif server == "stalling":
                # Stalls a little under half way, so the fill shows plainly.
                self.server = StallingRelease(sent_bytes=24_000_000)
            elif server == "stalling-unsized":
                self.server = StallingRelease(announce_size=False)
            self.installer = Installer(self.home)
        except Exception:
            self.close()
            raise

    @property
    def session(self):
        return self.installer.session

    def close(self):
        if self.installer:
            self.installer.close()
        if self.server:
            self.server.stop()
        self.home.remove()


def capture_views(out):
    """Saves every view into `out`; returns the paths in view order."""
    os.makedirs(out, exist_ok=True)
    saved = []

    # An older launcher installed and no server: both welcome notices.
    scene = Scene(installed=("0.9.0", "/opt/Quellmar"))
    try:
        scene.session.wait_for("return document.querySelectorAll('.notice').length === 2;", 60)
        saved.append(settle_and_save(scene.session, out, "welcome"))
    finally:
        scene.close()

    # The demo release: the wizard steps, then a real installation.
    scene = Scene(server="nginx")
    try:
        for name in ("folder", "shortcuts", "updates"):
            advance(scene.session, 1)
            if name == "folder":
                scene.session.wait_for(
                    "const f = document.querySelector('.path-row input'); return f && f.value;")
            saved.append(settle_and_save(scene.session, out, name))
        advance(scene.session, 1)
        click_button(scene.session, "Instalar")
        wait_for_text(scene.session, "Abrir o launcher", 120)
        saved.append(settle_and_save(scene.session, out, "completion"))
    finally:
        scene.close()

    # No server at all: the installation fails and the wizard comes back.
    scene = Scene()
    try:
        advance(scene.session, 4)
        click_button(scene.session, "Instalar")
        scene.session.wait_for(
            "return document.querySelector('.notice[data-tone=\"error\"]') !== null"
            " && document.body.innerText.includes('Instalar');", 120)
        saved.append(settle_and_save(scene.session, out, "ready-with-error"))
    finally:
        scene.close()

    # A download that stalls, with and without an announced size.
    for server, name, ready in (
        ("stalling", "progress-determinate",
         "const p = document.querySelector('.progress');"
         "return p && p.firstElementChild.getBoundingClientRect().width"
         "  > 0.4 * p.getBoundingClientRect().width;"),
        ("stalling-unsized", "progress-indeterminate",
         "return document.querySelector('.progress[data-indeterminate=\"true\"]') !== null"
         "  && document.body.innerText.includes('Baixando… 0,1 MB');"),
    ):
        scene = Scene(server=server)
        try:
            advance(scene.session, 4)
            click_button(scene.session, "Instalar")
            scene.session.wait_for(ready, 60)
            saved.append(settle_and_save(scene.session, out, name))
        finally:
            scene.close()
    return saved


if __name__ == "__main__":
    for path in capture_views(sys.argv[1]):
        print(path)
