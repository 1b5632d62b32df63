"""Start-up benchmark (not in CI): under Xvfb, the time from process start to
the page's first get_context call in the installer, against the time a
minimal WebKitGTK program takes to load an empty page from a custom scheme;
and the size of the embedded page before and after compression.

  python3 startup_bench.py INSTALLER MINIMAL EMBED_TOOL PAGE_DIST [RUNS]
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "real_window"))

from webdriver import Display  # noqa: E402


def time_to_line(command, pattern, env):
    """Milliseconds from spawning `command` to the epoch time it prints."""
    started = time.time() * 1000
    process = subprocess.Popen(command, env=env, stderr=subprocess.PIPE, text=True)
    try:
        for line in process.stderr:
            found = re.match(pattern, line)
            if found:
                return int(found.group(1)) - started
        raise RuntimeError(f"{command[0]} never printed {pattern}")
    finally:
        process.terminate()
        process.wait()


def main(installer, minimal, embed_tool, page_dist, runs=7):
    display = Display()
    home = tempfile.mkdtemp(prefix="quellmar-bench-")
    env = dict(os.environ, DISPLAY=display.name, NO_AT_BRIDGE="1", LOCALAPPDATA=home,
               APPDATA=home, HOME=home)
    try:
        # One unmeasured run of each warms the file cache.
        time_to_line([minimal], r"loaded at (\d+)", env)
        time_to_line([installer, "--report-first-call"], r"first get_context at (\d+)", env)
        shell, baseline = [], []
        for _ in range(runs):
            baseline.append(time_to_line([minimal], r"loaded at (\d+)", env))
            shell.append(time_to_line([installer, "--report-first-call"],
                                      r"first get_context at (\d+)", env))
    finally:
        display.close()
    print(f"minimal WebKitGTK program, empty page loaded: median {statistics.median(baseline):.0f} ms"
          f" (runs: {', '.join(f'{t:.0f}' for t in baseline)})")
    print(f"installer, first get_context call:           median {statistics.median(shell):.0f} ms"
          f" (runs: {', '.join(f'{t:.0f}' for t in shell)})")
    print(f"ratio {statistics.median(shell) / statistics.median(baseline):.2f} (goal <= 1.5)")

    with tempfile.TemporaryDirectory() as scratch:
        out = subprocess.run(
            [embed_tool, "page", os.path.join(scratch, "page.cpp"), "f", "h.hpp", page_dist],
            capture_output=True, text=True, check=True).stdout
    found = re.search(r"embedded (\d+) files .*: (\d+) bytes, (\d+) stored", out)
    files, original, stored = (int(g) for g in found.groups())
    print(f"embedded asset set: {files} files, {original} bytes, {stored} bytes Brotli-compressed"
          f" ({100 * stored / original:.0f} %)")


if __name__ == "__main__":
    main(*sys.argv[1:5], *(int(a) for a in sys.argv[5:6]))
