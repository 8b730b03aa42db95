"""A new release is tried before it is kept. Releases that exit at once, crash or hang without a
window are rolled back: the previous program is put back and starts again in the same process,
logs the failure once, shows that the update failed, shows the hub, holds the single-instance
guard and does not take that release again. A release that starts but is not the version it
announced is noticed by the program it installed, which carries on and never takes it again."""

import filecmp
import os
import re
import time
import unittest

from kelvo_e2e.case import PROGRAM, SOURCE_DIR
from kelvo_e2e.processes import wait_until
from kelvo_e2e.replica import loading_page_replica_rules
from kelvo_e2e.window import Window, capture, differing_pixels

from test_startup_update import RELEASE_PATH, UpdateCase

BROKEN = os.environ.get("KELVO_BROKEN_RELEASES", "")
FAILED = "Update fehlgeschlagen, es geht mit der alten Version weiter …"
SIGN_LIMIT = 30  # seconds the old program waits for the new one's loading page


class TrialCase(UpdateCase):
    def broken(self, name):
        return os.path.join(BROKEN, f"kelvo-release-{name}")

    def assert_logged_once(self, reason, started):
        lines = self.log_lines()
        self.assertEqual(1, len(lines), lines)
        self.assert_stamped(lines[0], "Update 0.2.12: " + reason, started)

    def file(self, name):
        return os.path.join(self.root, name)

    def start_again_and_expect_no_new_try(self, downloads):
        self.program.stop()
        self.program.start()
        self.window = Window.find(self.desktop, self.program.pid)
        self.wait_for_hub_with_title_bar(timeout=60)
        self.assertEqual(downloads, len(self.hub.requests(RELEASE_PATH)))
        agents = {r["headers"].get("user-agent", "") for r in self.hub.requests("/api/version")}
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

        self.roll_back("exits", "the new program ended with status 1 before its loading page "
                       "was shown", rules, capture_status_text, compare_with_replica)

    def test_release_that_crashes(self):
        self.roll_back("crashes", "the new program was ended by signal 11 (SIGSEGV) "
                       "before its loading page was shown")

    def test_release_that_hangs_without_a_window(self):
        release = os.path.join(self.root, "kelvo-hub-0.2.12")

        def kept_beside(_, previous):
            self.hub.wait_for_request(RELEASE_PATH, 60)

            def two_files():
                entries = self.program_folder_entries()
                return entries if len(entries) == 2 else None

            entries = wait_until(two_files, 20, what="the new program beside the previous one")
            kept = [e for e in entries if e != "kelvo-hub"][0]
            self.assertTrue(re.fullmatch(r"\.kelvo-hub\.previous-[0-9A-Za-z]{8}", kept), kept)
            with open(os.path.join(self.program.folder, kept), "rb") as f:
                self.assertEqual(previous, f.read())
            self.assertTrue(filecmp.cmp(release, self.program.binary, shallow=False))

        self.roll_back("hangs", f"the new program did not show its loading page within "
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
        self.assertEqual(2, len(self.hub.requests("/programm/latest.json")))
        # It started and showed its loading page, so it runs on in place of the old program.
        self.assertNotEqual(first, self.program.pid)
        self.assertEqual(0, self.program.child.process.returncode)
        self.assertEqual(["kelvo-hub"], self.program_folder_entries())
        self.start_again_and_expect_no_new_try(downloads=1)
        self.assertEqual(1, len(self.log_lines()))


if __name__ == "__main__":
    unittest.main()
