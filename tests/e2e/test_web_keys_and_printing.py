"""Keys and printing in the window: the find bar, reloading with F5 and Ctrl+R, and printing to a
file in the documents folder."""

import os
import time

from kelvo_e2e.processes import wait_until
from kelvo_e2e.web_features import WebFeaturesCase


class KeysAndPrinting(WebFeaturesCase):
    def test_find_bar_and_reload_keys(self):
        since_ms = int(time.time() * 1000)
        load = self.start()
        self.hub.wait_for_report(5, since_ms, ereignis="ladung", nummer=1)
        self.window.click_at(700, 400)  # the page has the keyboard
        self.keys("ctrl+f")
        time.sleep(0.5)
        self.desktop.run(["xdotool", "type", "--delay", "40", "quartalsabschluss"])
        self.keys("Return")
        # The match lies 4000 pixels down: finding it scrolls it into view.
        found = self.hub.wait_for_report(8, since_ms, ereignis="gefunden")
        self.assertGreater(found["y"], 1000)
        self.keys("Escape")

        self.keys("F5")
        self.hub.wait_for_report(10, since_ms, ereignis="ladung", nummer=2)
        self.keys("ctrl+r")
        self.hub.wait_for_report(10, since_ms, ereignis="ladung", nummer=3)

        # A key the page takes for itself is the page's alone.
        time.sleep(1.5)  # the reloaded page settles
        self.window.click_at(1100, 155)  # into the page's field
        self.keys("F5")
        self.hub.wait_for_report(5, since_ms, ereignis="f5-selbst")
        time.sleep(2)
        self.assertEqual([], self.hub.reports(since_ms, ereignis="ladung", nummer=4))

    # -- printing --------------------------------------------------------------------------

    def test_print_to_file_goes_to_the_documents_folder(self):
        documents = os.path.join(self.desktop.home, "Dokumente")
        os.makedirs(documents)
        with open(os.path.join(self.desktop.xdg["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOCUMENTS_DIR="$HOME/Dokumente"\n')
        with open(os.path.join(documents, "Merkmale.pdf"), "w") as f:
            f.write("ein früherer Druck\n")
        self.start()
        self.window.click_at(700, 400)
        self.keys("ctrl+p")
        dialog = self.dialog("Print")
        time.sleep(1)  # the printers are listed
        self.desktop.run(["xdotool", "windowactivate", "--sync", dialog])
        # "Print to File", the only printer here, offered under the page's title; then "Print".
        self.desktop.run(["xdotool", "key", "--delay", "300", "Down", "alt+p"])
        printed = os.path.join(documents, "Merkmale (1).pdf")

        def complete():
            try:
                with open(printed, "rb") as f:
                    data = f.read()
            except FileNotFoundError:
                return None
            return data if data.startswith(b"%PDF") and b"%%EOF" in data else None

        wait_until(complete, 15, what="the printed file in the documents folder")
        with open(os.path.join(documents, "Merkmale.pdf")) as f:
            self.assertEqual("ein früherer Druck\n", f.read())
        self.assertEqual(["Merkmale (1).pdf", "Merkmale.pdf"], sorted(os.listdir(documents)))


if __name__ == "__main__":
    import unittest
    unittest.main()
