"""The window as it opens: frameless, 1500 x 950, centred, showing the pulsing loading page."""

import time
import unittest

from kelvo_e2e.case import EndToEndCase, artifact_path
from kelvo_e2e.desktop import SCREEN_HEIGHT, SCREEN_WIDTH
from kelvo_e2e.processes import wait_until
from kelvo_e2e.window import brightness, colour_distance, column, runs_unlike

BACKGROUND = "#3B4A2E"
MARK = "#B6D89C"


class LoadingPage(EndToEndCase):
    # The probe never answers, so the loading page stays while we look at it.
    scenario = {"rules": [{"path": "/api/version", "action": "stall"}]}

    def test_frameless_centred_window_with_pulsing_mark(self):
        window = self.start_program()
        width, height = 1500, 950
        expected = ((SCREEN_WIDTH - width) // 2, (SCREEN_HEIGHT - height) // 2, width, height)
        geometry = wait_until(lambda: (g := window.geometry()) == expected and g, 10,
                              what=f"the window at {expected}, last {window.geometry()}")
        self.assertEqual(expected, geometry)
        self.assertEqual("Kelvo Hub", window.name())
        self.assertIn(window.frame_extents(), (None, (0, 0, 0, 0)), "the window has a frame")

        # Beside the middle, so the column runs through the mark but not through its letter.
        beside = width // 2 - 15
        mark = wait_until(lambda: [r for r in runs_unlike(column(window, beside, 40, 900),
                                                          BACKGROUND, 40) if r[1] - r[0] >= 40],
                          20, what="the mark to be painted")[0]
        time.sleep(0.5)
        self.assertTrue(self.desktop.screenshot(artifact_path("loading.png")))

        self.assertLessEqual(colour_distance(window.pixel(100, height - 100), BACKGROUND), 3)
        self.assertLessEqual(colour_distance(window.pixel(width - 100, 300), BACKGROUND), 3)
        # The mark is 56 px square and centred; it pulses between full and 45 % opacity.
        self.assertTrue(50 <= mark[1] - mark[0] + 1 <= 60, mark)
        self.assertTrue(abs((mark[0] + mark[1]) / 2 - height / 2) < 120, mark)
        mark_middle = (mark[0] + mark[1]) // 2
        samples = []
        for _ in range(12):
            samples.append(window.pixel(beside, mark_middle - 15))
            time.sleep(0.15)
        levels = [brightness(s) for s in samples]
        self.assertGreater(max(levels) - min(levels), 60, samples)
        self.assertLessEqual(min(colour_distance(s, MARK) for s in samples), 40, samples)
        self.assertTrue(self.program.running())


if __name__ == "__main__":
    unittest.main()
