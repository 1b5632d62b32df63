"""Start-up benchmark (not in CI): under Xvfb, the time from process start to
the page's first get_context call in the installer, against the time a
minimal WebKitGTK program takes to load an empty page from a custom scheme;
and the size of the embedded page before and after compression.

  python3 startup_bench.py [--breakdown] INSTALLER MINIMAL EMBED_TOOL PAGE_DIST [RUNS]

With --breakdown it then starts both programs RUNS times more, the installer
with --report-startup, and prints the median time of every start-up stage
each program reports (both name them alike), from spawn to the first call.

Each start has START_BOUND seconds to make its last report; a start that
does not is stopped and the benchmark ends naming it and what it did report.
"""
import json
import os
import queue
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "real_window"))

from webdriver import Display  # noqa: E402

GOAL = 1.15
# A start takes two or three seconds on a loaded machine; one that has not
# reported by this time never will.
START_BOUND = 60
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# "stage <name> at <ms>", "first get_context at <ms>", "loaded at <ms>".
REPORT = re.compile(r"(?:stage )?(.+) at (\d+)$")


def read_lines(stream, lines):
    """Puts each line of `stream` into the queue `lines`, then None."""
    for line in stream:
        lines.put(line)
    lines.put(None)


def stages_until(command, last, env):
    """Milliseconds from spawning `command` to each report it prints, by
    name, up to and including the report named `last`; None, after telling
    why on standard error, when the program ends or START_BOUND passes
    before it reports `last`."""
    started = time.time() * 1000
    deadline = time.monotonic() + START_BOUND
    process = subprocess.Popen(command, env=env, stderr=subprocess.PIPE, text=True)
    # Read on a thread of its own, so that a program that hangs without a
    # word still meets the bound.
    lines = queue.Queue()
    threading.Thread(target=read_lines, args=(process.stderr, lines), daemon=True).start()
    seen = {}
    try:
        while (line := lines.get(timeout=max(0, deadline - time.monotonic()))) is not None:
            found = REPORT.match(line.strip())
            if found:
                seen.setdefault(found.group(1), int(found.group(2)) - started)
                if found.group(1) == last:
                    return seen
        why = "ended"
    except queue.Empty:
        why = f"was stopped after {START_BOUND} s"
    finally:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    print(f"{os.path.basename(command[0])} {why} without reporting {last!r}; "
          f"it reported {sorted(seen) or 'nothing'}", file=sys.stderr)
    return None


def runs(programs, count):
    """Starts each (command, last report) of `programs` in turn, `count`
    times, so a change in the machine's load falls on all of them alike.
    Gives, for each program, the reports of the starts that made their last
    one, and how many did not."""
    seen = [[] for _ in programs]
    missed = [0 for _ in programs]
    for _ in range(count):
        for index, (command, last, env) in enumerate(programs):
            found = stages_until(command, last, env)
            if found is None:
                missed[index] += 1
            else:
                seen[index].append(found)
    return seen, missed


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
        found, missed = runs(measured, count)
        shell, baseline = ([run[last] for run in reports]
                           for reports, (_, last, _) in zip(found, measured))
        stages = [medians(reports) for reports in runs(detailed, count)[0]] if breakdown else None
    finally:
        display.close()
    if not shell or not baseline:
        sys.exit(f"no start of {'the installer' if not shell else 'the minimal program'} reported")
    print(f"minimal WebKitGTK program, empty page loaded: median {statistics.median(baseline):.0f} ms"
          f" (runs: {', '.join(f'{t:.0f}' for t in baseline)})")
    print(f"installer, first get_context call:           median {statistics.median(shell):.0f} ms"
          f" (runs: {', '.join(f'{t:.0f}' for t in shell)})")
    print(f"ratio {statistics.median(shell) / statistics.median(baseline):.2f} (goal <= {GOAL})")
    if any(missed):
        print(f"starts that never reported: installer {missed[0]}, minimal {missed[1]} "
              f"(of {count} each; left out of the medians)")
    if stages:
        print_breakdown(*stages, count)

    with open(os.path.join(SOURCE, "config", "window.json"), encoding="utf-8") as file:
        window_page = json.load(file)["content"]
    with tempfile.TemporaryDirectory() as scratch:
        out = subprocess.run(
            [embed_tool, "page", os.path.join(scratch, "page.cpp"), "f", "h.hpp", page_dist,
             window_page],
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
