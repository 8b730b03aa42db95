"""A hub address that fails to load ends on the local error page; its retry starts over."""

import time
import unittest

from kelvo_e2e.case import EndToEndCase, HUB_PORT, SOURCE_DIR, artifact_path
from kelvo_e2e.processes import wait_until
from kelvo_e2e.replica import loading_page_replica_rules
from kelvo_e2e.window import (capture, colour_distance, column, differing_pixels,
                              region_colours, runs_unlike)

BACKGROUND = "#3B4A2E"
MARK_AT_HALF = "#789165"  # the mark at half opacity over the background
ERROR_TEXT = "#F6E0DA"
NOT_LOADED = "Der Hub hat nicht geladen. Internet prüfen und noch einmal versuchen."


def error_look(window):
    """The rows of mark, status line and retry button once the window shows the error look."""
    _, _, width, height = window.geometry()
    beside = width // 2 - 15  # through the mark, not through its letter
    runs = runs_unlike(column(window, beside, 40, height - 40), BACKGROUND, 40)
    # Mark, status line and the retry button, which the loading look hides.
    if len(runs) < 3 or runs[0][1] - runs[0][0] < 40 or runs[-1][0] < runs[0][1] + 50:
        return None
    mark_middle = (runs[0][0] + runs[0][1]) // 2
    mark = window.pixel(beside, mark_middle - 15)
    return runs if mark and colour_distance(mark, MARK_AT_HALF) <= 14 else None


class FailedHubLoad(EndToEndCase):
    def setUp(self):
        # The probe answers, but the first load of the hub's page loses its connection.
        self.scenario = {"rules": [{"path": "/", "port": HUB_PORT, "times": 1, "action": "drop"}]
                         + loading_page_replica_rules(SOURCE_DIR, NOT_LOADED, error_look=True)}
        super().setUp()

    def test_dropped_hub_page_shows_error_page_and_retry_loads_hub(self):
        window = self.start_program()
        self.hub.wait_for_request("/", 40, port=HUB_PORT)
        _, _, width, height = window.geometry()
        centre = width // 2
        beside = centre - 15  # through the mark, not through its letter
        runs = wait_until(lambda: error_look(window), 15, what="the error look")
        time.sleep(0.3)
        self.assertTrue(self.desktop.screenshot(artifact_path("error.png")))
        error_page = capture(window, self.root + "/fehlerseite.png")
        mark_middle = (runs[0][0] + runs[0][1]) // 2
        # The mark stands still in the error look.
        samples = {window.pixel(beside, mark_middle - 15) for _ in range(6)
                   if time.sleep(0.15) is None}
        self.assertLessEqual(max(colour_distance(s, MARK_AT_HALF) for s in samples), 14, samples)
        # The status line turned to the error colour.
        text_top = runs[0][1] + 10
        text_colours = region_colours(window, centre - 250, text_top, 500, 24)
        self.assertTrue(any(colour_distance(c, ERROR_TEXT) <= 12 for c in text_colours))
        self.assertEqual([], self.hub.reports(seite="start"))
        self.assertEqual([], self.desktop.opened_uris())

        # The retry button is the lowest thing in the middle column.
        button = runs[-1]
        probes_before = len(self.hub.requests("/api/version"))
        window.click_at(centre, button[1] - 12)
        wait_until(lambda: len(self.hub.requests("/api/version")) > probes_before, 15,
                   what="the retry to start the sequence again")
        load = self.hub.wait_for_report(30, seite="start", ereignis="load", oben=True)
        self.assertTrue(load["links"])
        self.assertEqual(2, len(self.hub.requests("/", port=HUB_PORT)))

        # The text on the error page looks exactly like a copy of the page with that text.
        self.click_link(load, "a-nachbau")
        self.hub.wait_for_request("/laden.css", 10)
        time.sleep(1.5)
        replica = capture(window, self.root + "/nachbau.png")
        self.assertEqual(0, differing_pixels(self.desktop, error_page, replica))


# Reports how many entries the window's history holds when the hub's page has loaded.
HISTORY_PAGE = """<!doctype html>
<html data-seite="verlauf"><head><meta charset="utf-8"><script src="/bericht.js"></script></head>
<body style="margin:0;height:100vh;background:#5A7044"><script>
addEventListener('load', () => kelvoBericht('verlauf', { laenge: history.length }));
</script></body></html>"""


class FailedHubLoadHistory(EndToEndCase):
    scenario = {"rules": [
        {"path": "/", "port": HUB_PORT, "times": 1, "action": "drop"},
        {"path": "/", "port": HUB_PORT, "type": "text/html; charset=utf-8", "body": HISTORY_PAGE}]}

    def test_failed_load_leaves_no_history_entry(self):
        window = self.start_program()
        self.hub.wait_for_request("/", 40, port=HUB_PORT)
        runs = wait_until(lambda: error_look(window), 15, what="the error look")
        window.click_at(window.geometry()[2] // 2, runs[-1][1] - 12)
        report = self.hub.wait_for_report(30, seite="verlauf", ereignis="verlauf", oben=True)
        # The loading page, the error page, the loading page again (the retry) and the hub's
        # page: the address that failed left no entry of its own to go back to.
        self.assertEqual(4, report["laenge"])
        self.assertEqual(2, len(self.hub.requests("/", port=HUB_PORT)))

if __name__ == "__main__":
    unittest.main()
