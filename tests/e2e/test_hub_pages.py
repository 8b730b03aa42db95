"""Hub pages in the window: the injected title bar, pages that must not get one, the user agent,
and a foreign iframe that loads inside the page."""

import os
import signal
import time
import unittest

from kelvo_e2e.case import EndToEndCase, HUB_PORT, VERSION
from kelvo_e2e.processes import wait_until
from kelvo_e2e.window import colour_distance

SHELL_USER_AGENT = ("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
                    "Gecko) Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0 KelvoHub/" + VERSION)
BAR = "#3B4A2E"
PAGE_HEADER = "#5A7044"  # the start page's own header under the bar


def web_processes(program_pid):
    """The engine's page processes started for the program: WebKitWebProcess anywhere below it
    (a sandbox may stand between them)."""
    parents, names = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/status") as f:
                fields = dict(line.split(":\t", 1) for line in f.read().splitlines() if ":\t" in line)
        except OSError:
            continue
        names[int(entry)] = fields.get("Name", "").strip()
        parents[int(entry)] = int(fields.get("PPid", "0"))
    found = []
    for pid, name in names.items():
        if not name.startswith("WebKitWebProces"):
            continue
        ancestor = parents.get(pid, 0)
        while ancestor > 1 and ancestor != program_pid:
            ancestor = parents.get(ancestor, 0)
        if ancestor == program_pid:
            found.append(pid)
    return found


class PageProcess(EndToEndCase):
    def test_a_killed_page_process_brings_the_hub_back_and_is_logged(self):
        self.start_program_on_hub()
        self.hub.wait_for_report(6, seite="start", ereignis="titelleiste")
        processes = web_processes(self.program.pid)
        self.assertTrue(processes, "the program has no page process")
        since_ms = int(time.time() * 1000)
        for pid in processes:
            os.kill(pid, signal.SIGKILL)
        # The same page again, with its title bar working.
        self.hub.wait_for_report(15, since_ms, seite="start", ereignis="load", oben=True)
        self.hub.wait_for_report(10, since_ms, seite="start", ereignis="titelleiste")
        self.assertTrue(self.program.running())
        lines = self.log_lines()
        self.assertEqual(1, len(lines), lines)
        self.assertRegex(lines[0], r"^[0-9]+ Seitenprozess beendet \(abgestürzt\): https://[^?#]+/$")


