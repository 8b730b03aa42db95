"""The start-up sequence seen from outside: update check outcomes, probe retries, the load watch,
the retry button and closing the window while the sequence waits."""

import os
import re
import shutil
import time
import unittest

from kelvo_e2e.case import PROGRAM, EndToEndCase, HUB_PORT, artifact_path
from kelvo_e2e.processes import Child, wait_until
from kelvo_e2e.program import Program
from kelvo_e2e.window import Window, capture, colour_distance, column, runs_unlike

BACKGROUND = "#3B4A2E"
MARK_AT_HALF = "#789165"  # the mark at half opacity: the error look


class CopiedProgram(Program):
    """The program run from a copy in the test's folder, with a private temporary folder, so an
    update replaces the copy and never the build tree. After an update the new program runs as a
    child of the old one, which then ends: the program is whichever process of the copy's name
    runs in the group the first one started."""

    def __init__(self, source, desktop, root):
        self.folder = os.path.join(root, "programm")
        self.tmpdir = os.path.join(root, "tmp")
        os.makedirs(self.folder)
        os.makedirs(self.tmpdir)
        binary = os.path.join(self.folder, "kelvo-hub")
        shutil.copy2(source, binary)
        super().__init__(binary, desktop, root)

    def argv(self):
        return [self.binary]

    def start(self):
        env = self.desktop.env(LIBGL_ALWAYS_SOFTWARE="1", WEBKIT_DISABLE_DMABUF_RENDERER="1",
                               GTK_A11Y="none", TMPDIR=self.tmpdir)
        self.child = Child("kelvo-hub", self.argv(), env=env, log_path=self.log_file)

    def pids(self):
        """Living processes named like the program in the first one's process group."""
        if self.child is None:
            return []
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            fields = stat[stat.rindex(")") + 2:].split()
            if (name == "kelvo-hub" and fields[0] != "Z" and int(fields[2]) == self.child.pid
                    and int(entry) != self.child.pid):
                found.append(int(entry))
        # The first process is ours to wait for: it counts until its exit status is known.
        if self.child.running():
            found.append(self.child.pid)
        return sorted(found)

    @property
    def pid(self):
        pids = self.pids()
        return pids[0] if pids else self.child.pid

    def running(self):
        return bool(self.pids())


