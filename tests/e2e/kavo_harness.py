"""Runs the built client as a user would, for the end-to-end tests, the start-up figures and the screenshots.

Each run gets a private X server (Xvfb), a temporary home, a recording stand-in for the system opener
first in PATH, and the demo service on 127.0.0.1. Everything started here is stopped by its own
process id when the run ends.
"""

from __future__ import annotations

import os
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path
from typing import Callable, Optional, TypeVar

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT / "tools" / "demo-service"))

import demo_service  # noqa: E402,F401  (found through the path set just above; re-exported)

CLIENT_VERSION = "0.2.0"
CLIENT_USER_AGENT = ("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                     f"Version/17.0 Safari/605.1.15 KAVOClient/{CLIENT_VERSION}")
IDENTIFIER = "com.kavo.client"
UPDATE_WINDOW_TITLE = "发现新版本"
SCREEN_WIDTH, SCREEN_HEIGHT = 1920, 1080

T = TypeVar("T")


def client_program(build_dir: Path) -> Path:
    """The client in a build tree: build/app/kavo, or where CMake leaves it by default."""
    for candidate in (build_dir / "app" / "kavo", build_dir / "app" / "src" / "kavo"):
        if os.access(candidate, os.X_OK):
            return candidate
    return build_dir / "app" / "kavo"


def poll(condition: Callable[[], Optional[T]], timeout: float, interval: float = 0.1) -> Optional[T]:
    """The first truthy value of `condition`, asked every `interval` seconds for at most `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


def stop_process_group(process: subprocess.Popen, grace: float = 5.0) -> None:
    """Ends a process started in its own session, with everything it started in that session."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            pass
    try:
        os.killpg(process.pid, signal.SIGKILL)  # helpers left behind by a process that has ended
    except (ProcessLookupError, PermissionError):
        pass
    if process.poll() is None:
        process.wait()


class XServer:
    """A private Xvfb display, so that tests running side by side never see each other's windows."""

    def __init__(self, width: int = SCREEN_WIDTH, height: int = SCREEN_HEIGHT) -> None:
        read_end, write_end = os.pipe()
        try:
            self._process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                start_new_session=True)
        finally:
            os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                piece = pipe.read(1)
                if not piece:
                    break
                number += piece
        if not number.strip().isdigit():
            stop_process_group(self._process)
            raise RuntimeError("Xvfb did not report its display number")
        self.display = ":" + number.decode().strip()

    def env(self) -> dict[str, str]:
        return dict(os.environ, DISPLAY=self.display)

    def stop(self) -> None:
        stop_process_group(self._process)


class RecordingOpener:
    """An `xdg-open` that appends its arguments to a file and exits with a chosen status."""

    def __init__(self, folder: Path, status: int = 0) -> None:
        self.bin_dir = folder / "bin"
        self.bin_dir.mkdir(parents=True)
        self.log = folder / "opener-calls.txt"
        self.log.touch()
        script = self.bin_dir / "xdg-open"
        # One line a call: the argument count, then each argument after a tab. The client starts openers
        # without waiting for them, so several may write at once: the line, its end included, goes out in
        # one write(2), which no other call's line can split.
        script.write_text(
            "#!/bin/sh\n"
            "tab=$(printf '\\t')\n"
            "line=\"$#\"\n"
            "for a in \"$@\"; do line=\"$line$tab$a\"; done\n"
            f"printf '%s' \"$line\n\" >> '{self.log}'\n"
            f"exit {int(status)}\n")
        script.chmod(script.stat().st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)

    def calls(self) -> list[list[str]]:
        calls = []
        for line in self.log.read_text(encoding="utf-8", errors="replace").splitlines():
            count, *args = line.split("\t")
            calls.append(args if count == str(len(args)) else [line])
        return calls


class Window:
    def __init__(self, xid: int, x: int, y: int, width: int, height: int, name: str) -> None:
        self.xid, self.x, self.y, self.width, self.height, self.name = xid, x, y, width, height, name

    def __repr__(self) -> str:
        return f"Window(0x{self.xid:x} {self.name!r} {self.width}x{self.height}+{self.x}+{self.y})"


