"""Base class of the end-to-end tests: each test gets its own desktop, dev hub and program."""

import os
import re
import shutil
import tempfile
import time
import unittest

from .desktop import Desktop
from .devhub import DevHub, make_certificate
from .processes import wait_until
from .program import Program
from .window import Window

DEVHUB = os.environ.get("KELVO_DEVHUB", "")
PROGRAM = os.environ.get("KELVO_PROGRAM", "")
DEVKEYS = os.environ.get("KELVO_DEVKEYS_DIR", "")
ARTIFACTS = os.environ.get("KELVO_E2E_ARTIFACTS") or os.path.join(tempfile.gettempdir(),
                                                                 "kelvo-e2e-artifacts")
HUB_PORT = int(os.environ.get("KELVO_HUB_PORT", "47443"))
VERSION = os.environ.get("KELVO_VERSION", "0.2.11")
APP_ID = "de.kelvo.hub"
SOURCE_DIR = os.environ.get("KELVO_SOURCE_DIR") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def artifact_path(name):
    return os.path.join(ARTIFACTS, name)


class EndToEndCase(unittest.TestCase):
    """Starts a private desktop and the dev hub; start_program() adds the program."""

    scenario = {}
    needs_desktop = True

    def setUp(self):
        if not DEVHUB:
            self.fail("KELVO_DEVHUB does not name the dev hub")
        self.root = tempfile.mkdtemp(prefix="kelvo-e2e-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.addCleanup(self._keep_logs_on_failure)
        self.desktop = Desktop(self.root)
        if self.needs_desktop:
            self.addCleanup(self.desktop.stop)
            self.desktop.start()
            self.addCleanup(self._keep_screenshot_on_failure)
        cert, key = self.certificate()
        self.hub = DevHub(DEVHUB, self.root, cert, key, HUB_PORT, scenario=self.scenario)
        self.addCleanup(self.hub.stop)
        self.hub.start()
        self.program = None
        self.window = None

    def certificate(self):
        cert = os.path.join(DEVKEYS, "localhost.crt")
        key = os.path.join(DEVKEYS, "localhost.key")
        if DEVKEYS and os.path.exists(cert) and os.path.exists(key):
            return cert, key
        return make_certificate(self.root)

    def start_program(self, program_class=Program, **program_args):
        if not PROGRAM or not os.path.exists(PROGRAM):
            self.fail(f"the program is not built: {PROGRAM!r}")
        self.program = program_class(PROGRAM, self.desktop, self.root, **program_args)
        self.addCleanup(self.program.stop)
        # Cleanups run last-in first-out: the screenshot comes before the program stops.
        self.addCleanup(self._keep_screenshot_on_failure)
        self.program.start()
        self.window = Window.find(self.desktop, self.program.pid)
        return self.window

    def log_path(self):
        """The program's log, in the local data folder of the test desktop's user."""
        return os.path.join(self.desktop.xdg["XDG_DATA_HOME"], APP_ID, "kelvo-hub.log")

    def log_lines(self):
        try:
            with open(self.log_path(), encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def start_program_on_hub(self, timeout=40, **start_args):
        """Starts the program (start_program's arguments) and waits until its start-up has
        shown the hub's start page; returns the page's load report."""
        since_ms = int(time.time() * 1000)
        self.start_program(**start_args)

        def start_page_or_exit():
            if not self.program.running():
                self.fail("the program ended:\n" + self.program.log_text()[-2000:])
            return (self.hub.reports(since_ms, seite="start", ereignis="load", oben=True)
                    or [None])[0]

        return wait_until(start_page_or_exit, timeout, what="the hub's start page in the window")

    def click_link(self, load_report, link_id):
        self.window.click_rect(load_report["links"][link_id])

    def assert_stays_on_page(self, since_ms, seconds=2.0):
        """No page other than the current one started in the window since since_ms."""
        time.sleep(seconds)
        started = [r for r in self.hub.records() if r["kind"] == "report"
                   and r["ms"] >= since_ms and r["report"].get("ereignis") == "start"
                   and r["report"].get("oben")]
        self.assertEqual([], started, "the window left its page")
        self.assertTrue(self.program.running(), "the program ended")

    def artifact_name(self):
        return re.sub(r"[^A-Za-z0-9_.-]", "_", self.id().split(".", 1)[-1])

    def _failed(self):
        # Failures reach the result as they happen; the outcome's own flag is reset around
        # each cleanup, so it cannot tell.
        result = getattr(getattr(self, "_outcome", None), "result", None)
        if result is None:
            return False
        return any(test is self for test, _ in result.failures + result.errors)

    def _keep_screenshot_on_failure(self):
        if self._failed() and not getattr(self, "_screenshot_taken", False):
            self._screenshot_taken = True
            self.desktop.screenshot(artifact_path(self.artifact_name() + ".png"))

    def _keep_logs_on_failure(self):
        if not self._failed():
            return
        os.makedirs(ARTIFACTS, exist_ok=True)
        for name in ("devhub.log", "devhub-records.jsonl", "program.log", "opened.txt"):
            source = os.path.join(self.root, name)
            if os.path.exists(source):
                shutil.copy(source, artifact_path(f"{self.artifact_name()}.{name}"))
