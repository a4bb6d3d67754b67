#!/usr/bin/env python3
"""Kavo demo service: a small site for the desktop client, its version interface and an installer.

Serves on 127.0.0.1 only. Usage:

    demo_service.py [--port N] [--force-update] [--fail-installer-once] ...

Port 0 (the default) lets the system pick a free port; the service prints its base URL on the first
line of standard output. The pages report what happens in them (load, messages, the update lock) to
/report, and every request and report is written as one line to standard output, so the demo's
console shows what the client did.

The end-to-end tests import this module and run `DemoService` in their own process, reading the
records of `ServiceLog` instead of the console.
"""

from __future__ import annotations

import argparse
import dataclasses
import json
import mimetypes
import random
import socket
import sys
import threading
import time
import urllib.parse
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from typing import Callable, Optional

SITE_DIR = Path(__file__).resolve().parent / "site"

VERSION_PATH = "/api/client/version"
INSTALLER_PREFIX = "/installer/"
FILES_PREFIX = "/files/"


@dataclasses.dataclass
class DemoOptions:
    force_update: bool = False
    # Seconds the version interface waits before it answers.
    version_delay: float = 0.0
    # The version interface answers only once a page has reported its load (or after 60 s): the
    # client dims the document that its main window shows when the answer comes, so an answer that
    # beats the page's arrival dims the empty document that precedes it.
    version_after_load: bool = False
    installer_name: str = "KAVO-0.3.0.dmg"
    installer_size: int = 3 * 1024 * 1024
    # How long a whole installer transfer takes, so that the update window's progress can be seen.
    installer_seconds: float = 4.0
    # The first installer request breaks off part way; the next one is served whole.
    fail_installer_once: bool = False
    # A fixed answer of the version interface instead of the one built from the switches above:
    # (status, body), where "{installer}" in the body stands for the installer's URL.
    version_answer: Optional[tuple[int, str]] = None
    update_title: str = "发现新版本 0.3.0"
    update_content: str = "Kavo 0.3.0 已发布：下载更稳定，\n更新窗口全新设计，建议现在升级。"
    update_button_title: str = "立即升级"


def installer_body(size: int) -> bytes:
    """The installer's bytes: a fixed pseudo-random sequence, so that a file can be compared whole."""
    return random.Random(20240917).randbytes(size)


@dataclasses.dataclass(frozen=True)
class Download:
    body: bytes
    content_type: str
    # Sent as Content-Disposition: attachment when set; otherwise the page's link carries `download`.
    attachment_name: Optional[str] = None
    # Announce this many bytes but send only `body`, then close: a download that breaks off.
    announced_length: Optional[int] = None


def _report_text() -> bytes:
    lines = ["Kavo 演示报告", "=" * 16, ""]
    for i in range(1, 201):
        lines.append(f"第 {i:03d} 行：下载保存在客户端自己的下载目录中。")
    return ("\n".join(lines) + "\n").encode("utf-8")


DOWNLOADS: dict[str, Download] = {
    "report.txt": Download(_report_text(), "text/plain; charset=utf-8", attachment_name="report.txt"),
    "notes.txt": Download("Kavo 使用说明\n带 download 属性的链接也会被保存。\n".encode("utf-8"),
                          "text/plain; charset=utf-8"),
    "broken.bin": Download(bytes(64 * 1024), "application/octet-stream", attachment_name="broken.bin",
                           announced_length=1024 * 1024),
}