class ClientRun:
    """One run of the client binary (`command`: the program and its arguments): its environment, its
    standard error, its windows and its end."""

    def __init__(self, command: list, base_url: str, display: XServer, work: Path, *,
                 opener_status: int = 0, xdg_data_home: Optional[Path] = None,
                 extra_env: Optional[dict[str, str]] = None, tools: Optional[dict[str, Path]] = None) -> None:
        self.work = work
        self.home = work / "home"
        self.home.mkdir(parents=True, exist_ok=True)
        self.opener = RecordingOpener(work / "opener", opener_status)
        self.display = display
        self.tools = tools or {}
        self.stderr_path = work / "client-stderr.txt"
        env = display.env()
        for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
            env.pop(name, None)
        env.update({
            "HOME": str(self.home),
            "PATH": f"{self.opener.bin_dir}{os.pathsep}{env.get('PATH', '/usr/bin:/bin')}",
            "CLIENT_BASE_URL": base_url,
            "GDK_BACKEND": "x11",
            # No session bus: showing a file in the file manager fails at once and the client falls back
            # to opening the folder with the system opener, which the test records.
            "DBUS_SESSION_BUS_ADDRESS": f"unix:path={work / 'no-session-bus'}",
            "NO_AT_BRIDGE": "1",
            # Xvfb offers no GPU device to WebKit's DMA-BUF renderer: pages would load and run but paint
            # nothing, and the pixel checks and screenshots need what the user would see.
            "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
        })
        if xdg_data_home is not None:
            env["XDG_DATA_HOME"] = str(xdg_data_home)
        env.update(extra_env or {})
        self.env = env
        self.data_dir = (xdg_data_home or self.home / ".local" / "share") / IDENTIFIER
        self.download_dir = self.data_dir / "Downloads"
        self.started_at = time.time()
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen([str(part) for part in command], env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=stderr, start_new_session=True)

    # --- the process -----------------------------------------------------------------------------
    def stderr_lines(self) -> list[str]:
        return self.stderr_path.read_text(encoding="utf-8", errors="replace").splitlines()

    def kavo_lines(self) -> list[str]:
        return [line for line in self.stderr_lines() if line.startswith("[kavo] ")]

    def wait_for_stderr(self, predicate: Callable[[str], bool], timeout: float) -> Optional[str]:
        return poll(lambda: next((line for line in self.stderr_lines() if predicate(line)), None), timeout)

    def wait_exit(self, timeout: float) -> Optional[int]:
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self) -> None:
        stop_process_group(self.process)

    def kill_web_processes(self, min_age: float = 0.5) -> int:
        """Ends the client's WebKit web processes (its children of that name) with SIGKILL, as a crash
        would; returns how many were signalled.

        The processes are listed first and killed after: the client starts a new web process as soon as
        one ends, and WebKit aborts the client when a process it is starting dies before it has reported
        itself, which no crash of a running page does. For the same reason a process younger than `min_age`
        seconds (one WebKit may still be starting) is left alone."""
        ticks_per_second = os.sysconf("SC_CLK_TCK")
        uptime = float(Path("/proc/uptime").read_text().split()[0])
        running = []
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                stat = (entry / "stat").read_text(encoding="utf-8", errors="replace")
            except OSError:
                continue  # gone in the meantime
            # "<pid> (<name>) <state> <parent> ...": the name may hold anything, so it ends at the last ')'.
            name = stat[stat.find("(") + 1:stat.rfind(")")]
            fields = stat[stat.rfind(")") + 2:].split()
            state, parent, started = fields[0], int(fields[1]), int(fields[19]) / ticks_per_second
            old_enough = uptime - started >= min_age
            if name == "WebKitWebProces" and parent == self.process.pid and state != "Z" and old_enough:
                running.append(int(entry.name))
        killed = 0
        for pid in running:
            try:
                os.kill(pid, signal.SIGKILL)
                killed += 1
            except ProcessLookupError:
                pass
        return killed

    # --- windows ---------------------------------------------------------------------------------
    def _xdotool(self, *args: str) -> subprocess.CompletedProcess:
        return subprocess.run(["xdotool", *args], env=self.display.env(), capture_output=True, text=True,
                              timeout=20)

    def windows(self) -> list[Window]:
        """The client's mapped top-level windows."""
        found = self._xdotool("search", "--all", "--onlyvisible", "--pid", str(self.process.pid), "--name", "")
        windows = []
        for xid in found.stdout.split():
            geometry = self._xdotool("getwindowgeometry", "--shell", xid)
            name = self._xdotool("getwindowname", xid)
            values = dict(line.split("=", 1) for line in geometry.stdout.splitlines() if "=" in line)
            if geometry.returncode != 0 or name.returncode != 0 or not values:
                continue  # gone in the meantime
            windows.append(Window(int(xid), int(values["X"]), int(values["Y"]), int(values["WIDTH"]),
                                  int(values["HEIGHT"]), name.stdout.rstrip("\n")))
        return windows

    def window_named(self, title: str) -> Optional[Window]:
        return next((w for w in self.windows() if w.name == title), None)

    def main_window(self) -> Optional[Window]:
        # The main window is the large one; it has no title.
        return next((w for w in self.windows() if w.width >= 900 and w.height >= 600), None)

    def wait_for_window(self, find: Callable[[], Optional[Window]], timeout: float) -> Optional[Window]:
        return poll(find, timeout, interval=0.2)

    def click(self, window: Window, x: int, y: int) -> None:
        """A real pointer click at (x, y) inside the window, through the XTEST extension."""
        self._xdotool("mousemove", "--sync", str(window.x + x), str(window.y + y))
        self._xdotool("click", "1")

    def focus(self, window: Window) -> None:
        """Gives the window the keyboard focus, as a click on it would under a window manager."""
        self._xdotool("windowfocus", str(window.xid))

    def focused_window_id(self) -> Optional[int]:
        found = self._xdotool("getwindowfocus")
        return int(found.stdout) if found.returncode == 0 and found.stdout.strip().isdigit() else None

    def send_close_request(self, window: Window) -> int:
        return subprocess.run([str(self.tools["close"]), str(window.xid)], env=self.display.env(),
                              timeout=20).returncode

    def capture(self, window: Window, own: bool = False) -> Optional["Image"]:
        """What the window shows on the screen; with `own`, its own contents with their alpha channel."""
        args = [str(self.tools["capture"])] + (["--own"] if own else []) + [str(window.xid)]
        done = subprocess.run(args, env=self.display.env(), capture_output=True, timeout=30)
        return Image.from_pam(done.stdout) if done.returncode == 0 else None


