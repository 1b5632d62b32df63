"""Start-up benchmark (not in CI): under Xvfb, the time from process start to
the page's first get_context call in the installer, against the time a
minimal WebKitGTK program takes to load an empty page from a custom scheme;
and the size of the embedded page before and after compression.

  python3 startup_bench.py [--breakdown] INSTALLER MINIMAL EMBED_TOOL PAGE_DIST [RUNS]

With --breakdown it then starts both programs RUNS times more, the installer
with --report-startup, and prints the median time of every start-up stage
each program reports (both name them alike), from spawn to the first call.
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

GOAL = 1.15
# "stage <name> at <ms>", "first get_context at <ms>", "loaded at <ms>".
REPORT = re.compile(r"(?:stage )?(.+) at (\d+)$")


def stages_until(command, last, env):
    """Milliseconds from spawning `command` to each report it prints, by
    name, up to and including the report named `last`."""
    started = time.time() * 1000
    process = subprocess.Popen(command, env=env, stderr=subprocess.PIPE, text=True)
    seen = {}
    try:
        for line in process.stderr:
            found = REPORT.match(line.strip())
            if found:
                seen.setdefault(found.group(1), int(found.group(2)) - started)
                if found.group(1) == last:
                    return seen
        raise RuntimeError(f"{command[0]} never reported {last!r}; it reported {sorted(seen)}")
    finally:
        process.terminate()
        process.wait()


def runs(programs, count):
    """Starts each (command, last report) of `programs` in turn, `count`
    times, so a change in the machine's load falls on all of them alike."""
    seen = [[] for _ in programs]
    for _ in range(count):
        for found, (command, last, env) in zip(seen, programs):
            found.append(stages_until(command, last, env))
    return seen


def medians(found):
    """The median of each stage, in the order the stages were first reported."""
    names = list(dict.fromkeys(name for run in found for name in run))
    return {name: statistics.median(run[name] for run in found if name in run) for name in names}


def print_breakdown(installer, minimal, count):
    print(f"start-up stages, median ms after spawn ({count} runs each):")
    print(f"  {'stage':<36}{'installer':>10}{'minimal':>10}")
    # By time; stages passed within the same millisecond keep the order they were reported in.
    order = sorted(dict.fromkeys([*installer, *minimal]),
                   key=lambda name: installer.get(name, minimal.get(name)))
    for name in order:
        cells = (f"{table[name]:>10.0f}" if name in table else f"{'':>10}"
                 for table in (installer, minimal))
        print(f"  {name:<36}{''.join(cells)}")


def main(installer, minimal, embed_tool, page_dist, count=7, breakdown=False):
    display = Display()
    home = tempfile.mkdtemp(prefix="quellmar-bench-")
    env = dict(os.environ, DISPLAY=display.name, NO_AT_BRIDGE="1", LOCALAPPDATA=home,
               APPDATA=home, HOME=home)
    measured = [([installer, "--report-first-call"], "first get_context", env),
                ([minimal], "loaded", env)]
    detailed = [([installer, "--report-first-call", "--report-startup"], "page stages read", env),
                ([minimal], "loaded", env)]
    try:
        # One unmeasured run of each warms the file cache.
        runs(measured, 1)
        shell, baseline = ([run[last] for run in found]
                           for found, (_, last, _) in zip(runs(measured, count), measured))
        stages = [medians(found) for found in runs(detailed, count)] if breakdown else None
    finally:
        display.close()
    print(f"minimal WebKitGTK program, empty page loaded: median {statistics.median(baseline):.0f} ms"
          f" (runs: {', '.join(f'{t:.0f}' for t in baseline)})")
    print(f"installer, first get_context call:           median {statistics.median(shell):.0f} ms"
          f" (runs: {', '.join(f'{t:.0f}' for t in shell)})")
    print(f"ratio {statistics.median(shell) / statistics.median(baseline):.2f} (goal <= {GOAL})")
    if stages:
        print_breakdown(*stages, count)

    with tempfile.TemporaryDirectory() as scratch:
        out = subprocess.run(
            [embed_tool, "page", os.path.join(scratch, "page.cpp"), "f", "h.hpp", page_dist],
            capture_output=True, text=True, check=True).stdout
    found = re.search(r"embedded (\d+) files .*: (\d+) bytes, (\d+) stored", out)
    files, original, stored = (int(g) for g in found.groups())
    print(f"embedded asset set: {files} files, {original} bytes, {stored} bytes Brotli-compressed"
          f" ({100 * stored / original:.0f} %)")


if __name__ == "__main__":
    arguments = sys.argv[1:]
    wanted = "--breakdown" in arguments
    arguments = [a for a in arguments if a != "--breakdown"]
    main(*arguments[:4], *(int(a) for a in arguments[4:5]), breakdown=wanted)
