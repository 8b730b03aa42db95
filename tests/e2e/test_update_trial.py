"""A new release is tried before it is kept: it runs from a hidden folder beside the program file
until its start-up is complete (the hub shown, or the error page). Releases that exit at once,
crash, hang without a window or crash after their loading page are rolled back: the previous
program, which never left its place, starts again in the same process, logs the failure once,
shows that the update failed, shows the hub, holds the single-instance guard and does not take
that release again. A release that starts but is not the version it announced is noticed by the
program it installed, which carries on and never takes it again. Starts by the user during a trial
reach the running program and do not fail the trial; a trial cut short (a power loss) is undone
at the next start."""

import filecmp
import os
import re
import shutil
import signal
import time
import unittest

from kelvo_e2e.case import PROGRAM, SOURCE_DIR
from kelvo_e2e.processes import Child, wait_until
from kelvo_e2e.replica import loading_page_replica_rules
from kelvo_e2e.window import Window, capture, differing_pixels

from test_startup_update import RELEASE_PATH, UpdateCase

BROKEN = os.environ.get("KELVO_BROKEN_RELEASES", "")
FAILED = "Update fehlgeschlagen, es geht mit der alten Version weiter …"
SIGN_LIMIT = 90  # seconds the old program waits for the new one's start-up


class TrialCase(UpdateCase):
    def broken(self, name):
        return os.path.join(BROKEN, f"kelvo-release-{name}")

    def assert_logged_once(self, reason, started):
        lines = self.log_lines()
        self.assertEqual(1, len(lines), lines)
        self.assert_stamped(lines[0], "Update 0.2.12: " + reason, started)

    def file(self, name):
        return os.path.join(self.root, name)

    def probes_from(self, version):
        return [r for r in self.hub.requests("/api/version")
                if r["headers"].get("user-agent", "").endswith(f"KelvoHub/{version}")]

    def wait_for_trial(self):
        """Until the new program is on trial: downloaded and written beside the program file."""
        self.hub.wait_for_request(RELEASE_PATH, 60)

        def two_entries():
            entries = self.program_folder_entries()
            return entries if len(entries) == 2 else None

        return wait_until(two_entries, 20, what="the new program beside the previous one")

    def start_again_and_expect_no_new_try(self, downloads):
        self.program.stop()
        since_ms = time.time() * 1000
        self.program.start()
        self.window = Window.find(self.desktop, self.program.pid)
        probes = wait_until(lambda: [r for r in self.hub.requests("/api/version")
                                     if r["ms"] >= since_ms], 60, what="a probe after the start")
        self.wait_for_hub_with_title_bar(timeout=60)
        self.assertEqual(downloads, len(self.hub.requests(RELEASE_PATH)))
        agents = {r["headers"].get("user-agent", "") for r in probes}
        self.assertTrue(all(a.endswith("KelvoHub/0.2.11") for a in agents), agents)


