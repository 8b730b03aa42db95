"""The page's context menu in the window: what works stays, and saving goes through a file
chooser."""

import os
import time

from kelvo_e2e.accessibility import shown_menu_items
from kelvo_e2e.processes import wait_until
from kelvo_e2e.web_features import WebFeaturesCase


class ContextMenu(WebFeaturesCase):
    def test_context_menu_keeps_what_works_and_saves_through_a_file_chooser(self):
        load = self.start(accessible=True)
        link = load["links"]["a-export1"]

        def menu_at(x, y):
            self.window.click_at(x, y, button=3)
            items = wait_until(lambda: shown_menu_items(self.desktop) or None, 10,
                               what="the context menu")
            # Only development builds have the inspector's entry.
            return [item for item in items if item != "Inspect Element"]

        def close_menu():
            self.desktop.run(["xdotool", "key", "Escape"])
            time.sleep(0.5)

        # Nothing "in a new window", the save entries the program's own.
        for (x, y), expected in (
                ((1030, 230), ["Bild speichern unter …", "Copy Image", "Copy Image Address"]),
                ((1100, 155), ["Cut", "Copy", "Paste", "Delete", "Select All"])):
            items = menu_at(x, y)
            self.assertEqual(expected, items[:len(expected)], items)
            close_menu()
        items = menu_at(link["x"] + 20, link["y"] + 20)
        self.assertEqual(["Open Link", "Link speichern unter …", "Copy Link Location"], items)

        # "Link speichern unter …" asks where, and the download goes there under that name.
        self.desktop.run(["xdotool", "key", "--delay", "100", "Down", "Down", "Return"])
        chooser = self.dialog("Speichern unter")
        self.desktop.run(["xdotool", "windowactivate", "--sync", chooser])
        self.desktop.run(["xdotool", "key", "ctrl+a"])
        self.desktop.run(["xdotool", "type", "--delay", "40", "mai-export.csv"])
        self.desktop.run(["xdotool", "key", "Return"])
        self.wait_for_notifications("Download abgeschlossen", 1)
        self.assertEqual(["mai-export.csv"], os.listdir(self.downloads))
        self.assertEqual("monat;umsatz\nmai;100\n", self.read("mai-export.csv"))


if __name__ == "__main__":
    import unittest
    unittest.main()
