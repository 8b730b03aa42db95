"""What the hub may use (location, camera, microphone): asked for, and the answers kept; a frame
of another origin is asked, not given the hub's answer."""

import json
import os
import time

from kelvo_e2e.case import HUB_PORT
from kelvo_e2e.inspector import InspectableProgram, PageInspector, free_port
from kelvo_e2e.web_features import FRAME, FRAMED_PAGE, WebFeaturesCase


class Permissions(WebFeaturesCase):
    def test_location_is_asked_for_and_the_answer_kept(self):
        since_ms = int(time.time() * 1000)
        load = self.start()
        self.click_link(load, "a-ort")
        question = self.dialog("Berechtigung")
        self.desktop.run(["xdotool", "windowactivate", "--sync", question])
        self.desktop.run(["xdotool", "key", "Return"])  # the default: "Blockieren"
        answer = self.hub.wait_for_report(10, since_ms, ereignis="standort")
        self.assertEqual({"erlaubt": False, "code": 1},
                         {k: answer.get(k) for k in ("erlaubt", "code")})
        self.assertEqual({f"https://localhost:{HUB_PORT}": {"geolocation": False}},
                         self.stored_permissions())

        # The next run asks no more.
        self.program.stop()
        since_ms = int(time.time() * 1000)
        load = self.start()
        self.click_link(load, "a-ort")
        answer = self.hub.wait_for_report(10, since_ms, ereignis="standort")
        self.assertEqual(1, answer.get("code"))
        found = self.desktop.run(["xdotool", "search", "--onlyvisible", "--name", "Berechtigung"])
        self.assertEqual("", found.stdout.strip())

    # WebKit names the page, not the frame that asks: a frame of another origin that the hub
    # page lets use the location gets no answer the user gave the hub, only a question, and
    # what is answered there is not kept.
    def test_a_frame_of_another_origin_is_asked_not_given_the_hubs_answer(self):
        hub = f"https://localhost:{HUB_PORT}"
        # The hub's host on another port: trusted like the hub, but another origin.
        foreign = f"https://localhost:{self.hub.second_port}"
        stored = os.path.join(self.desktop.xdg["XDG_DATA_HOME"], "de.kelvo.hub",
                              "permissions.json")
        os.makedirs(os.path.dirname(stored))
        with open(stored, "w") as f:
            json.dump({hub: {"geolocation": True}}, f)
        self.hub.set_scenario({"rules": [
            {"path": "/", "type": "text/html; charset=utf-8", "body": FRAMED_PAGE % foreign},
            {"path": "/rahmen", "type": "text/html; charset=utf-8", "body": FRAME}]})
        since_ms = int(time.time() * 1000)
        self.start()
        question = self.dialog("Berechtigung")
        self.desktop.run(["xdotool", "windowactivate", "--sync", question])
        self.desktop.run(["xdotool", "key", "Return"])  # the default: "Blockieren"
        answer = self.hub.wait_for_report(10, since_ms, ereignis="rahmen")
        self.assertEqual({"origin": foreign, "code": 1},
                         {k: answer.get(k) for k in ("origin", "code")})
        self.assertEqual({hub: {"geolocation": True}}, self.stored_permissions())

    def test_camera_and_microphone_are_asked_for_and_the_answers_kept(self):
        def start_with_devices():
            load = self.start(program_class=InspectableProgram, inspector_port=free_port())
            # The engine's stand-in camera and microphone, as its inspector offers them: the
            # test desktop has no devices.
            page = PageInspector(self.program.inspector_port)
            self.addCleanup(page.close)
            page.call("Page.overrideSetting", {"setting": "MockCaptureDevicesEnabled",
                                               "value": True})
            return load

        def answer(question_keys):
            question = self.dialog("Berechtigung")
            self.desktop.run(["xdotool", "windowactivate", "--sync", question])
            self.desktop.run(["xdotool", "key", "--delay", "100", *question_keys])

        since_ms = int(time.time() * 1000)
        load = start_with_devices()
        self.click_link(load, "a-kamera")
        answer(["Tab", "Return"])  # "Erlauben"
        self.assertTrue(self.hub.wait_for_report(10, since_ms, ereignis="kamera")["erlaubt"])
        origin = f"https://localhost:{HUB_PORT}"
        self.assertEqual({origin: {"camera": True}}, self.stored_permissions())

        # The next run asks no more about the camera, and asks about the microphone.
        self.program.stop()
        since_ms = int(time.time() * 1000)
        load = start_with_devices()
        self.click_link(load, "a-kamera")
        self.assertTrue(self.hub.wait_for_report(10, since_ms, ereignis="kamera")["erlaubt"])
        found = self.desktop.run(["xdotool", "search", "--onlyvisible", "--name", "Berechtigung"])
        self.assertEqual("", found.stdout.strip())
        self.click_link(load, "a-mikrofon")
        answer(["Return"])  # the default: "Blockieren"
        self.assertEqual({"erlaubt": False, "fehler": "NotAllowedError"},
                         {k: v for k, v in self.hub.wait_for_report(
                             10, since_ms, ereignis="mikrofon").items()
                          if k in ("erlaubt", "fehler")})
        self.assertEqual({origin: {"camera": True, "microphone": False}},
                         self.stored_permissions())


if __name__ == "__main__":
    import unittest
    unittest.main()
