"""The private desktop the program runs on: its default handlers must really be reachable
through GLib's lookup, or the link hand-over tests would prove nothing."""

import unittest

from kelvo_e2e.case import EndToEndCase
from kelvo_e2e.processes import wait_until


class PrivateDesktop(EndToEndCase):
    def test_default_handlers_record_what_glib_opens(self):
        for scheme in ("http", "https", "mailto"):
            out = self.desktop.run(["gio", "mime", f"x-scheme-handler/{scheme}"]).stdout
            self.assertIn("Default application for “x-scheme-handler/" + scheme, out)
            self.assertIn("kelvo-recorder.desktop", out.splitlines()[0])

        uris = ["https://example.org/pfad?a=1&b=2", "http://localhost:47443/hilfe",
                "mailto:support@kelvo.example?subject=Frage"]
        for uri in uris:
            result = self.desktop.run(["gio", "open", uri], timeout=20)
            self.assertEqual(0, result.returncode, result.stderr)
        wait_until(lambda: len(self.desktop.opened_uris()) == len(uris), 10,
                   what="the recorder to note every address")
        self.assertEqual(sorted(uris), sorted(self.desktop.opened_uris()))

        # A scheme we did not register must not reach the recorder.
        self.desktop.run(["gio", "open", "tel:+4930123456"], timeout=20)
        self.assertEqual(len(uris), len(self.desktop.opened_uris()))

    def test_screen_and_window_manager(self):
        out = self.desktop.run(["xdpyinfo"]).stdout
        self.assertIn("dimensions:    1920x1080 pixels", out)
        self.assertTrue(self.desktop._window_manager_ready())
        self.assertTrue(self.desktop.screenshot(self.root + "/bild.png"))


if __name__ == "__main__":
    unittest.main()