class TitleBar(EndToEndCase):
    def test_bar_two_seconds_after_load_and_user_agent(self):
        load = self.start_program_on_hub()
        self.assertEqual(0, load["titelleisten"])
        # Before the bar: once painted, the page's own header shows in the top 32 px.
        self.hub.wait_for_report(2, seite="start", ereignis="paint")
        wait_until(lambda: colour_distance(self.window.pixel(700, 16), PAGE_HEADER) <= 6, 1.2,
                   what="the page's header at the top before the bar")
        # A click in the top 32 px still reaches the page before the bar is drawn.
        self.window.click_at(700, 16)
        click = self.hub.wait_for_report(2, seite="start", ereignis="maus")
        self.assertEqual((700, 16), (click["x"], click["y"]))
        self.assertEqual([], self.hub.reports(seite="start", ereignis="titelleiste"))

        bar = self.hub.wait_for_report(6, seite="start", ereignis="titelleiste")
        self.assertEqual(1, bar["titelleisten"])
        self.assertTrue(1900 <= bar["nach_load_ms"] <= 3500, bar)
        time.sleep(0.3)
        self.assertLessEqual(colour_distance(self.window.pixel(700, 16), BAR), 6)
        self.assertLessEqual(colour_distance(self.window.pixel(700, 40), PAGE_HEADER), 6)

        self.assertEqual(SHELL_USER_AGENT, load["ua"])
        page_request = self.hub.requests("/", port=HUB_PORT)[0]
        self.assertEqual(SHELL_USER_AGENT, page_request["headers"]["user-agent"])
        probe = self.hub.requests("/api/version")[-1]
        self.assertEqual(SHELL_USER_AGENT, probe["headers"]["user-agent"])
        # The update check before it asked for the manifest as the updater does.
        manifest = self.hub.requests("/programm/latest.json")[0]
        self.assertEqual(("shell-updater/2.14.1", "application/json"),
                         (manifest["headers"]["user-agent"], manifest["headers"]["accept"]))

    def test_bar_buttons_maximise_restore_close(self):
        self.start_program_on_hub()
        self.hub.wait_for_report(6, seite="start", ereignis="titelleiste")
        normal = self.window.geometry()
        # Buttons of 46 px at the right end: minimise, maximise, close.
        self.window.click_at(normal[2] - 46 - 23, 16)
        wait_until(lambda: self.window.geometry() == (0, 0, 1920, 1080), 5,
                   what="the maximise button to fill the screen")
        self.window.click_at(1920 - 46 - 23, 16)
        wait_until(lambda: self.window.geometry() == normal, 5,
                   what="the same button to restore the window")
        time.sleep(0.5)
        self.window.click_at(normal[2] - 23, 16)
        wait_until(lambda: not self.program.running(), 5, what="the close button to end it")

    def test_double_click_on_bar_toggles_and_press_drag_moves(self):
        self.start_program_on_hub()
        self.hub.wait_for_report(6, seite="start", ereignis="titelleiste")
        time.sleep(0.5)
        normal = self.window.geometry()
        # The free part of the bar: each first press asks for a move, which must not take the
        # pointer away before the second press reaches the page.
        for expected, what in (((0, 0, 1920, 1080), "a double click to maximise"),
                               (normal, "a second double click to restore")):
            self.window.double_click_at(300, 16)
            wait_until(lambda: self.window.geometry() == expected, 5, what=what)
            time.sleep(0.5)

        # Press, drag past the threshold, and on: the window follows the pointer (upwards, as
        # the window manager holds the window back at the screen's bottom edge).
        left, top, _, _ = self.window.drag(300, 16, 15, -4)
        wait_until(lambda: self.window.geometry()[:2] != (left, top), 5,
                   what="the window to move")
        time.sleep(0.3)
        moved = self.window.geometry()
        # All of the pointer's travel after the move began, which is at most one step late.
        self.assertTrue(150 - 15 <= moved[0] - left <= 150, (normal, moved))
        self.assertTrue(-40 <= moved[1] - top <= -40 + 4, (normal, moved))
        self.assertEqual(normal[2:], moved[2:])

    def open_from_start_page(self, link_id):
        load = self.start_program_on_hub()
        self.hub.wait_for_report(6, seite="start", ereignis="titelleiste")
        self.click_link(load, link_id)

    def test_page_with_its_own_bar_gets_none(self):
        self.open_from_start_page("a-eigene-leiste")
        stand = self.hub.wait_for_report(15, seite="eigene-leiste", ereignis="stand")
        self.assertEqual((1, True), (stand["titelleisten"], stand["geladen"]))
        self.assertEqual([], self.hub.reports(seite="eigene-leiste", ereignis="titelleiste"))

    def test_page_without_body_gets_none(self):
        self.open_from_start_page("a-ohne-body")
        stand = self.hub.wait_for_report(15, seite="ohne-body", ereignis="stand")
        self.assertEqual((0, False, True),
                         (stand["titelleisten"], stand["body"], stand["geladen"]))

    def test_page_that_never_finishes_loading_gets_none(self):
        self.open_from_start_page("a-haengt")
        stand = self.hub.wait_for_report(15, seite="haengt", ereignis="stand")
        self.assertEqual((0, False), (stand["titelleisten"], stand["geladen"]))
        self.assertTrue(self.hub.requests("/haengt/bild.png"))


class ForeignIframe(EndToEndCase):
    def test_iframe_loads_inside_without_bar_or_hand_over(self):
        load = self.start_program_on_hub()
        self.click_link(load, "a-iframe")
        framed = self.hub.wait_for_report(20, seite="rahmen", ereignis="load")
        self.assertFalse(framed["oben"])
        self.assertEqual(f"https://localhost:{HUB_PORT + 1}/rahmen", framed["href"])
        outer_bar = self.hub.wait_for_report(8, seite="mit-iframe", ereignis="titelleiste")
        self.assertEqual(1, outer_bar["titelleisten"])
        framed_stand = self.hub.wait_for_report(8, seite="rahmen", ereignis="stand")
        self.assertEqual(0, framed_stand["titelleisten"])
        self.assertEqual([], self.desktop.opened_uris())
        # The frame request carries the shell's user agent as well.
        frame_request = self.hub.requests("/rahmen", port=HUB_PORT + 1)[0]
        self.assertEqual(SHELL_USER_AGENT, frame_request["headers"]["user-agent"])


if __name__ == "__main__":
    unittest.main()