class ServiceLog:
    """What the service saw: requests, page reports and installer transfers, in order of arrival."""

    def __init__(self, echo: Optional[Callable[[str], None]] = None) -> None:
        self._records: list[dict] = []
        self._changed = threading.Condition()
        self._echo = echo

    def add(self, record: dict) -> None:
        record = dict(record, time=time.time())
        with self._changed:
            self._records.append(record)
            self._changed.notify_all()
        if self._echo:
            self._echo(describe(record))

    def records(self, kind: Optional[str] = None) -> list[dict]:
        with self._changed:
            return [r for r in self._records if kind is None or r["kind"] == kind]

    def reports(self, event: str) -> list[dict]:
        return [r for r in self.records("report") if r["event"] == event]

    def wait_for(self, predicate: Callable[[dict], bool], timeout: float) -> Optional[dict]:
        """The first record that satisfies `predicate`, waiting up to `timeout` seconds for it."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                for record in self._records:
                    if predicate(record):
                        return record
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._changed.wait(left)

    def wait_for_report(self, event: str, timeout: float) -> Optional[dict]:
        return self.wait_for(lambda r: r["kind"] == "report" and r["event"] == event, timeout)

    def wait_for_request(self, path: str, timeout: float) -> Optional[dict]:
        return self.wait_for(lambda r: r["kind"] == "request" and r["path"] == path, timeout)


def describe(record: dict) -> str:
    if record["kind"] == "request":
        target = record["path"] + ("?" + record["query_text"] if record["query_text"] else "")
        return f"[demo] {record['method']} {target}  UA: {record['user_agent']}"
    if record["kind"] == "report":
        details = " ".join(f"{k}={v}" for k, v in record["params"].items() if k != "event")
        return f"[demo] page reports {record['event']}: {details}"
    if record["kind"] == "installer":
        return f"[demo] installer attempt {record['attempt']}: {record['outcome']} after {record['bytes']} bytes"
    return f"[demo] {record}"


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server: "_Server"

    def log_message(self, format: str, *args) -> None:  # noqa: A002 - the base class's name
        pass  # the service log says what matters, one line per request

    def do_GET(self) -> None:  # noqa: N802 - the base class's name
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        service = self.server.service
        path = urllib.parse.unquote(url.path)
        if path == "/report":
            params = {k: v[-1] for k, v in query.items()}
            service.log.add({"kind": "report", "event": params.get("event", ""), "params": params})
            self._send(HTTPStatus.NO_CONTENT, b"", "text/plain")
            return
        service.log.add({"kind": "request", "method": "GET", "path": path, "query_text": url.query,
                         "query": query, "user_agent": self.headers.get("User-Agent", "")})
        if path == VERSION_PATH:
            self._serve_version()
        elif path.startswith(INSTALLER_PREFIX):
            self._serve_installer(path[len(INSTALLER_PREFIX):])
        elif path.startswith(FILES_PREFIX):
            self._serve_download(path[len(FILES_PREFIX):])
        else:
            self._serve_site_file(path)

    def _send(self, status: int, body: bytes, content_type: str, headers: Optional[dict] = None) -> None:
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def _not_found(self) -> None:
        self._send(HTTPStatus.NOT_FOUND, "未找到该页面\n".encode("utf-8"), "text/plain; charset=utf-8")

    def _serve_site_file(self, path: str) -> None:
        if path in ("", "/"):
            path = "/index.html"
        # Only names of the site folder itself, so no request reaches a file outside it.
        name = path.lstrip("/")
        if "/" in name or name.startswith(".") or not (SITE_DIR / name).is_file():
            self._not_found()
            return
        content_type = mimetypes.guess_type(name)[0] or "application/octet-stream"
        if content_type.startswith("text/") or content_type == "application/javascript":
            content_type += "; charset=utf-8"
        self._send(HTTPStatus.OK, (SITE_DIR / name).read_bytes(), content_type)

    def _serve_version(self) -> None:
        service = self.server.service
        options = service.options
        if options.version_after_load:
            service.log.wait_for_report("load", 60.0)
        if options.version_delay > 0:
            time.sleep(options.version_delay)
        if options.version_answer is not None:
            status, text = options.version_answer
            body = text.replace("{installer}", service.installer_url).encode("utf-8")
            self._send(status, body, "application/json; charset=utf-8")
            return
        data: dict = {"force_update": options.force_update}
        if options.force_update:
            data.update({
                "title": options.update_title,
                "content": options.update_content,
                "button_title": options.update_button_title,
                "download": {
                    "windows": f"{service.base_url}{INSTALLER_PREFIX}KAVO-Setup-0.3.0.exe",
                    "macos": service.installer_url,
                },
            })
        body = json.dumps({"success": True, "data": data}, ensure_ascii=False).encode("utf-8")
        self._send(HTTPStatus.OK, body, "application/json; charset=utf-8")

    def _serve_download(self, name: str) -> None:
        download = DOWNLOADS.get(name)
        if download is None:
            self._not_found()
            return
        self.send_response(HTTPStatus.OK)
        self.send_header("Content-Type", download.content_type)
        self.send_header("Content-Length", str(download.announced_length or len(download.body)))
        if download.attachment_name:
            self.send_header("Content-Disposition", f'attachment; filename="{download.attachment_name}"')
        self.end_headers()
        try:
            self.wfile.write(download.body)
            self.wfile.flush()
        except OSError:
            pass
        if download.announced_length:
            self._break_off()

    def _serve_installer(self, name: str) -> None:
        service = self.server.service
        options = service.options
        if name != options.installer_name:
            self._not_found()
            return
        attempt = service.next_installer_attempt()
        body = service.installer
        breaks_off = options.fail_installer_once and attempt == 1
        stop_at = len(body) * 2 // 5 if breaks_off else len(body)

        self.send_response(HTTPStatus.OK)
        self.send_header("Content-Type", "application/x-apple-diskimage")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        chunk = 64 * 1024
        pause = options.installer_seconds / max(1, (len(body) + chunk - 1) // chunk)
        sent = 0
        try:
            while sent < stop_at:
                end = min(sent + chunk, stop_at)
                self.wfile.write(body[sent:end])
                self.wfile.flush()
                sent = end
                time.sleep(pause)
        except OSError:
            service.log.add({"kind": "installer", "attempt": attempt, "outcome": "aborted", "bytes": sent})
            self.close_connection = True
            return
        if breaks_off:
            service.log.add({"kind": "installer", "attempt": attempt, "outcome": "broken", "bytes": sent})
            self._break_off()
        else:
            service.log.add({"kind": "installer", "attempt": attempt, "outcome": "complete", "bytes": sent})

    def _break_off(self) -> None:
        """Ends the connection before the announced length was sent, as a dropped network would."""
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    service: "DemoService"


class DemoService:
    """The service on 127.0.0.1:`port` (0: a free port), served from a background thread."""

    def __init__(self, options: Optional[DemoOptions] = None, port: int = 0,
                 echo: Optional[Callable[[str], None]] = None) -> None:
        self.options = options or DemoOptions()
        self.log = ServiceLog(echo)
        self.installer = installer_body(self.options.installer_size)
        self._attempts = 0
        self._attempts_lock = threading.Lock()
        self._server = _Server(("127.0.0.1", port), _Handler)
        self._server.service = self
        self._thread: Optional[threading.Thread] = None

    @property
    def port(self) -> int:
        return self._server.server_address[1]

    @property
    def base_url(self) -> str:
        return f"http://127.0.0.1:{self.port}"

    @property
    def installer_url(self) -> str:
        return f"{self.base_url}{INSTALLER_PREFIX}{urllib.parse.quote(self.options.installer_name)}"

    def next_installer_attempt(self) -> int:
        with self._attempts_lock:
            self._attempts += 1
            return self._attempts

    def start(self) -> "DemoService":
        self._thread = threading.Thread(target=self._server.serve_forever, name="demo-service", daemon=True)
        self._thread.start()
        return self

    def stop(self) -> None:
        self._server.shutdown()
        self._server.server_close()
        if self._thread:
            self._thread.join()

    def __enter__(self) -> "DemoService":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()


def parse_args(argv: list[str]) -> tuple[int, DemoOptions]:
    parser = argparse.ArgumentParser(description="Kavo demo service (127.0.0.1 only)")
    parser.add_argument("--port", type=int, default=0, help="port to listen on; 0 picks a free one")
    parser.add_argument("--force-update", action="store_true",
                        help="the version interface demands an update with a macOS installer")
    parser.add_argument("--version-delay", type=float, default=0.0,
                        help="seconds the version interface waits before answering")
    parser.add_argument("--version-after-load", action="store_true",
                        help="the version interface answers only after a page has reported its load")
    parser.add_argument("--fail-installer-once", action="store_true",
                        help="the first installer transfer breaks off at 40%% (to show the retry)")
    parser.add_argument("--installer-size", type=int, default=DemoOptions.installer_size,
                        help="installer size in bytes")
    parser.add_argument("--installer-seconds", type=float, default=DemoOptions.installer_seconds,
                        help="how long one installer transfer takes")
    args = parser.parse_args(argv)
    if not 0 <= args.port <= 65535:
        parser.error("--port must be between 0 and 65535")
    if args.installer_size < 0 or args.installer_seconds < 0 or args.version_delay < 0:
        parser.error("sizes and durations must not be negative")
    return args.port, DemoOptions(force_update=args.force_update, version_delay=args.version_delay,
                                  version_after_load=args.version_after_load,
                                  fail_installer_once=args.fail_installer_once,
                                  installer_size=args.installer_size,
                                  installer_seconds=args.installer_seconds)


def main(argv: list[str]) -> int:
    port, options = parse_args(argv)

    def echo(line: str) -> None:
        print(line, flush=True)

    service = DemoService(options, port, echo)
    print(f"{service.base_url}/", flush=True)
    service.start()
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        pass
    finally:
        service.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