class StartupCase(EndToEndCase):
    def make_program(self):
        if not PROGRAM or not os.path.exists(PROGRAM):
            self.fail(f"the program is not built: {PROGRAM!r}")
        return CopiedProgram(PROGRAM, self.desktop, self.root)

    def start_program(self):
        self.program = self.make_program()
        self.addCleanup(self.program.stop)
        self.addCleanup(self._keep_screenshot_on_failure)
        self.program.start()
        self.window = Window.find(self.desktop, self.program.pid)
        return self.window

    def assert_stamped(self, line, message, started):
        match = re.fullmatch(r"(0|[1-9][0-9]*) (.*)", line)
        self.assertIsNotNone(match, line)
        self.assertEqual(message, match.group(2))
        self.assertTrue(started - 1 <= int(match.group(1)) <= time.time() + 1, line)

    def wait_for_hub_with_title_bar(self, timeout=40):
        def title_bar_or_exit():
            if not self.program.running():
                self.fail("the program ended:\n" + self.program.log_text()[-2000:])
            return (self.hub.reports(seite="start", ereignis="titelleiste", oben=True) or [None])[0]

        return wait_until(title_bar_or_exit, timeout, what="the hub's page with its title bar")

    def error_look(self):
        """The rows of mark, status line and retry button once the page shows its error look."""
        _, _, width, height = self.window.geometry()
        beside = width // 2 - 15  # through the mark, not through its letter
        runs = runs_unlike(column(self.window, beside, 40, height - 40), BACKGROUND, 40)
        if len(runs) < 3 or runs[0][1] - runs[0][0] < 40 or runs[-1][0] < runs[0][1] + 50:
            return None
        mark = self.window.pixel(beside, (runs[0][0] + runs[0][1]) // 2 - 15)
        return runs if mark and colour_distance(mark, MARK_AT_HALF) <= 14 else None

    def status_line_width(self, frame):
        """Width in pixels of what stands below the loading page's mark in a captured frame."""
        def colours(crop):
            out = self.desktop.run(["convert", frame, "-crop", crop, "+repage", "-depth", "8",
                                    "txt:-"]).stdout
            return [(int(m.group(1)), int(m.group(2)), m.group(3).upper()) for m in re.finditer(
                r"^(\d+),(\d+):.*?(#[0-9A-Fa-f]{6})", out, re.M)]

        width, height = (int(v) for v in self.desktop.run(
            ["identify", "-format", "%w %h", frame]).stdout.split())
        middle = sorted((y, c) for _, y, c in colours(f"1x{height}+{width // 2 - 15}+0"))
        rows = [y for y, c in middle if y > 40 and colour_distance(c, BACKGROUND) > 40]
        if not rows:
            return None
        mark_bottom = rows[0]
        while mark_bottom + 1 in rows:
            mark_bottom += 1
        xs = [x for x, _, c in colours(f"{width}x46+0+{mark_bottom + 4}")
              if colour_distance(c, BACKGROUND) > 40]
        return max(xs) - min(xs) + 1 if xs else None

    def status_band(self, frame, name):
        """The rows of the status line, from a whole-window capture; the pulsing mark above it
        is left out, so two captures compare pixel for pixel."""
        width, height = self.window.geometry()[2:]
        # Mark (56 px), gap (18 px) and a line of text, centred in the window.
        top = (height - 94) // 2 + 56 + 6
        band = os.path.join(self.root, name)
        self.desktop.run(["convert", frame, "-crop", f"{width}x40+0+{top}", "+repage", band])
        return band

    def request_times(self, path, port=HUB_PORT):
        return [r["ms"] / 1000 for r in self.hub.requests(path, port)]


class NoUpdate(StartupCase):
    # The manifest answers 204 (the dev hub's default); the first hub page load is dropped, so
    # the error page and its retry start a second run.
    scenario = {"rules": [{"path": "/", "port": HUB_PORT, "times": 1, "action": "drop"}]}

    def make_program(self):
        program = super().make_program()
        # What the installer of an earlier update left behind, and a folder of another kind.
        self.leftover = os.path.join(program.tmpdir, "Kelvo Hub-0.2.11-updater-aB3dE5fG")
        os.makedirs(os.path.join(self.leftover, "inner"))
        self.unrelated = os.path.join(program.tmpdir, "Kelvo Hub-Notizen")
        os.makedirs(self.unrelated)
        return program

    def test_no_update_shows_hub_without_log_and_retry_skips_the_check(self):
        self.start_program()
        runs = wait_until(self.error_look, 40, what="the error look after the dropped load")
        self.assertEqual(1, len(self.hub.requests("/programm/latest.json")))
        probes = len(self.hub.requests("/api/version"))
        self.window.click_at(self.window.geometry()[2] // 2, runs[-1][1] - 12)
        self.wait_for_hub_with_title_bar()
        self.assertGreater(len(self.hub.requests("/api/version")), probes)
        # The settled update step is not repeated, and nothing was logged.
        self.assertEqual(1, len(self.hub.requests("/programm/latest.json")))
        self.assertFalse(os.path.exists(self.log_path()))
        self.assertFalse(os.path.exists(self.leftover))
        self.assertTrue(os.path.isdir(self.unrelated))


class FailedCheck(StartupCase):
    def check_fails(self, rule, error_text):
        self.hub.set_scenario({"rules": [dict(rule, path="/programm/latest.json")]})
        started = time.time()
        self.start_program()
        self.wait_for_hub_with_title_bar()
        lines = self.log_lines()
        self.assertEqual(1, len(lines), lines)
        self.assert_stamped(lines[0], "Update-Suche: " + error_text, started)

    def test_server_error(self):
        self.check_fails({"status": 500, "body": "kaputt"},
                         "Could not fetch a valid release JSON from the remote")

    def test_manifest_without_version(self):
        self.check_fails({"body_json": {"notes": "ohne Version"}}, "missing field `version`")


class ProbeRetries(StartupCase):
    scenario = {"rules": [{"path": "/api/version", "times": 2, "status": 503,
                           "body": '{"version": "x"}'}]}

    def test_hub_answering_on_third_probe_is_shown(self):
        self.start_program()
        self.wait_for_hub_with_title_bar()
        times = self.request_times("/api/version")
        self.assertEqual(3, len(times), times)
        for earlier, later in zip(times, times[1:]):
            self.assertTrue(0.95 <= later - earlier <= 3.0, times)


class HubUnreachable(StartupCase):
    scenario = {"rules": [{"path": "/api/version", "status": 503, "body": "{}"}]}

    def test_six_probes_then_error_look_and_retry_runs_again(self):
        self.start_program()
        self.hub.wait_for_request("/api/version", 40)
        # The first probe can come before the loading page's first paint: wait for its status.
        starting = os.path.join(self.root, "startet.png")
        wait_until(lambda: self.status_line_width(capture(self.window, starting)), 5,
                   what="the loading page's status line")
        runs = wait_until(self.error_look, 40, what="the error look")
        times = self.request_times("/api/version")
        self.assertEqual(6, len(times), times)
        self.assertGreaterEqual(times[-1] - times[0], 5 * 0.95)
        self.assertTrue(self.desktop.screenshot(artifact_path("startup-unreachable.png")))
        error = capture(self.window, os.path.join(self.root, "fehler.png"))
        self.assertEqual([], self.hub.requests("/", HUB_PORT))

        # A real click on the retry button: the loading look returns and the probes start over.
        self.window.click_at(self.window.geometry()[2] // 2, runs[-1][1] - 12)
        wait_until(lambda: len(self.hub.requests("/api/version")) > 6, 10,
                   what="the sequence to run again")
        self.assertIsNone(self.error_look())
        retried = capture(self.window, os.path.join(self.root, "nochmal.png"))
        shutil.copy(retried, artifact_path("startup-retry.png"))
        # "Kelvo Hub startet …" again, not the far wider error text.
        self.assertEqual(self.status_line_width(starting), self.status_line_width(retried))
        self.assertGreater(self.status_line_width(error), self.status_line_width(retried) + 100)


class LoadWatch(StartupCase):
    # The probe answers, but the hub's page never finishes.
    scenario = {"rules": [{"path": "/", "port": HUB_PORT, "action": "stall"}]}

    def test_error_page_twenty_seconds_after_navigation(self):
        self.start_program()
        self.hub.wait_for_request("/", 40, port=HUB_PORT)
        navigated = time.time()
        wait_until(self.error_look, 35, what="the error page")
        waited = time.time() - navigated
        self.assertTrue(19.0 <= waited <= 26.0, waited)

    def test_closing_the_window_during_the_watch_ends_the_process(self):
        window = self.start_program()
        self.hub.wait_for_request("/", 40, port=HUB_PORT)
        time.sleep(1)
        closed = time.time()
        # The window manager's close, which asks the window to close as its close button does.
        self.desktop.run(["xdotool", "windowactivate", "--sync", window.id])
        self.desktop.run(["xdotool", "key", "--clearmodifiers", "alt+F4"])
        wait_until(lambda: not self.program.running(), 5, what="the process to end")
        self.assertLess(time.time() - closed, 5)
        self.assertEqual(0, self.program.child.process.returncode)


class MaintenancePage(StartupCase):
    # The probe answers, and the hub answers its page with 503 and a page of its own: that is the
    # hub's answer, a hub load like any other, so the load watch leaves it (the Windows program
    # counts it the same way).
    scenario = {"rules": [{"path": "/", "port": HUB_PORT, "status": 503,
                           "type": "text/html; charset=utf-8",
                           "body": "<!doctype html><title>Wartung</title><h1>Wartungsarbeiten</h1>"}]}

    def test_a_hub_page_with_an_error_status_stays(self):
        self.start_program()
        self.hub.wait_for_request("/", 40, port=HUB_PORT)
        time.sleep(23)
        self.assertTrue(self.program.running())
        self.assertIsNone(self.error_look())
        self.assertEqual(1, len(self.hub.requests("/", HUB_PORT)))


if __name__ == "__main__":
    unittest.main()
