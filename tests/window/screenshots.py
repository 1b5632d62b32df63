"""Walks the real installer window through the wizard against the demo
release and saves a screenshot of each screen (not a test; run by hand):

  QUELLMAR_INSTALLER=... QUELLMAR_STANDINS=... QUELLMAR_DEMO_SETUP=... \\
  QUELLMAR_SOURCE=... python3 screenshots.py OUTDIR
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from fixtures import Home, Installer, NginxRelease  # noqa: E402


def click_button(session, label):
    session.execute(
        "const label = arguments[0];"
        "const button = [...document.querySelectorAll('button')]"
        "  .find((b) => b.innerText.trim() === label && !b.disabled);"
        "if (!button) throw new Error('no button ' + label);"
        "button.click();",
        label,
    )


def main(out):
    os.makedirs(out, exist_ok=True)
    home = Home()
    release = NginxRelease(home)
    installer = Installer(home)
    try:
        session = installer.session
        time.sleep(2)
        for index, name in enumerate(["welcome", "location", "shortcuts", "updates", "ready"]):
            session.screenshot(os.path.join(out, f"{index + 1}-{name}.png"))
            if name != "ready":
                click_button(session, "Avançar")
                time.sleep(0.8)
        click_button(session, "Instalar")
        time.sleep(0.3)
        session.screenshot(os.path.join(out, "6-progress.png"))
        session.wait_for("return document.body.innerText.includes('Abrir o launcher')", 120)
        time.sleep(0.8)
        session.screenshot(os.path.join(out, "7-done.png"))
    finally:
        installer.close()
        release.stop()
        home.remove()


if __name__ == "__main__":
    main(sys.argv[1])
