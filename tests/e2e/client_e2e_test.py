#!/usr/bin/env python3
"""End-to-end tests: the built client against the demo service, as a user would run it.

Each test starts a private X server, the demo service on 127.0.0.1, a recording `xdg-open` first in
PATH and the client with a temporary HOME, then watches what the user and the service would see:
requests and page reports at the service, files in the download folder, calls of the system opener,
windows and their pixels, standard error and the exit status.

Run one test: client_e2e_test.py ClientEndToEnd.test_forced_update_installs_and_exits
Needs KAVO_E2E_CLIENT (the client program), KAVO_E2E_CLOSE and KAVO_E2E_CAPTURE (the X11 helpers).
"""

from __future__ import annotations

import os
import sys
import time
import urllib.parse
import unittest
from pathlib import Path
from typing import Optional

sys.path.insert(0, str(Path(__file__).resolve().parent))

from kavo_harness import (CLIENT_USER_AGENT, SCREEN_HEIGHT, SCREEN_WIDTH, UPDATE_WINDOW_TITLE,  # noqa: E402
                          ClientRun, Window, XServer, demo_service, poll, remove_folder, temporary_folder)

DemoOptions = demo_service.DemoOptions
DemoService = demo_service.DemoService

# Bounds of single waits. WebKit's first start in a fresh home can take several seconds on a loaded
# machine, so the bounds are generous; a passing run waits only as long as the client needs.
START_TIMEOUT = 60.0
STEP_TIMEOUT = 30.0
EXIT_TIMEOUT = 30.0

UPDATE_WIDTH, UPDATE_HEIGHT, UPDATE_HEIGHT_WITH_PROGRESS = 400, 220, 248
# Where the update page's button lies in the update window: the bottom row of the card, above the hint.
UPDATE_BUTTON = (200, 153)
ERROR_BOX_BACKGROUND = (0xfe, 0xf2, 0xf2)

DOWNLOAD_SUCCEEDED = "下载完成"
DOWNLOAD_FAILED = "下载失败，请重试"


def required_path(variable: str) -> Path:
    value = os.environ.get(variable)
    if not value or not Path(value).is_file():
        raise unittest.SkipTest(f"{variable} does not name a program")
    return Path(value)


