#!/usr/bin/env python3
"""Screenshots of the client against the demo service, for the README.

Usage: take_screenshots.py BUILD_DIR OUT_DIR

Writes OUT_DIR/main.png (the main window on the demo site) and OUT_DIR/update.png (the update window
over the dimmed main window during a forced update). Runs in a private X server; needs the targets
kavo and e2e_capture_window built in BUILD_DIR, and fonts with Chinese characters for legible texts.
"""

from __future__ import annotations

import subprocess
import sys
import time
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT / "tests" / "e2e"))

from kavo_harness import (SCREEN_HEIGHT, SCREEN_WIDTH, UPDATE_WINDOW_TITLE, ClientRun, Image,  # noqa: E402
                          XServer, client_program, demo_service, poll, remove_folder, temporary_folder)

TIMEOUT = 60.0


def painted(run: ClientRun, window, own: bool = False, dimmed: bool = False) -> Image:
    """The window's image once the page has painted (some white shows, or when `dimmed` the overlay's
    tint over white) and had a moment to finish."""
    white = (147, 151, 159) if dimmed else (255, 255, 255)
    if not poll(lambda: (image := run.capture(window, own=own)) and image.count(white, 2) > 1000, TIMEOUT):
        raise RuntimeError("the window was never painted")
    time.sleep(1.5)  # fonts and the last layout; the update page's badge pulses, so there is no still point
    image = run.capture(window, own=own)
    if image is None:
        raise RuntimeError("the window could not be read")
    return image


def centre(run: ClientRun, window) -> None:
    """Puts the main window in the middle of the screen, where a window manager would."""
    x, y = (SCREEN_WIDTH - window.width) // 2, (SCREEN_HEIGHT - window.height) // 2
    subprocess.run(["xdotool", "windowmove", "--sync", str(window.xid), str(x), str(y)],
                   env=run.display.env(), capture_output=True, timeout=20)


def over(base: Image, top: Image, left: int, upper: int) -> Image:
    """`top` (premultiplied alpha) laid over the opaque `base` with its corner at (left, upper)."""
    out = bytearray(base.rgba)
    for y in range(top.height):
        by = upper + y
        if not 0 <= by < base.height:
            continue
        for x in range(top.width):
            bx = left + x
            if not 0 <= bx < base.width:
                continue
            t = (y * top.width + x) * 4
            b = (by * base.width + bx) * 4
            alpha = top.rgba[t + 3]
            for c in range(3):
                out[b + c] = min(255, top.rgba[t + c] + out[b + c] * (255 - alpha) // 255)
    return Image(base.width, base.height, bytes(out))


def shoot(build: Path, out: Path, force_update: bool) -> Image:
    tools = {"capture": build / "tests" / "e2e" / "e2e_capture_window",
             "close": build / "tests" / "e2e" / "e2e_send_close_request"}
    work = temporary_folder("kavo-screenshot-")
    display = XServer()
    service = demo_service.DemoService(demo_service.DemoOptions(force_update=force_update, version_after_load=True)).start()
    run = ClientRun([client_program(build)], f"{service.base_url}/", display, work, tools=tools)
    try:
        if service.log.wait_for_report("load", TIMEOUT) is None:
            raise RuntimeError("the page never loaded")
        main = poll(run.main_window, TIMEOUT)
        centre(run, main)
        main = poll(run.main_window, TIMEOUT)
        if not force_update:
            return painted(run, main)
        update = poll(lambda: run.window_named(UPDATE_WINDOW_TITLE), TIMEOUT)
        if update is None or service.log.wait_for_report("locked", TIMEOUT) is None:
            raise RuntimeError("no update window or no lock")
        card = painted(run, update, own=True)
        # Without a compositing manager the screen shows the transparent window's margins black; so
        # the update window steps aside while the dimmed main window is taken, and its own image, with
        # its transparency, is laid over it afterwards.
        subprocess.run(["xdotool", "windowmove", "--sync", str(update.xid), str(SCREEN_WIDTH), str(SCREEN_HEIGHT)],
                       env=run.display.env(), capture_output=True, timeout=20)
        dimmed = painted(run, main, dimmed=True)
        return over(dimmed, card, update.x - main.x, update.y - main.y)
    finally:
        run.stop()
        service.stop()
        display.stop()
        remove_folder(work)


def main(argv: list[str]) -> int:
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    build, out = Path(argv[0]), Path(argv[1])
    out.mkdir(parents=True, exist_ok=True)
    (out / "main.png").write_bytes(shoot(build, out, force_update=False).png())
    (out / "update.png").write_bytes(shoot(build, out, force_update=True).png())
    print(f"wrote {out / 'main.png'} and {out / 'update.png'}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
