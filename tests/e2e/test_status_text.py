"""Status texts of the start-up sequence stand on the loading page exactly as written.

The texts a server can influence are the update texts: their version comes from the release
manifest. The manifest's version passes the version parser, so it can carry no quote, backslash,
line feed or markup; the ellipsis and the normalised version are what reaches the page."""

import os
import time
import unittest

from kelvo_e2e.case import HUB_PORT, SOURCE_DIR
from kelvo_e2e.processes import wait_until
from kelvo_e2e.replica import loading_page_replica_rules
from kelvo_e2e.window import capture, colour_distance, differing_pixels

from test_startup import BACKGROUND, StartupCase

RELEASE_PATH = "/programm/fehlt"
DOWNLOADING = "Update auf Version 0.2.12-rc.1+build.7 wird geladen …"
FAILED = "Update fehlgeschlagen, es geht mit der alten Version weiter …"
REFRESH_SECONDS = 4


def replicas():
    """/nachbau shows the download text and moves on by itself to /nachbau2, the failure text."""
    first = loading_page_replica_rules(SOURCE_DIR, DOWNLOADING, error_look=False)
    first[0]["body"] = first[0]["body"].replace(
        "<head>", f'<head><meta http-equiv="refresh" content="{REFRESH_SECONDS};url=/nachbau2">', 1)
    second = loading_page_replica_rules(SOURCE_DIR, FAILED, error_look=False)
    second[0]["path"] = "/nachbau2"
    return first + second[:1]


class UpdateStatusTexts(StartupCase):
    scenario = {"rules": [
        # Leading v's and build metadata: the label shows the version as the parser wrote it.
        {"path": "/programm/latest.json", "times": 1, "body_json": {
            "version": "vv0.2.12-rc.1+build.7", "platforms": {"linux-x86_64": {
                "url": f"https://localhost:{HUB_PORT}{RELEASE_PATH}", "signature": "x"}}}},
        # The download text stands while the answer is held back; then the download fails.
        {"path": RELEASE_PATH, "delay_ms": 4000, "status": 404, "body": "fehlt"},
        # The failure text stands while the first probe runs into its time limit.
        {"path": "/api/version", "times": 1, "action": "stall"},
    ] + replicas()}

    def assert_has_text(self, band):
        out = self.desktop.run(["convert", band, "-depth", "8", "-unique-colors", "txt:-"]).stdout
        colours = ["#" + line.split("#", 1)[1][:6].upper() for line in out.splitlines()[1:]
                   if "#" in line]
        self.assertTrue(any(colour_distance(c, BACKGROUND) > 60 for c in colours),
                        f"no text in {band}")

    def test_update_texts_show_literally(self):
        self.start_program()
        requested = self.hub.wait_for_request(RELEASE_PATH, 40)["ms"] / 1000
        time.sleep(max(0.0, requested + 1.5 - time.time()))
        downloading = self.status_band(capture(self.window, os.path.join(self.root, "a.png")),
                                       "a-band.png")
        probed = self.hub.wait_for_request("/api/version", 15)["ms"] / 1000
        time.sleep(max(0.0, probed + 1.5 - time.time()))
        failed = self.status_band(capture(self.window, os.path.join(self.root, "b.png")),
                                  "b-band.png")

        self.wait_for_hub_with_title_bar(timeout=30)
        self.click_link(self.hub.wait_for_report(5, seite="start", ereignis="load"), "a-nachbau")
        self.hub.wait_for_request("/laden.css", 10)
        time.sleep(1.5)
        first = self.status_band(capture(self.window, os.path.join(self.root, "c.png")),
                                 "c-band.png")
        self.hub.wait_for_request("/nachbau2", REFRESH_SECONDS + 6)
        time.sleep(1.5)
        second = self.status_band(capture(self.window, os.path.join(self.root, "d.png")),
                                  "d-band.png")

        for band in (downloading, failed):
            self.assert_has_text(band)
        self.assertGreater(differing_pixels(self.desktop, downloading, failed), 0)
        self.assertEqual(0, differing_pixels(self.desktop, downloading, first))
        self.assertEqual(0, differing_pixels(self.desktop, failed, second))


if __name__ == "__main__":
    unittest.main()
