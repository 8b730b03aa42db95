"""The hub's notifications on the desktop's notification service."""

import time

from kelvo_e2e.web_features import WebFeaturesCase


class Notifications(WebFeaturesCase):
    def test_hub_notifications_reach_the_desktop(self):
        since_ms = int(time.time() * 1000)
        load = self.start()
        first = self.hub.wait_for_report(5, since_ms, ereignis="ladung")
        self.assertEqual("granted", first["erlaubnis"])
        self.click_link(load, "a-melden")
        self.assertEqual("granted",
                         self.hub.wait_for_report(5, since_ms, ereignis="anfrage")["antwort"])
        self.wait_for_notifications("Neue Nachricht", 1)
        shown = self.notifications("Neue Nachricht")[0]
        self.assertEqual("Anna hat geantwortet", shown["body"])
        self.assertEqual("Kelvo Hub", shown["app"])
        self.assertTrue(shown["image"])


if __name__ == "__main__":
    import unittest
    unittest.main()
