#!/usr/bin/env python3
"""Starts the demo service and the client pointed at it; stops the service when the client ends.

Usage: run_demo.py BUILD_DIR [demo service options...]

The service's console lines (requests, page reports, installer transfers) go to standard output;
the client's diagnostic lines to standard error. The exit status is the client's.
"""

import os
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import demo_service  # noqa: E402  (found through the path set just above)


def client_program(build_dir: Path) -> Path:
    """The client in a build tree: build/app/kavo, or where CMake leaves it by default."""
    for candidate in (build_dir / "app" / "kavo", build_dir / "app" / "src" / "kavo"):
        if os.access(candidate, os.X_OK):
            return candidate
    return build_dir / "app" / "kavo"


def main(argv: list[str]) -> int:
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    build_dir, service_args = Path(argv[0]), argv[1:]
    client = client_program(build_dir)
    if not os.access(client, os.X_OK):
        print(f"run_demo: no client program at {client}", file=sys.stderr)
        return 2
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        print("run_demo: no display; start it from a desktop session (or under xvfb-run)", file=sys.stderr)
        return 2
    port, options = demo_service.parse_args(service_args)
    with demo_service.DemoService(options, port, echo=lambda line: print(line, flush=True)) as service:
        print(f"[demo] service at {service.base_url}/ — starting {client}", flush=True)
        env = dict(os.environ, CLIENT_BASE_URL=f"{service.base_url}/")
        client_process = subprocess.Popen([str(client)], env=env)
        try:
            status = client_process.wait()
        except KeyboardInterrupt:
            client_process.terminate()
            status = client_process.wait()
        print(f"[demo] client ended with status {status}", flush=True)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