class RolledBack(TrialCase):
    def roll_back(self, name, reason, rules=(), meanwhile=None, on_hub=None):
        """Offers the broken release and follows its trial; meanwhile(pid, previous program)
        runs before the hub is shown, on_hub() once it is."""
        self.offer_release(source=self.broken(name), paced=False, rules=rules)
        started = time.time()
        self.start_program()
        pid = self.program.pid
        with open(self.program.binary, "rb") as f:
            previous = f.read()
        if meanwhile:
            meanwhile(pid, previous)
        self.wait_for_hub_with_title_bar(timeout=SIGN_LIMIT + 60)

        self.assert_logged_once(reason, started)
        # The previous program is back in its place, alone, and runs again in the same process.
        with open(self.program.binary, "rb") as f:
            self.assertEqual(previous, f.read())
        self.assertEqual(["kelvo-hub"], self.program_folder_entries())
        self.assertEqual([pid], self.program.pids())
        self.assertEqual(1, len(self.hub.requests(RELEASE_PATH)))
        if on_hub:
            on_hub()
        # It holds the single-instance guard again.
        self.assertEqual(0, self.second_start())
        self.assertEqual([pid], self.program.pids())
        self.start_again_and_expect_no_new_try(downloads=1)
        self.assertEqual(1, len(self.log_lines()))

    def test_release_that_exits_at_once(self):
        # The restarted program's first probe is held for its 5 s limit, so its status text
        # stands; a copy of the loading page with the failure text is what it must look like.
        rules = [{"path": "/api/version", "times": 1, "action": "stall"},
                 *loading_page_replica_rules(SOURCE_DIR, FAILED, error_look=False)]
        shown = []

        def capture_status_text(pid, _):
            probed = self.hub.wait_for_request("/api/version", 60)["ms"] / 1000
            self.window = Window.find(self.desktop, pid)
            time.sleep(max(0.0, probed + 1.5 - time.time()))
            shown.append(self.status_band(capture(self.window, self.file("a.png")), "a-band.png"))

        def compare_with_replica():
            self.click_link(self.hub.wait_for_report(5, seite="start", ereignis="load"),
                            "a-nachbau")
            self.hub.wait_for_request("/laden.css", 10)
            time.sleep(1.5)
            expected = self.status_band(capture(self.window, self.file("b.png")), "b-band.png")
            self.assertEqual(0, differing_pixels(self.desktop, shown[0], expected))

        self.roll_back("exits", "the new program ended with status 1 before its start-up was "
                       "complete", rules, capture_status_text, compare_with_replica)

    def test_release_that_crashes(self):
        self.roll_back("crashes", "the new program was ended by signal 11 (SIGSEGV) "
                       "before its start-up was complete")

    def test_release_that_crashes_after_its_loading_page(self):
        # The real next version, aborted 8 s after its start: its loading page has been shown, and
        # the hub holds its first three probes (5 s each), so it has not reached the hub.
        rules = [{"path": "/api/version", "times": 3, "action": "stall"}]
        self.roll_back("crashes-after-start", "the new program was ended by signal 6 (SIGABRT) "
                       "before its start-up was complete", rules)

    def test_release_that_hangs_without_a_window(self):
        release = os.path.join(self.root, "kelvo-hub-0.2.12")

        def kept_beside(_, previous):
            entries = self.wait_for_trial()
            folder = [e for e in entries if e != "kelvo-hub"][0]
            self.assertTrue(re.fullmatch(r"\.kelvo-hub\.update-[0-9A-Za-z]{8}", folder), folder)
            self.assertTrue(filecmp.cmp(release, os.path.join(self.program.folder, folder,
                                                              "kelvo-hub"), shallow=False))
            # The program file stays the previous program during the trial.
            with open(self.program.binary, "rb") as f:
                self.assertEqual(previous, f.read())

        self.roll_back("hangs", f"the new program did not complete its start-up within "
                       f"{SIGN_LIMIT} s", meanwhile=kept_beside)


class WrongVersion(TrialCase):
    def test_release_reporting_the_old_version_is_not_taken_again(self):
        # The 0.2.11 program itself, signed and announced as 0.2.12, offered at every check.
        self.offer_release(source=PROGRAM, paced=False, offers=None)
        started = time.time()
        self.start_program()
        first = self.program.pid
        self.wait_for_hub_with_title_bar(timeout=60)

        self.assert_logged_once("the installed program reports version 0.2.11", started)
        self.assertEqual(1, len(self.hub.requests(RELEASE_PATH)))
        # A program on trial does not look for another release.
        self.assertEqual(1, len(self.hub.requests("/programm/latest.json")))
        # It started and showed the hub, so it runs on in place of the old program.
        wait_until(lambda: not self.program.child.running(), 10, what="the old program to end")
        self.assertNotEqual(first, self.program.pid)
        self.assertEqual(0, self.program.child.process.returncode)
        self.assertEqual(["kelvo-hub"], self.program_folder_entries())
        self.start_again_and_expect_no_new_try(downloads=1)
        self.assertEqual(1, len(self.log_lines()))


