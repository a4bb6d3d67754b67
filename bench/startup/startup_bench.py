#!/usr/bin/env python3
"""Start-up time, memory and size of the client against the smallest WebKitGTK program showing the same page.

Usage: startup_bench.py BUILD_DIR [--runs N]

Both programs run in the same conditions: a private X server, a fresh temporary home for every run
(so WebKit starts with empty caches, as on a first start), and the demo service's home page on
127.0.0.1. For each run:
- start-up: from just before the program is started to the page's load event, as the page reports it
  (its Date.now() at the event, on the same clock);
- memory: VmRSS two seconds after the load event, of the UI process alone and of the UI process
  together with every process it started (WebKit's web and network processes).
The runs alternate between the two programs after one discarded warm-up run of each; the figures are
medians. Goals: start-up at most 1.15 times the minimal program's, memory at most 5 MiB more.
"""

from __future__ import annotations

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Callable

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT / "tests" / "e2e"))

from kavo_harness import ClientRun, client_program, XServer, demo_service, remove_folder, temporary_folder  # noqa: E402

SETTLE_SECONDS = 2.0
LOAD_TIMEOUT = 90.0
MIB = 1024 * 1024
STARTUP_GOAL_RATIO = 1.15
MEMORY_GOAL_MIB = 5.0


def status_kib(pid: int, field: str = "VmRSS") -> int:
    """A memory figure of /proc/PID/status in KiB (VmRSS, RssAnon, RssFile...); 0 when the process is gone."""
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith(field + ":"):
                return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return 0


def descendants(root: int) -> list[int]:
    """The processes started by `root`, at any depth."""
    children: dict[int, list[int]] = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        # The command name may hold blanks and parentheses; the fields after its closing one are fixed.
        fields = stat[stat.rindex(")") + 2:].split()
        children.setdefault(int(fields[1]), []).append(int(entry.name))
    found, queue = [], [root]
    while queue:
        for child in children.get(queue.pop(), []):
            found.append(child)
            queue.append(child)
    return found


class Sample:
    def __init__(self, startup_ms: float, ui_rss_kib: int, ui_anon_kib: int, ui_file_kib: int,
                 tree_rss_kib: int) -> None:
        self.startup_ms, self.ui_rss_kib, self.tree_rss_kib = startup_ms, ui_rss_kib, tree_rss_kib
        self.ui_anon_kib, self.ui_file_kib = ui_anon_kib, ui_file_kib


def measure(command_for: Callable[[str], list], service: demo_service.DemoService, display: XServer,
            tag: str) -> Sample:
    """One run of the program that `command_for(url)` starts; the client takes the URL from CLIENT_BASE_URL."""
    work = temporary_folder("kavo-startup-")
    try:
        base_url = f"{service.base_url}/?run={tag}"
        argv = command_for(base_url)
        run = ClientRun(argv, base_url, display, work)
        started = run.started_at
        try:
            load = service.log.wait_for(
                lambda r: r["kind"] == "report" and r["event"] == "load" and r["params"].get("run") == tag,
                LOAD_TIMEOUT)
            if load is None:
                raise RuntimeError(f"{argv[0]}: the page never reported its load; standard error:\n"
                                   + "\n".join(run.stderr_lines()[-20:]))
            startup_ms = int(load["params"]["t"]) - started * 1000
            time.sleep(SETTLE_SECONDS)
            pid = run.process.pid
            ui = status_kib(pid)
            tree = ui + sum(status_kib(child) for child in descendants(pid))
            return Sample(startup_ms, ui, status_kib(pid, "RssAnon"), status_kib(pid, "RssFile"), tree)
        finally:
            run.stop()
    finally:
        remove_folder(work)


def sizes(path: Path) -> tuple[int, int]:
    """The file's size and, when `strip` is there, the size of a stripped copy."""
    stripped = 0
    if shutil.which("strip"):
        with tempfile.TemporaryDirectory() as folder:
            copy = Path(folder) / path.name
            if subprocess.run(["strip", "-o", str(copy), str(path)], capture_output=True).returncode == 0:
                stripped = copy.stat().st_size
    return path.stat().st_size, stripped


def verdict(met: bool) -> str:
    return "goal met" if met else "GOAL MISSED"


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir", type=Path)
    parser.add_argument("--runs", type=int, default=7, help="measured runs of each program (default 7)")
    args = parser.parse_args(argv)
    client = client_program(args.build_dir)
    minimal = args.build_dir / "bench" / "startup" / "bench_minimal_webview"
    for program in (client, minimal):
        if not os.access(program, os.X_OK):
            print(f"startup: {program} is missing; build the targets kavo and bench_minimal_webview", file=sys.stderr)
            return 2

    programs = {"kavo": lambda url: [client], "minimal": lambda url: [minimal, url]}
    samples: dict[str, list[Sample]] = {name: [] for name in programs}
    display = XServer()
    service = demo_service.DemoService().start()
    try:
        for round_number in range(args.runs + 1):
            # Alternate which program goes first, so that neither always runs right after the other.
            order = list(programs) if round_number % 2 == 0 else list(reversed(programs))
            for name in order:
                sample = measure(programs[name], service, display, f"{name}-{round_number}")
                if round_number > 0:  # round 0 warms the system's file cache up
                    samples[name].append(sample)
    finally:
        service.stop()
        display.stop()

    def median(name: str, field: str) -> float:
        return statistics.median(getattr(s, field) for s in samples[name])

    startup_client, startup_minimal = median("kavo", "startup_ms"), median("minimal", "startup_ms")
    ratio = startup_client / startup_minimal
    print(f"start-up to the page's load event, median of {args.runs} runs each:")
    print(f"  kavo {startup_client:.0f} ms, minimal webview {startup_minimal:.0f} ms: "
          f"ratio {ratio:.2f} (goal <= {STARTUP_GOAL_RATIO}) {verdict(ratio <= STARTUP_GOAL_RATIO)}")
    print(f"  all runs, ms: kavo {[round(s.startup_ms) for s in samples['kavo']]}, "
          f"minimal {[round(s.startup_ms) for s in samples['minimal']]}")
    def memory_line(field: str, goal: bool) -> str:
        kavo_mib, minimal_mib = median("kavo", field) / 1024, median("minimal", field) / 1024
        difference = kavo_mib - minimal_mib
        text = f"kavo {kavo_mib:.1f} MiB, minimal webview {minimal_mib:.1f} MiB: difference {difference:+.1f} MiB"
        if goal:
            text += f" (goal <= +{MEMORY_GOAL_MIB:.0f} MiB) {verdict(difference <= MEMORY_GOAL_MIB)}"
        return text

    print(f"resident memory (VmRSS) {SETTLE_SECONDS:.0f} s after load, median:")
    print(f"  UI process alone: {memory_line('ui_rss_kib', True)}")
    print(f"    of which anonymous: {memory_line('ui_anon_kib', False)}")
    print(f"    of which mapped files (libraries): {memory_line('ui_file_kib', False)}")
    print(f"  UI process + WebKit processes: {memory_line('tree_rss_kib', True)}")
    print("binary size:")
    for name, path in (("kavo", client), ("minimal webview", minimal)):
        size, stripped = sizes(path)
        stripped_text = f", stripped {stripped / MIB:.2f} MiB" if stripped else ""
        print(f"  {name}: {size / MIB:.2f} MiB as built{stripped_text}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
