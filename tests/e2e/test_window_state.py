"""The window's size and place remembered across starts in the window state file."""

import json
import os
import time
import unittest

from kelvo_e2e.case import EndToEndCase
from kelvo_e2e.desktop import SCREEN_HEIGHT, SCREEN_WIDTH
from kelvo_e2e.processes import wait_until
from kelvo_e2e.x11 import close_window

APP_ID = "de.kelvo.hub"
WIDTH, HEIGHT = 1500, 950
CENTRED = ((SCREEN_WIDTH - WIDTH) // 2, (SCREEN_HEIGHT - HEIGHT) // 2, WIDTH, HEIGHT)
MEMBERS = ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated",
           "fullscreen"]


class StateFileCase(EndToEndCase):
    def state_file(self):
        return os.path.join(self.desktop.xdg["XDG_CONFIG_HOME"], APP_ID, ".window-state.json")

    def read_state(self):
        with open(self.state_file(), encoding="utf-8") as f:
            return f.read()

    def write_state(self, text):
        os.makedirs(os.path.dirname(self.state_file()), exist_ok=True)
        with open(self.state_file(), "w", encoding="utf-8") as f:
            f.write(text)

    def wait_for_geometry(self, expected, timeout=10):
        return wait_until(lambda: (g := self.window.geometry()) == expected and g, timeout,
                          what=f"the window at {expected}, last {self.window.geometry()}")

    def place_window(self, geometry):
        x, y, width, height = geometry
        self.desktop.run(["xdotool", "windowsize", "--sync", self.window.id, str(width),
                          str(height)])
        self.desktop.run(["xdotool", "windowmove", "--sync", self.window.id, str(x), str(y)])
        self.wait_for_geometry(geometry)
        time.sleep(0.3)  # the program has seen the last configure event too

    def close_and_wait(self):
        # The window manager's close (Alt+F4 asks the window to close, as its close button
        # would); the program must end by itself through its normal exit.
        self.desktop.run(["xdotool", "windowactivate", "--sync", self.window.id])
        self.desktop.run(["xdotool", "key", "alt+F4"])
        wait_until(lambda: not self.program.running(), 15, what="the program to end")
        self.assertEqual(0, self.program.child.process.returncode, self.program.log_text())


class WindowState(StateFileCase):
    # The probe never answers: the loading page stays, nothing else moves the window.
    scenario = {"rules": [{"path": "/api/version", "action": "stall"}]}

    def test_first_start_centred_then_file_written_at_exit(self):
        self.assertFalse(os.path.exists(self.state_file()))
        self.start_program()
        self.wait_for_geometry(CENTRED)
        time.sleep(0.5)
        self.assertFalse(os.path.exists(self.state_file()), "written before the exit")
        self.close_and_wait()
        text = self.read_state()
        record = json.loads(text)["main"]
        self.assertEqual(MEMBERS, list(record))
        self.assertEqual((WIDTH, HEIGHT, CENTRED[0], CENTRED[1]),
                         (record["width"], record["height"], record["x"], record["y"]))
        self.assertEqual((False, True, True, False), (record["maximized"], record["visible"],
                                                      record["decorated"], record["fullscreen"]))
        self.assertTrue(text.startswith('{\n  "main": {\n    "width": '), text)

    def test_resized_and_moved_window_comes_back_there(self):
        self.start_program()
        self.wait_for_geometry(CENTRED)
        self.place_window((140, 120, 1100, 700))
        self.close_and_wait()
        record = json.loads(self.read_state())["main"]
        self.assertEqual((1100, 700, 140, 120),
                         (record["width"], record["height"], record["x"], record["y"]))

        self.start_program()
        self.wait_for_geometry((140, 120, 1100, 700))
        time.sleep(1.0)  # and it stays there
        self.assertEqual((140, 120, 1100, 700), self.window.geometry())

    def test_corrupt_file_is_a_first_start_and_gets_replaced(self):
        self.write_state('{"main": {"width": 800, "height": 600, "x": 5, "y": 5, "prev_x": 0,')
        self.start_program()
        self.wait_for_geometry(CENTRED)
        self.close_and_wait()
        record = json.loads(self.read_state())["main"]
        self.assertEqual((WIDTH, HEIGHT), (record["width"], record["height"]))

    def test_minimised_at_close_keeps_the_last_place_seen_before(self):
        self.start_program()
        self.wait_for_geometry(CENTRED)
        self.place_window((140, 120, 1100, 700))
        self.desktop.run(["xdotool", "windowminimize", "--sync", self.window.id])
        wait_until(self.minimised, 5, what="the window minimised")
        # Moved and resized while minimised: neither is a place the user saw.
        self.desktop.run(["xdotool", "windowsize", self.window.id, "950", "600"])
        self.desktop.run(["xdotool", "windowmove", self.window.id, "400", "300"])
        time.sleep(0.5)
        self.assertTrue(self.minimised())
        close_window(self.desktop.display, self.window.id)
        wait_until(lambda: not self.program.running(), 15, what="the program to end")
        self.assertEqual(0, self.program.child.process.returncode, self.program.log_text())

        record = json.loads(self.read_state())["main"]
        self.assertEqual((1100, 700, 140, 120, False, True),
                         (record["width"], record["height"], record["x"], record["y"],
                          record["maximized"], record["visible"]))

        self.start_program()
        self.wait_for_geometry((140, 120, 1100, 700))
        self.assertFalse(self.minimised())

    def minimised(self):
        out = self.desktop.run(["xprop", "-id", self.window.id, "_NET_WM_STATE"]).stdout
        return "_NET_WM_STATE_HIDDEN" in out

    def test_place_on_no_monitor_keeps_size_only(self):
        self.write_state(json.dumps({"main": {
            "width": 1000, "height": 600, "x": 5000, "y": 4000, "prev_x": 5000, "prev_y": 4000,
            "maximized": False, "visible": True, "decorated": False, "fullscreen": False}}))
        self.start_program()
        geometry = wait_until(lambda: (g := self.window.geometry())[2:] == (1000, 600) and g, 10,
                              what=f"the stored size, last {self.window.geometry()}")
        x, y, _, _ = geometry
        self.assertTrue(0 <= x < SCREEN_WIDTH and 0 <= y < SCREEN_HEIGHT, geometry)
        self.assertIn(self.window.frame_extents(), (None, (0, 0, 0, 0)), "a stored frame")