class DuringTheTrial(TrialCase):
    def next_release(self, trait):
        return os.path.join(BROKEN, f"kelvo-release-{trait}")

    def user_start(self):
        """The user starts the program meanwhile, from a copy of the previous program elsewhere
        (the same application); returns its exit status, None while it runs after 15 s."""
        folder = self.file("anderswo")
        os.makedirs(folder, exist_ok=True)
        copy = os.path.join(folder, "kelvo-hub")
        if not os.path.exists(copy):
            shutil.copy2(PROGRAM, copy)
        env = self.desktop.env(LIBGL_ALWAYS_SOFTWARE="1", WEBKIT_DISABLE_DMABUF_RENDERER="1",
                               TMPDIR=self.program.tmpdir)
        child = Child("user-start", [copy], env=env, log_path=self.file("user-start.log"))
        self.addCleanup(child.stop)
        try:
            wait_until(lambda: not child.running(), 15, what="the user's start to hand over")
        except TimeoutError:
            return None
        return child.process.returncode

    def test_starts_during_the_trial_reach_the_running_program_and_do_not_fail_it(self):
        # The new program takes 5 s before its first step, and its first probe is held 5 s.
        release = self.offer_release(source=self.next_release("starts-slowly"), paced=False,
                                     rules=[{"path": "/api/version", "times": 1,
                                             "action": "stall"}])
        self.start_program()
        self.wait_for_trial()
        self.assertEqual(0, self.user_start())  # while the new program is still starting
        wait_until(lambda: self.probes_from("0.2.12"), 30, what="the new program's first probe")
        self.assertEqual(0, self.user_start())  # while it waits for the hub
        self.wait_for_hub_with_title_bar(timeout=SIGN_LIMIT + 30)

        # The trial succeeded: the release is the program file, nothing was logged, and the
        # user's starts left no program of their own.
        wait_until(lambda: self.program_folder_entries() == ["kelvo-hub"], SIGN_LIMIT,
                   what="the new program in the program file's place")
        self.assertTrue(filecmp.cmp(release, self.program.binary, shallow=False))
        self.assertEqual([], self.log_lines())
        self.assertEqual([], self.probes_from("0.2.11"))
        self.assertEqual(1, len(self.program.pids()))
        self.assertEqual(0, self.second_start())
        self.assertEqual(1, len(self.program.pids()))


class Interrupted(TrialCase):
    def test_a_trial_cut_short_is_undone_at_the_next_start(self):
        # The new program takes 5 s before its first step: the trial runs while everything ends
        # at once, as at a power loss or a logout.
        self.offer_release(source=os.path.join(BROKEN, "kelvo-release-starts-slowly"),
                           paced=False)
        started = time.time()
        self.start_program()
        with open(self.program.binary, "rb") as f:
            previous = f.read()
        self.wait_for_trial()
        time.sleep(1)
        os.killpg(self.program.child.pid, signal.SIGKILL)
        wait_until(lambda: not self.program.running(), 10, what="every process to end")
        self.program.stop()

        # The user starts the program file again.
        self.program.start()
        self.window = Window.find(self.desktop, self.program.pid)
        self.wait_for_hub_with_title_bar(timeout=60)
        self.assert_logged_once("the update was interrupted before the new program had "
                                "completed its start-up", started)
        with open(self.program.binary, "rb") as f:
            self.assertEqual(previous, f.read())
        self.assertEqual(["kelvo-hub"], self.program_folder_entries())
        self.assertEqual([], self.probes_from("0.2.12"))
        self.start_again_and_expect_no_new_try(downloads=1)
        self.assertEqual(1, len(self.log_lines()))


if __name__ == "__main__":
    unittest.main()
