"""A second start hands over to the running program and ends at once."""

import os
import time
import unittest

from kelvo_e2e.case import PROGRAM, EndToEndCase
from kelvo_e2e.processes import Child, wait_until


class SingleInstance(EndToEndCase):
    scenario = {"rules": [{"path": "/api/version", "action": "stall"}]}

    def second_start(self, *arguments):
        env = self.desktop.env(LIBGL_ALWAYS_SOFTWARE="1", WEBKIT_DISABLE_DMABUF_RENDERER="1")
        log = os.path.join(self.root, "second.log")
        started = time.monotonic()
        child = Child("second", [PROGRAM, *arguments], env=env, log_path=log)
        self.addCleanup(child.stop)
        wait_until(lambda: not child.running(), 5, what="the second start to end")
        return child.process.returncode, time.monotonic() - started

    def windows_of(self, pid, *options):
        result = self.desktop.run(["xdotool", "search", *options, "--pid", str(pid)])
        return result.stdout.split()

    def active_window(self):
        return self.desktop.run(["xdotool", "getactivewindow"]).stdout.strip()

    def window_state(self):
        return self.desktop.run(["xprop", "-id", self.window.id, "_NET_WM_STATE"]).stdout

    def test_second_start_ends_and_brings_the_first_forward(self):
        self.start_program()
        first_pid = self.program.pid
        time.sleep(1.0)
        self.desktop.run(["xdotool", "windowminimize", "--sync", self.window.id])
        wait_until(lambda: "HIDDEN" in self.window_state(), 5, what="the window minimised")

        status, seconds = self.second_start("--extra", "ärger")
        self.assertEqual(0, status)
        self.assertLess(seconds, 2.5)

        wait_until(lambda: "HIDDEN" not in self.window_state(), 5,
                   what=f"the window un-minimised, state {self.window_state()}")
        wait_until(lambda: self.active_window() == self.window.id, 5,
                   what=f"the window focused, active {self.active_window()}")
        self.assertTrue(self.program.running())
        self.assertEqual(first_pid, self.program.pid)

    def test_second_start_opens_no_window(self):
        self.start_program()
        env = self.desktop.env(LIBGL_ALWAYS_SOFTWARE="1", WEBKIT_DISABLE_DMABUF_RENDERER="1")
        child = Child("second", [PROGRAM], env=env, log_path=os.path.join(self.root, "second.log"))
        self.addCleanup(child.stop)
        seen = []
        deadline = time.monotonic() + 3
        while child.running() and time.monotonic() < deadline:
            # Shown windows: opening the display already makes GDK's unmapped client leader
            # window, which carries the process id too.
            seen += self.windows_of(child.pid, "--onlyvisible")
            time.sleep(0.02)
        self.assertFalse(child.running())
        self.assertEqual(0, child.process.returncode)
        self.assertEqual([], seen)
        self.assertTrue(self.program.running())

    def test_without_a_session_bus_the_program_starts(self):
        # No bus address and no X11 autolaunch: the guard has nothing to claim.
        env = self.desktop.env(LIBGL_ALWAYS_SOFTWARE="1", WEBKIT_DISABLE_DMABUF_RENDERER="1",
                               DBUS_SESSION_BUS_ADDRESS="unix:path=" +
                               os.path.join(self.root, "no-bus"))
        log = os.path.join(self.root, "nobus.log")
        child = Child("nobus", [PROGRAM], env=env, log_path=log)
        self.addCleanup(child.stop)
        wait_until(lambda: self.windows_of(child.pid, "--onlyvisible") or not child.running(), 20,
                   what="a window without a session bus")
        self.assertTrue(child.running())



class SecondStartOnHub(EndToEndCase):
    """The first instance shows the hub's start page and has gone quiet; another window has the
    focus, so a hand-over that arrives is seen as the focus coming back."""

    scenario = {}

    def test_second_start_elsewhere_with_arguments_changes_nothing(self):
        since_ms = int(time.time() * 1000)
        self.start_program_on_hub()
        # The start page's last report comes 5 s after it started; after it, nothing talks.
        self.hub.wait_for_report(10, since_ms, seite="start", ereignis="stand")
        other = Child("xmessage", ["xmessage", "-geometry", "+20+20", "ein anderes Fenster"],
                      env=self.desktop.env(), log_path=os.path.join(self.root, "xmessage.log"))
        self.addCleanup(other.stop)
        wait_until(lambda: self.active_window() not in ("", self.window.id), 5,
                   what="another window to take the focus")
        geometry = self.window.geometry()
        records = len(self.hub.records())
        log_file = self.log_path()
        log_before = self.read_bytes(log_file)
        elsewhere = os.path.join(self.root, "anderswo")
        os.makedirs(elsewhere)

        env = self.desktop.env(LIBGL_ALWAYS_SOFTWARE="1", WEBKIT_DISABLE_DMABUF_RENDERER="1")
        arguments = ["https://example.org/seite", "mailto:jemand@kelvo.example", "--fenster=zu",
                     "ärger", b"\xff\xfe kein UTF-8", ""]
        started = time.monotonic()
        second = Child("second", [PROGRAM, *arguments], env=env, cwd=elsewhere,
                       log_path=os.path.join(self.root, "second.log"))
        self.addCleanup(second.stop)
        wait_until(lambda: not second.running(), 5, what="the second start to end")
        self.assertEqual(0, second.process.returncode)
        self.assertLess(time.monotonic() - started, 2.5)

        # The hand-over arrived: the first window has the focus again ...
        wait_until(lambda: self.active_window() == self.window.id, 5,
                   what=f"the first window focused, active {self.active_window()}")
        time.sleep(2.0)
        # ... and that is all that happened.
        self.assertEqual(geometry, self.window.geometry())
        self.assertEqual([self.window.id], self.visible_windows(self.program.pid))
        self.assertEqual([], self.hub.records()[records:], "the window loaded or asked for more")
        self.assertEqual([], self.desktop.opened_uris())
        self.assertEqual([], os.listdir(elsewhere))
        self.assertEqual(log_before, self.read_bytes(log_file))
        self.assertTrue(self.program.running())

    def active_window(self):
        return self.desktop.run(["xdotool", "getactivewindow"]).stdout.strip()

    def visible_windows(self, pid):
        result = self.desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)])
        return result.stdout.split()

    @staticmethod
    def read_bytes(path):
        try:
            with open(path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

if __name__ == "__main__":
    unittest.main()
