"""Closing the window: a page with unsaved changes is asked, the title bar answers while a page
dialog is open, and a window without a guard closes promptly."""

import time

from kelvo_e2e.processes import wait_until
from kelvo_e2e.web_features import WebFeaturesCase


class Closing(WebFeaturesCase):
    def test_close_asks_a_page_with_unsaved_changes(self):
        since_ms = int(time.time() * 1000)
        load = self.start()
        self.click_link(load, "a-aendern")
        self.hub.wait_for_report(5, since_ms, ereignis="geaendert")
        changed_ms = int(time.time() * 1000)

        self.keys("alt+F4")
        question = self.dialog("Seite verlassen?")
        self.desktop.run(["xdotool", "windowactivate", "--sync", question])
        self.desktop.run(["xdotool", "key", "Escape"])  # closed unanswered: the page stays
        # Longer than the time a page has to answer: a page that asks is not overruled.
        time.sleep(6.5)
        self.assertTrue(self.program.running(), "the window closed over unsaved changes")
        self.assert_stays_on_page(changed_ms, seconds=0)

        self.keys("alt+F4")
        question = self.dialog("Seite verlassen?")
        self.desktop.run(["xdotool", "windowactivate", "--sync", question])
        self.desktop.run(["xdotool", "key", "Tab", "Return"])  # "Verlassen"
        wait_until(lambda: not self.program.running(), 10, what="the program to end")

    def test_title_bar_answers_while_a_page_dialog_is_open(self):
        since_ms = int(time.time() * 1000)
        load = self.start()

        def open_dialog():
            self.click_link(load, "a-hinweis")
            self.hub.wait_for_report(5, since_ms, ereignis="hinweis")
            time.sleep(1.5)  # the dialog is shown and the page's script stands still

        open_dialog()
        # The bar's free part moves the window (upwards, as the window manager holds the window
        # back at the screen's bottom edge); its maximise button maximises and restores.
        before = self.window.drag(300, 16, 15, -4)
        wait_until(lambda: self.window.geometry()[:2] != before[:2], 5,
                   what="the window to move")
        time.sleep(0.3)
        moved = self.window.geometry()
        self.assertTrue(150 - 15 <= moved[0] - before[0] <= 150, (before, moved))
        self.assertTrue(-40 <= moved[1] - before[1] <= -40 + 4, (before, moved))
        self.window.click_at(moved[2] - 46 - 23, 16)
        wait_until(lambda: self.window.geometry() == (0, 0, 1920, 1080), 5,
                   what="the maximise button to fill the screen")
        time.sleep(0.5)
        self.window.click_at(1920 - 46 - 23, 16)
        wait_until(lambda: self.window.geometry() == moved, 5, what="the window to come back")
        # All the while the dialog stayed open; answered, it lets the page go on.
        self.assertEqual([], self.hub.reports(since_ms, ereignis="hinweis-zu"))
        self.keys("Return")
        self.hub.wait_for_report(5, since_ms, ereignis="hinweis-zu")

        # The close button closes as the window manager's close does, which asks the page; the
        # page cannot answer under its dialog, so the window closes once its time is over.
        open_dialog()
        self.window.click_at(moved[2] - 23, 16)
        wait_until(lambda: not self.program.running(), 12, what="the program to end")

    def test_close_without_a_guard_is_prompt(self):
        self.start()
        started = time.monotonic()
        self.keys("alt+F4")
        wait_until(lambda: not self.program.running(), 10, what="the program to end")
        self.assertLess(time.monotonic() - started, 4.0)


if __name__ == "__main__":
    import unittest
    unittest.main()
