#!/usr/bin/env python3
"""The end-to-end tests' recording stand-in for the system opener, on its own.

The client starts openers without waiting for them, so many run at once; each call's line must come out
whole, whatever the other calls write at the same moment.
"""

from __future__ import annotations

import os
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from kavo_harness import RecordingOpener, remove_folder, temporary_folder  # noqa: E402


class RecordingOpenerTest(unittest.TestCase):
    def setUp(self) -> None:
        self.work = temporary_folder("kavo-opener-")
        self.addCleanup(remove_folder, self.work)

    def run_at_once(self, opener: RecordingOpener, calls: list[list[str]]) -> list[int]:
        program = str(opener.bin_dir / "xdg-open")
        started = [subprocess.Popen([program, *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL) for args in calls]
        return [process.wait(timeout=120) for process in started]

    def test_calls_made_at_the_same_moment_are_recorded_whole(self) -> None:
        # Short and long arguments (a long one is written in pieces by a shell's printf), spaces, several
        # arguments a call, none at all.
        shapes = [
            lambda n: [f"https://example.test/page?n={n}"],
            lambda n: [f"https://example.test/{n}/" + "a" * 20000],
            lambda n: [f"/tmp/a folder/file {n}.txt", "second argument"],
            lambda n: [],
        ]
        calls = [shapes[n % len(shapes)](n) for n in range(300)]
        opener = RecordingOpener(self.work / "opener", status=3)
        self.assertEqual(self.run_at_once(opener, calls), [3] * len(calls))
        recorded = opener.calls()
        self.assertEqual(len(recorded), len(calls))
        self.assertCountEqual([tuple(call) for call in recorded], [tuple(call) for call in calls])


if __name__ == "__main__":
    unittest.main()