class ClientEndToEnd(unittest.TestCase):
    maxDiff = None

    def setUp(self) -> None:
        self.client = required_path("KAVO_E2E_CLIENT")
        self.tools = {"close": required_path("KAVO_E2E_CLOSE"), "capture": required_path("KAVO_E2E_CAPTURE")}
        self.work = temporary_folder("kavo-e2e-")
        self.x_server = XServer()
        self.runs: list[ClientRun] = []
        self.services: list[DemoService] = []

    def tearDown(self) -> None:
        for run in self.runs:
            run.stop()
        for service in self.services:
            service.stop()
        self.x_server.stop()
        # Shown by ctest only when the test fails.
        for index, run in enumerate(self.runs):
            print(f"--- client run {index}: exit {run.process.returncode}; standard error:", file=sys.stderr)
            print("\n".join(run.stderr_lines()[-40:]), file=sys.stderr)
            print(f"--- opener calls: {run.opener.calls()}", file=sys.stderr)
        for service in self.services:
            for record in service.log.records():
                print(demo_service.describe(record), file=sys.stderr)
        remove_folder(self.work)

    # --- helpers ------------------------------------------------------------------------------------
    def start_service(self, **options) -> DemoService:
        service = DemoService(DemoOptions(**options)).start()
        self.services.append(service)
        return service

    def start_client(self, base_url: str, program: Optional[Path] = None, **kwargs) -> ClientRun:
        """The client, started as `program` when given (e.g. a link to it under another name)."""
        work = self.work / f"run{len(self.runs)}"
        run = ClientRun([program or self.client], base_url, self.x_server, work, tools=self.tools, **kwargs)
        self.runs.append(run)
        return run

    @staticmethod
    def installer_outcomes(service: DemoService) -> list:
        return [r["outcome"] for r in service.log.records("installer")]

    def wait_for_load(self, service: DemoService, page: str = "index") -> dict:
        report = service.log.wait_for(
            lambda r: r["kind"] == "report" and r["event"] == "load" and r["params"].get("page") == page,
            START_TIMEOUT)
        self.assertIsNotNone(report, f"the {page} page never reported its load")
        return report

    def wait_for_window(self, run: ClientRun, find, what: str, timeout: float = START_TIMEOUT) -> Window:
        window = run.wait_for_window(find, timeout)
        self.assertIsNotNone(window, f"no {what} appeared; windows: {run.windows()}")
        return window

    def close_main_window_and_expect_exit(self, run: ClientRun) -> None:
        main = self.wait_for_window(run, run.main_window, "main window")
        self.assertEqual(run.send_close_request(main), 0)
        self.assertEqual(run.wait_exit(EXIT_TIMEOUT), 0, "closing the main window should end the client")

    def assert_only_startup_line(self, run: ClientRun) -> None:
        lines = run.kavo_lines()
        self.assertEqual(len(lines), 1, f"diagnostic lines: {lines}")
        self.assertTrue(lines[0].startswith("[kavo] CLIENT_BASE_URL => "), lines)

    def click_until(self, run: ClientRun, window: Window, point: tuple[int, int], happened, timeout: float):
        """Clicks at `point` in `window` every two seconds until `happened()` holds (the page may still be
        loading when the window appears, and then ignores the first click)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            run.click(window, *point)
            result = poll(happened, min(2.0, max(0.1, deadline - time.monotonic())))
            if result:
                return result
        self.fail(f"clicking at {point} in {window} had no effect within {timeout} s")

    def update_window(self, run: ClientRun) -> Optional[Window]:
        return run.window_named(UPDATE_WINDOW_TITLE)

    def start_forced_update(self, version_after_load: bool = True, page: str = "/", program: Optional[Path] = None,
                            **options) -> tuple[DemoService, ClientRun, Window]:
        """A client whose service demands an update: returns once the main page has loaded and the update
        window is up. The version interface answers once the page has loaded, or at once."""
        service = self.start_service(force_update=True, version_after_load=version_after_load, **options)
        run = self.start_client(f"{service.base_url}{page}", program)
        self.wait_for_load(service)
        window = self.wait_for_window(run, lambda: self.update_window(run), "update window")
        return service, run, window

    def installer_requests(self, service: DemoService) -> list[dict]:
        return [r for r in service.log.records("request") if r["path"].startswith(demo_service.INSTALLER_PREFIX)]

    def click_update_button_until_request(self, service: DemoService, run: ClientRun, window: Window,
                                          attempt: int) -> dict:
        self.click_until(run, window, UPDATE_BUTTON, lambda: len(self.installer_requests(service)) >= attempt,
                         STEP_TIMEOUT)
        return self.installer_requests(service)[attempt - 1]

    # --- start-up -----------------------------------------------------------------------------------
    def test_startup_line_user_agent_and_version_request(self) -> None:
        service = self.start_service()
        base = service.base_url
        cases = [
            # name, CLIENT_BASE_URL, the start-up line's URL, first page path, its query, whether the page
            # can report its load (a page whose URL carries credentials cannot build requests from it)
            ("origin without a path", base, f"{base}/", "/", "", True),
            ("path, query and fragment", f"{base}/about.html?from=client#top",
             f"{base}/about.html?from=client#top", "/about.html", "from=client", True),
            ("blanks around the URL", f"  {base}/index.html  ", f"{base}/index.html", "/index.html", "", True),
            ("a password is not shown", base.replace("http://", "http://kavo:s3cret@") + "/index.html",
             base.replace("http://", "http://kavo:***@") + "/index.html", "/index.html", "", False),
        ]
        for name, base_url, logged, page_path, page_query, reports_load in cases:
            with self.subTest(name):
                first = len(service.log.records())
                run = self.start_client(base_url)
                line = run.wait_for_stderr(lambda l: l.startswith("[kavo] CLIENT_BASE_URL => "), START_TIMEOUT)
                self.assertEqual(line, f"[kavo] CLIENT_BASE_URL => {logged}")
                self.assertFalse([l for l in run.stderr_lines() if "s3cret" in l])

                def new_request(path: str):
                    return lambda r: (r["kind"] == "request" and r["path"] == path
                                      and service.log.records().index(r) >= first)

                page = service.log.wait_for(new_request(page_path), START_TIMEOUT)
                self.assertIsNotNone(page, "the main window never asked for the page")
                self.assertEqual(page["query_text"], page_query)
                self.assertEqual(page["user_agent"], CLIENT_USER_AGENT)

                version = service.log.wait_for(new_request(demo_service.VERSION_PATH), START_TIMEOUT)
                self.assertIsNotNone(version, "the client never asked the version interface")
                self.assertEqual(version["query_text"], "version=0.2.0&platform=macos")
                self.assertEqual(version["user_agent"], CLIENT_USER_AGENT)

                if reports_load:
                    load = service.log.wait_for(
                        lambda r: (r["kind"] == "report" and r["event"] == "load"
                                   and service.log.records().index(r) >= first),
                        START_TIMEOUT)
                    self.assertIsNotNone(load, "the page never reported its load")
                    self.assertEqual(load["params"]["client"], "true", "the page did not recognise the client")

                self.assertIsNone(self.update_window(run), "no update was demanded")
                self.close_main_window_and_expect_exit(run)
                self.assert_only_startup_line(run)

    def test_version_answers(self) -> None:
        forced = '"force_update":true,"download":{"macos":"{installer}"}'
        cases = [
            # name, HTTP status, body, the line the check ends with (None: silence), update window shown
            ("array form, forced", 200, '[true,[true,"新版本",null,null,[null,"  {installer}  "]]]', None, True),
            ("object form without success, forced", 200, '{"data":{' + forced + '}}', None, True),
            ("no forced update", 200, '{"success":true,"data":{"force_update":false,"download":{"macos":"{installer}"}}}',
             None, False),
            ("success false", 200, '{"success":false,"data":{' + forced + '}}',
             "[kavo] version check failed: version api success=false", False),
            ("missing data", 200, '{"success":true}', "[kavo] version check failed: version api missing data", False),
            ("status 404", 404, '{}', "[kavo] version check failed: version api http 404 Not Found", False),
            ("not JSON", 200, 'ok', "[kavo] version check failed: error decoding response body", False),
            ("installer URL only white space", 200,
             '{"success":true,"data":{"force_update":true,"download":{"macos":" \\n\\u00a0\\u3000"}}}',
             "[kavo] force update skipped: no platform download url", False),
        ]
        for name, status, body, line, shows_window in cases:
            with self.subTest(name):
                service = self.start_service(version_answer=(status, body), version_after_load=True)
                run = self.start_client(f"{service.base_url}/")
                self.wait_for_load(service)
                if shows_window:
                    window = self.wait_for_window(run, lambda: self.update_window(run), "update window")
                    self.assertEqual(run.send_close_request(window), 0)
                    self.assertEqual(run.wait_exit(EXIT_TIMEOUT), 0)
                    self.assert_only_startup_line(run)
                    continue
                if line is not None:
                    self.assertEqual(run.wait_for_stderr(lambda l: l.startswith("[kavo] ") and "CLIENT_BASE_URL" not in l,
                                                         STEP_TIMEOUT), line)
                else:
                    # Silence has no moment of its own: give the check as long as a forced update takes.
                    self.assertIsNotNone(service.log.wait_for_request(demo_service.VERSION_PATH, STEP_TIMEOUT))
                    time.sleep(3)
                self.assertIsNone(self.update_window(run), "no update window for this answer")
                self.close_main_window_and_expect_exit(run)
                self.assertEqual(run.kavo_lines()[1:], [line] if line else [])

    def test_page_outside_the_permitted_origins_is_refused(self) -> None:
        service = self.start_service()
        report = f"{service.base_url}/report?event=refused&result="
        target = f"{service.base_url}/about.html?from=data"
        page = ("<!doctype html><title>outside</title><script>"
                "function tell(text) { new Image().src = " + repr(report) + " + encodeURIComponent(text); }"
                "addEventListener('load', function () {"
                "  var core = window.__SHELL__ && window.__SHELL__.core;"
                "  if (!core) { tell('no page API'); return; }"
                "  core.invoke('open_external_url', { url: " + repr(target) + " }).then("
                "    function () { tell('allowed'); },"
                "    function (e) { tell(String(e && e.message || e)); });"
                "});</script>")
        run = self.start_client("data:text/html," + urllib.parse.quote(page))
        refused = service.log.wait_for_report("refused", START_TIMEOUT)
        self.assertIsNotNone(refused, "the page never reported")
        self.assertEqual(refused["params"]["result"], "Command open_external_url not allowed by ACL")
        self.assertEqual(run.opener.calls(), [])
        # A base URL with an opaque path gives a version URL that no request can be sent to.
        self.assertEqual(
            run.wait_for_stderr(lambda l: l.startswith("[kavo] version check failed: "), STEP_TIMEOUT),
            "[kavo] version check failed: builder error for url "
            "(data:%2Fapi/client/version?version=0.2.0&platform=macos)")
        self.assertEqual(service.log.records("request"), [])
        self.close_main_window_and_expect_exit(run)

    # --- external links -----------------------------------------------------------------------------
    def test_new_target_links_go_to_the_system_opener(self) -> None:
        service = self.start_service()
        port = service.port
        run = self.start_client(f"{service.base_url}/?autotest=links")
        # The page clicks its links, then a same-window link, which loads the about page in the window.
        about = self.wait_for_load(service, page="about")
        self.assertEqual(about["params"]["from"], "self")

        expected = [
            [f"http://localhost:{port}/about.html?from=blank#top"],  # normalised by the URL parser
            ["mailto:support@kavo.example?subject=Kavo"],  # taken by the launcher's own click script
            [f"http://127.0.0.1:{port}/about.html?from=named"],  # a named target is a new browsing context
        ]
        calls = poll(lambda: run.opener.calls() if len(run.opener.calls()) >= len(expected) else None,
                     STEP_TIMEOUT)
        self.assertIsNotNone(calls, f"opener calls: {run.opener.calls()}")
        # javascript: and ftp: links with a new target reach nobody.
        self.assertCountEqual(run.opener.calls(), expected)
        opened_inside = [r["query_text"] for r in service.log.records("request") if r["path"] == "/about.html"]
        self.assertEqual(opened_inside, ["from=self"], "only the same-window link may load inside the client")
        self.close_main_window_and_expect_exit(run)
        self.assert_only_startup_line(run)

    def test_window_open_goes_to_the_system_opener(self) -> None:
        service = self.start_service()
        run = self.start_client(f"{service.base_url}/?autotest=popup")
        self.assertIsNotNone(service.log.wait_for_report("popup-ready", START_TIMEOUT))
        main = self.wait_for_window(run, run.main_window, "main window")
        # A real click: pages may open windows only in answer to the user.
        clicked = self.click_until(run, main, (main.width // 2, main.height // 2),
                                   lambda: service.log.reports("popup-clicked"), STEP_TIMEOUT)[0]
        self.assertEqual((clicked["params"]["blank"], clicked["params"]["opened"]), ("null", "null"),
                         "the page must get no window")
        expected = [[f"http://127.0.0.1:{service.port}/a/about.html?from=window-open"]]
        self.assertIsNotNone(poll(lambda: run.opener.calls(), STEP_TIMEOUT), "the opener was never called")
        self.assertEqual(run.opener.calls(), expected, "about:blank must be dropped, the http URL opened")
        self.assertEqual([w.xid for w in run.windows()], [main.xid], "no window may open in the client")
        self.assertFalse([r for r in service.log.records("request") if r["path"] == "/about.html"])
        self.close_main_window_and_expect_exit(run)
        self.assert_only_startup_line(run)

    def test_opener_failure_is_reported_once(self) -> None:
        service = self.start_service()
        run = self.start_client(f"{service.base_url}/?autotest=click:linkBlank", opener_status=4)
        line = run.wait_for_stderr(lambda l: l.startswith("[kavo] opener.open_url failed: "), START_TIMEOUT)
        self.assertIsNotNone(line, f"no failure line; standard error: {run.stderr_lines()}")
        self.assertIn("xdg-open", line)
        self.assertIn(f"{service.base_url}/about.html?from=blank", line)
        self.assertIn("4", line.rsplit("failed with", 1)[-1])
        self.assertIsNotNone(service.log.wait_for_report("clicked", STEP_TIMEOUT))
        self.assertEqual(run.opener.calls(), [[f"{service.base_url}/about.html?from=blank"]])
        self.close_main_window_and_expect_exit(run)
        failures = [l for l in run.kavo_lines() if l.startswith("[kavo] opener.open_url failed: ")]
        self.assertEqual(len(failures), 1, run.kavo_lines())
        self.assertFalse([r for r in service.log.records("request") if r["path"] == "/about.html"],
                         "the page must stay where it is")

    # --- downloads ----------------------------------------------------------------------------------
    def test_downloads_land_in_the_download_folder_and_are_announced(self) -> None:
        service = self.start_service()
        cases = [
            # name, link id, served file, saved as, a file of that name already there, XDG_DATA_HOME set
            ("attachment, home fallback, name taken", "dlAttachment", "report.txt", "report (1).txt", True, False),
            ("download attribute, XDG_DATA_HOME", "dlAttribute", "notes.txt", "notes.txt", False, True),
        ]
        for index, (name, link, served, saved_as, taken, use_xdg) in enumerate(cases):
            with self.subTest(name):
                xdg = self.work / f"xdg{index}" if use_xdg else None
                home_downloads = self.work / f"run{len(self.runs)}" / "home" / ".local" / "share" / \
                    "com.kavo.client" / "Downloads"
                download_dir = (xdg / "com.kavo.client" / "Downloads") if xdg else home_downloads
                before = {}
                if taken:
                    download_dir.mkdir(parents=True)
                    (download_dir / served).write_bytes(b"already here")
                    before[served] = b"already here"
                first = len(service.log.records())
                run = self.start_client(f"{service.base_url}/?autotest=click:{link}", xdg_data_home=xdg)
                self.assertEqual(run.download_dir, download_dir)
                message = service.log.wait_for(
                    lambda r: r["kind"] == "report" and r["event"] == "message"
                    and service.log.records().index(r) >= first, START_TIMEOUT)
                self.assertIsNotNone(message, "the page was never told about the download")
                self.assertEqual(message["params"]["msg"], DOWNLOAD_SUCCEEDED)
                # The file manager is asked before the page is told, and nothing waits for its answer:
                # without a file manager service the folder goes to the system opener once the refusal
                # has come.
                self.assertIsNotNone(poll(lambda: run.opener.calls(), STEP_TIMEOUT), "the opener was never called")
                self.assertEqual([[str(Path(a).resolve()) for a in call] for call in run.opener.calls()],
                                 [[str(download_dir.resolve())]])
                self.assertEqual((download_dir / saved_as).read_bytes(), demo_service.DOWNLOADS[served].body)
                for existing, content in before.items():
                    self.assertEqual((download_dir / existing).read_bytes(), content)
                self.assertEqual(sorted(p.name for p in download_dir.iterdir()), sorted({saved_as, *before}))
                self.close_main_window_and_expect_exit(run)
                self.assert_only_startup_line(run)

    def test_failed_download_is_announced(self) -> None:
        service = self.start_service()
        run = self.start_client(f"{service.base_url}/?autotest=click:dlBroken")
        message = service.log.wait_for_report("message", START_TIMEOUT)
        self.assertIsNotNone(message, "the page was never told about the download")
        self.assertEqual(message["params"]["msg"], DOWNLOAD_FAILED)
        self.assertEqual(run.opener.calls(), [], "nothing is opened for a failed download")
        # Nothing is left of it: neither the file reserved for it nor what the web engine wrote.
        self.assertEqual(sorted(p.name for p in run.download_dir.iterdir()), [])
        self.close_main_window_and_expect_exit(run)
        self.assert_only_startup_line(run)

    # --- printing -----------------------------------------------------------------------------------
    def test_print_opens_the_print_dialog(self) -> None:
        service = self.start_service()
        run = self.start_client(f"{service.base_url}/?autotest=print")
        self.assertIsNotNone(service.log.wait_for_report("print-called", START_TIMEOUT))
        main = self.wait_for_window(run, run.main_window, "main window")
        dialog = self.wait_for_window(run, lambda: next((w for w in run.windows() if w.xid != main.xid), None),
                                      "print dialog", STEP_TIMEOUT)
        self.assertEqual(run.send_close_request(dialog), 0)
        self.assertIsNotNone(poll(lambda: [w.xid for w in run.windows()] == [main.xid], STEP_TIMEOUT),
                             f"the print dialog should close; windows: {run.windows()}")
        self.assertIsNone(run.process.poll(), "closing the print dialog must not end the client")
        self.close_main_window_and_expect_exit(run)
        self.assert_only_startup_line(run)

    def print_dialog(self, run: ClientRun, *others: Window) -> Window:
        """The window of the client's that is none of `others`: the print dialog."""
        return self.wait_for_window(run, lambda: next((w for w in run.windows()
                                                       if w.xid not in {o.xid for o in others}), None),
                                    "print dialog", STEP_TIMEOUT)

    def test_page_printing_again_and_again_lets_the_user_close_the_client(self) -> None:
        service = self.start_service()
        run = self.start_client(f"{service.base_url}/?autotest=print-again")
        self.assertIsNotNone(service.log.wait_for_report("print-called", START_TIMEOUT))
        main = self.wait_for_window(run, run.main_window, "main window")
        # Dismissed twice, it comes back each time once the client lets the page print again.
        for _ in range(2):
            dialog = self.print_dialog(run, main)
            self.assertEqual(run.send_close_request(dialog), 0)
            self.assertIsNotNone(poll(lambda: [w.xid for w in run.windows()] == [main.xid], STEP_TIMEOUT),
                                 f"the print dialog should close; windows: {run.windows()}")
        self.print_dialog(run, main)
        self.close_main_window_and_expect_exit(run)
        self.assert_only_startup_line(run)

    # --- forced update ------------------------------------------------------------------------------
    def test_update_window_closes_the_client_while_a_frame_prints_the_main_page(self) -> None:
        # A frame's own print() shows the main window's dialog, which holds no other window.
        service, run, window = self.start_forced_update(page="/?autotest=frame-print")
        self.assertIsNotNone(service.log.wait_for_report("print-called", STEP_TIMEOUT))
        main = self.wait_for_window(run, run.main_window, "main window")
        self.print_dialog(run, main, window)
        self.assertEqual(run.send_close_request(window), 0)
        self.assertEqual(run.wait_exit(EXIT_TIMEOUT), 0)
        self.assert_only_startup_line(run)

    def test_forced_update_installs_and_exits(self) -> None:
        service, run, window = self.start_forced_update(installer_seconds=4.0)
        self.assertEqual((window.width, window.height), (UPDATE_WIDTH, UPDATE_HEIGHT))
        self.assertLessEqual(abs(window.x - (SCREEN_WIDTH - UPDATE_WIDTH) // 2), 1, window)
        self.assertLessEqual(abs(window.y - (SCREEN_HEIGHT - UPDATE_HEIGHT) // 2), 1, window)
        # Transparent around the page's card: the window's own image has alpha 0 in its corner.
        card = poll(lambda: (image := run.capture(window, own=True)) and image.alpha_at(200, 110) == 255 and image,
                    STEP_TIMEOUT)
        self.assertTrue(card, "the update page was never painted")
        self.assertEqual(card.alpha_at(1, 1), 0, "the window outside the card should be transparent")

        locked = service.log.wait_for_report("locked", STEP_TIMEOUT)
        self.assertIsNotNone(locked, "the main page was never locked")
        self.assertEqual(locked["params"]["flag"], "true")
        self.assertEqual(locked["params"]["overlay"], "rgba(15, 23, 42, 0.45)")
        self.assertEqual(locked["params"]["overflow"], "hidden")
        self.assertEqual(locked["params"]["keydown"], "cancelled")

        request = self.click_update_button_until_request(service, run, window, attempt=1)
        self.assertEqual(request["user_agent"], CLIENT_USER_AGENT)
        installer = run.download_dir / service.options.installer_name
        total = len(service.installer)
        # Progress: the window grows for the progress block, and the file fills while the page shows it.
        self.assertIsNotNone(poll(lambda: (w := self.update_window(run)) and w.height == UPDATE_HEIGHT_WITH_PROGRESS,
                                  STEP_TIMEOUT), f"the update window never grew: {run.windows()}")
        self.assertIsNotNone(poll(lambda: installer.is_file() and 0 < installer.stat().st_size < total, STEP_TIMEOUT),
                             "the installer was never seen part way")

        self.assertEqual(run.wait_exit(STEP_TIMEOUT + service.options.installer_seconds), 0)
        self.assertEqual(installer.read_bytes(), service.installer)
        self.assertEqual(run.opener.calls(), [[str(installer)]])
        # The service logs a transfer's outcome once its last write returns, which may be after the client
        # has read it all and exited.
        poll(lambda: self.installer_outcomes(service) == ["complete"], STEP_TIMEOUT)
        self.assertEqual(self.installer_outcomes(service), ["complete"])
        self.assert_only_startup_line(run)

    def test_instant_version_answer_locks_the_page_that_follows(self) -> None:
        # The version interface answers as soon as it is asked, before the service's page has committed:
        # the lock goes into that page all the same.
        service, run, window = self.start_forced_update(version_after_load=False)
        locked = service.log.wait_for_report("locked", STEP_TIMEOUT)
        self.assertIsNotNone(locked, "the main page was never locked")
        self.assertEqual(locked["params"]["flag"], "true")
        self.assertEqual(locked["params"]["overlay"], "rgba(15, 23, 42, 0.45)")
        self.assertEqual(locked["params"]["keydown"], "cancelled")
        version = service.log.wait_for_request(demo_service.VERSION_PATH, STEP_TIMEOUT)
        self.assertIsNotNone(version)
        self.assertEqual(run.send_close_request(window), 0)
        self.assertEqual(run.wait_exit(EXIT_TIMEOUT), 0)

    def test_killed_web_processes_load_the_locked_page_again(self) -> None:
        # The client's web processes end as in a crash: each window loads its page again, the main page
        # locked as before, and standard error says so, with the client's own tag although it runs under
        # another name (GTK names a program after the file it was started as).
        link = self.work / "kavo-desktop"
        link.symlink_to(self.client.resolve())
        service, run, window = self.start_forced_update(program=link)
        self.assertIsNotNone(service.log.wait_for_report("locked", STEP_TIMEOUT), "the main page was never locked")
        self.assertTrue(poll(run.kill_web_processes, STEP_TIMEOUT), "no web process of the client was found")
        self.assertTrue(poll(lambda: len(service.log.reports("locked")) >= 2, STEP_TIMEOUT),
                        "the page loaded again was not locked")
        locked = service.log.reports("locked")[-1]
        self.assertEqual(locked["params"]["flag"], "true")
        self.assertEqual(locked["params"]["keydown"], "cancelled")
        self.assertIn("[kavo] the web process of window `main` crashed; its page is loaded again", run.kavo_lines())
        self.assertEqual([l for l in run.stderr_lines() if l.startswith(f"[{link.name}]")], [])
        self.assertEqual(run.send_close_request(window), 0)
        self.assertEqual(run.wait_exit(EXIT_TIMEOUT), 0)

    def test_focusing_the_main_window_hands_focus_to_the_update_window(self) -> None:
        service, run, window = self.start_forced_update()
        self.assertIsNotNone(service.log.wait_for_report("locked", STEP_TIMEOUT), "the main page was never locked")
        main = self.wait_for_window(run, run.main_window, "main window")
        run.focus(main)
        self.assertIsNotNone(poll(lambda: run.focused_window_id() == window.xid, STEP_TIMEOUT),
                             f"focus stayed on 0x{run.focused_window_id() or 0:x}, not the update window")
        self.assertEqual(run.send_close_request(window), 0)
        self.assertEqual(run.wait_exit(EXIT_TIMEOUT), 0)

    def test_close_request_on_update_window_exits_zero(self) -> None:
        service, run, window = self.start_forced_update()
        self.assertEqual(run.send_close_request(window), 0)
        self.assertEqual(run.wait_exit(EXIT_TIMEOUT), 0)
        self.assertEqual(self.installer_requests(service), [])
        self.assertEqual(run.opener.calls(), [])
        self.assert_only_startup_line(run)

    def test_close_request_during_installer_download_exits_zero(self) -> None:
        service, run, window = self.start_forced_update(installer_seconds=120.0)
        self.click_update_button_until_request(service, run, window, attempt=1)
        installer = run.download_dir / service.options.installer_name
        self.assertIsNotNone(poll(lambda: installer.is_file() and installer.stat().st_size > 0, STEP_TIMEOUT))
        self.assertEqual(run.send_close_request(window), 0)
        self.assertEqual(run.wait_exit(EXIT_TIMEOUT), 0, "the client must not wait for the download")
        self.assertLess(installer.stat().st_size, len(service.installer), "the partial file stays as it got")
        self.assertEqual(run.opener.calls(), [])
        aborted = service.log.wait_for(lambda r: r["kind"] == "installer", STEP_TIMEOUT)
        self.assertIsNotNone(aborted)
        self.assertEqual(aborted["outcome"], "aborted")
        self.assert_only_startup_line(run)

    def test_failed_installer_download_shows_error_and_retry_succeeds(self) -> None:
        service, run, window = self.start_forced_update(fail_installer_once=True, installer_seconds=3.0)
        painted = poll(lambda: (image := run.capture(window)) and image.count((255, 255, 255)) > 20000 and image,
                       STEP_TIMEOUT)
        self.assertIsNotNone(painted, "the update page was never painted")
        self.assertEqual(painted.count(ERROR_BOX_BACKGROUND), 0, "no error before the download")

        self.click_update_button_until_request(service, run, window, attempt=1)
        line = run.wait_for_stderr(lambda l: l.startswith("[kavo] download installer failed: "), STEP_TIMEOUT)
        self.assertIsNotNone(line, f"standard error: {run.stderr_lines()}")
        self.assertGreater(len(line), len("[kavo] download installer failed: "), "the reason is missing")
        # The page leaves the downloading state: the window shrinks back and the error box shows.
        self.assertIsNotNone(poll(lambda: (w := self.update_window(run)) and w.height == UPDATE_HEIGHT, STEP_TIMEOUT))
        error_shown = poll(lambda: (image := run.capture(window)) and image.count(ERROR_BOX_BACKGROUND) > 300,
                           STEP_TIMEOUT)
        self.assertTrue(error_shown, "the error box never showed")
        self.assertIsNone(run.process.poll(), "a failed download must not end the client")
        self.assertEqual(run.opener.calls(), [])

        # The button works again; the partial file stays and the retry saves beside it.
        self.click_update_button_until_request(service, run, window, attempt=2)
        self.assertEqual(run.wait_exit(STEP_TIMEOUT + service.options.installer_seconds), 0)
        name = Path(service.options.installer_name)
        partial = run.download_dir / name.name
        retried = run.download_dir / f"{name.stem} (1){name.suffix}"
        self.assertEqual(retried.read_bytes(), service.installer)
        self.assertLess(partial.stat().st_size, len(service.installer))
        self.assertEqual(run.opener.calls(), [[str(retried)]])
        # The service logs a transfer's outcome once its last write returns, which may be after the client
        # has read it all and exited.
        poll(lambda: self.installer_outcomes(service) == ["broken", "complete"], STEP_TIMEOUT)
        self.assertEqual(self.installer_outcomes(service), ["broken", "complete"])
        failures = [l for l in run.kavo_lines() if l.startswith("[kavo] download installer failed: ")]
        self.assertEqual(len(failures), 1, run.kavo_lines())


if __name__ == "__main__":
    unittest.main(verbosity=2)
