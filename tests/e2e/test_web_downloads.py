"""Downloads in the window: files of one name all kept, a failed download leaving nothing behind,
PDFs handed to the desktop's viewer, links planted in the download folder not followed."""

import os
import signal
import time

from kelvo_e2e.processes import wait_until
from kelvo_e2e.web_features import JAR, PDF, WebFeaturesCase


class Downloads(WebFeaturesCase):
    def test_downloads_of_one_name_keep_every_file(self):
        os.makedirs(self.downloads)
        with open(os.path.join(self.downloads, "umsatz-mai.csv"), "w") as f:
            f.write("vom letzten Monat\n")
        load = self.start()
        self.click_link(load, "a-export1")
        self.wait_for_notifications("Download abgeschlossen", 1)
        self.click_link(load, "a-export2")
        self.wait_for_notifications("Download abgeschlossen", 2)
        self.click_link(load, "a-blob")
        self.wait_for_notifications("Download abgeschlossen", 3)

        self.assertEqual(["umsatz-mai (1).csv", "umsatz-mai (2).csv", "umsatz-mai (3).csv",
                          "umsatz-mai.csv"], sorted(os.listdir(self.downloads)))
        self.assertEqual("vom letzten Monat\n", self.read("umsatz-mai.csv"))
        self.assertEqual("monat;umsatz\nmai;100\n", self.read("umsatz-mai (1).csv"))
        self.assertEqual("monat;umsatz\nmai;200\n", self.read("umsatz-mai (2).csv"))
        self.assertEqual("monat;umsatz\nmai;300\n", self.read("umsatz-mai (3).csv"))
        shown = self.notifications("Download abgeschlossen")
        self.assertEqual(["umsatz-mai (1).csv", "umsatz-mai (2).csv", "umsatz-mai (3).csv"],
                         [n["body"] for n in shown])
        for notification in shown:
            self.assertEqual("Kelvo Hub", notification["app"])
            self.assertTrue(notification["image"], "the notification carries no icon")
            self.assertEqual(["open", "Öffnen", "folder", "Ordner öffnen"],
                             notification["actions"])
        self.assertTrue(self.program.running())

    def test_failed_download_leaves_no_partial_file(self):
        load = self.start()
        self.click_link(load, "a-gross")
        partial = os.path.join(self.downloads, "archiv.bin")
        wait_until(lambda: os.path.exists(partial), 15, what="the download's file")
        time.sleep(2)  # a fifth of the body has come
        # The server dies in the middle of the body: the connection breaks off at once.
        os.killpg(self.hub.child.pid, signal.SIGKILL)
        self.wait_for_notifications("Download fehlgeschlagen", 1)
        self.assertEqual([], os.listdir(self.downloads))
        self.assertEqual([], self.notifications("Download abgeschlossen"))
        self.assertTrue(self.program.running())

    def test_pdf_goes_to_the_desktop_viewer_and_the_window_keeps_its_page(self):
        load = self.start()
        since_ms = int(time.time() * 1000)
        self.click_link(load, "a-pdf")
        # GIO hands a local file to the handler as its path.
        opened = wait_until(
            lambda: [u for u in self.desktop.opened_uris() if u.startswith("/")] or None, 15,
            what="the PDF to reach the desktop's viewer")
        self.assertEqual([os.path.join(self.downloads, "bericht.pdf")], opened)
        self.assertEqual(PDF, self.read("bericht.pdf"))
        self.assert_stays_on_page(since_ms, seconds=1)

    def test_only_a_pdf_by_name_and_content_goes_to_the_desktop(self):
        load = self.start()
        self.click_link(load, "a-jar")
        self.wait_for_notifications("Download abgeschlossen", 1)
        time.sleep(1)
        self.assertEqual([], [u for u in self.desktop.opened_uris() if u.startswith("/")])
        self.assertEqual(JAR, self.read("programm.jar"))
        self.assertEqual("programm.jar", self.notifications("Download abgeschlossen")[0]["body"])

    # Someone with a hand in the download folder plants links to files of the user's where the
    # download will be written: the engine's file beside the reserved name, and the reserved name
    # itself once it is there. The download must not be written through either.
    def test_links_planted_in_the_download_folder_are_not_followed(self):
        os.makedirs(self.downloads)
        victims = {}
        for name in ("einstellungen.txt", "profil.txt"):
            victims[name] = os.path.join(self.desktop.home, name)
            with open(victims[name], "w") as f:
                f.write(f"eigene {name}\n")
        reserved = os.path.join(self.downloads, "archiv.bin")
        engine_file = reserved + ".wkdownload"
        os.symlink(victims["profil.txt"], engine_file)
        load = self.start()
        self.click_link(load, "a-gross")
        wait_until(lambda: os.path.exists(reserved), 15, what="the download's file")
        os.remove(reserved)
        os.symlink(victims["einstellungen.txt"], reserved)
        self.wait_for_notifications("Download abgeschlossen", 1, timeout=40)
        for name, victim in victims.items():
            with open(victim) as f:
                self.assertEqual(f"eigene {name}\n", f.read())
        self.assertFalse(os.path.islink(reserved))
        self.assertEqual("x" * 400000, self.read("archiv.bin"))
        self.assertEqual(["archiv.bin", "archiv.bin.wkdownload"], sorted(os.listdir(self.downloads)))


if __name__ == "__main__":
    import unittest
    unittest.main()