class MaximisedWindowState(StateFileCase):
    # The hub answers, so its page gets the title bar whose buttons act on the window.
    scenario = {}

    def button(self, from_right):
        """Window coordinates of a title bar button: 46 px wide, right-aligned, 32 px high."""
        _, _, width, _ = self.window.geometry()
        return width - 46 * from_right + 23, 16

    def start_with_title_bar(self):
        since_ms = int(time.time() * 1000)
        self.start_program_on_hub()
        self.hub.wait_for_report(10, since_ms, seite="start", ereignis="titelleiste")
        time.sleep(0.5)

    def test_maximised_at_exit_comes_back_maximised_over_its_old_place(self):
        self.start_with_title_bar()
        self.assertEqual(CENTRED, self.window.geometry())
        self.window.click_at(*self.button(2))
        wait_until(lambda: self.window.geometry()[2] == SCREEN_WIDTH, 5, what="a maximised window")
        time.sleep(0.5)
        self.window.click_at(*self.button(1))  # the title bar's close button
        wait_until(lambda: not self.program.running(), 10, what="the program to end")
        self.assertEqual(0, self.program.child.process.returncode)

        record = json.loads(self.read_state())["main"]
        self.assertTrue(record["maximized"], record)
        self.assertEqual((WIDTH, HEIGHT), (record["width"], record["height"]))
        self.assertEqual((0, 0), (record["x"], record["y"]))
        self.assertEqual(CENTRED[:2], (record["prev_x"], record["prev_y"]))

        self.start_with_title_bar()
        wait_until(lambda: self.window.geometry()[2] == SCREEN_WIDTH, 10,
                   what=f"the window maximised again, last {self.window.geometry()}")
        self.window.click_at(*self.button(2))
        self.wait_for_geometry(CENTRED)

    def test_maximised_restarts_keep_the_earlier_place(self):
        # The events the restore causes arrive after it; were they taken for the user's, the
        # earlier place would drift to the centred default from one start to the next.
        earlier = (140, 120, 1100, 700)
        self.write_state(json.dumps({"main": dict(zip(MEMBERS, [
            1100, 700, 0, 0, 140, 120, True, True, False, False]))}))
        for start in range(1, 4):
            self.start_with_title_bar()
            wait_until(lambda: self.window.geometry()[2] == SCREEN_WIDTH, 10,
                       what=f"the window maximised, last {self.window.geometry()}")
            time.sleep(0.5)
            if start == 3:
                self.window.click_at(*self.button(2))
                self.wait_for_geometry(earlier)
                self.window.click_at(*self.button(2))
                wait_until(lambda: self.window.geometry()[2] == SCREEN_WIDTH, 5,
                           what="a maximised window")
                time.sleep(0.5)
            self.window.click_at(*self.button(1))
            wait_until(lambda: not self.program.running(), 10, what="the program to end")
            record = json.loads(self.read_state())["main"]
            self.assertEqual((True, earlier), (record["maximized"], (
                record["prev_x"], record["prev_y"], record["width"], record["height"])),
                f"after start {start}: {record}")


if __name__ == "__main__":
    unittest.main()