class Image:
    """RGBA pixels, 8 bits a channel, as the capture helper writes them."""

    def __init__(self, width: int, height: int, rgba: bytes) -> None:
        self.width, self.height, self.rgba = width, height, rgba

    @staticmethod
    def from_pam(data: bytes) -> "Image":
        header, _, pixels = data.partition(b"ENDHDR\n")
        fields = dict(line.split(" ", 1) for line in header.decode().splitlines()[1:] if " " in line)
        width, height = int(fields["WIDTH"]), int(fields["HEIGHT"])
        if fields.get("DEPTH") != "4" or len(pixels) != width * height * 4:
            raise ValueError("unexpected image data")
        return Image(width, height, pixels)

    def alpha_at(self, x: int, y: int) -> int:
        return self.rgba[(y * self.width + x) * 4 + 3]

    def count(self, rgb: tuple[int, int, int], tolerance: int = 0) -> int:
        """How many opaque pixels have the colour `rgb` (each channel within `tolerance`)."""
        r0, g0, b0 = rgb
        px = self.rgba
        total = 0
        for i in range(0, len(px), 4):
            if px[i + 3] == 255 and abs(px[i] - r0) <= tolerance and abs(px[i + 1] - g0) <= tolerance \
                    and abs(px[i + 2] - b0) <= tolerance:
                total += 1
        return total

    def png(self) -> bytes:
        """The image as PNG. Colours of translucent pixels arrive premultiplied by alpha and are divided back."""
        rows = bytearray()
        px = self.rgba
        for y in range(self.height):
            rows.append(0)
            row = bytearray(px[y * self.width * 4:(y + 1) * self.width * 4])
            for i in range(0, len(row), 4):
                alpha = row[i + 3]
                if 0 < alpha < 255:
                    for c in range(3):
                        row[i + c] = min(255, row[i + c] * 255 // alpha)
            rows += row

        def chunk(kind: bytes, body: bytes) -> bytes:
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def temporary_folder(prefix: str) -> Path:
    return Path(tempfile.mkdtemp(prefix=prefix))


def remove_folder(path: Path) -> None:
    shutil.rmtree(path, ignore_errors=True)
