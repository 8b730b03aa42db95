"""A private desktop: Xvfb, openbox, a session bus, fresh home and XDG folders, and default
handlers for http, https, mailto and PDF files that only record what they were asked to open."""

import os
import stat
import subprocess
import textwrap

from .processes import Child, wait_until

SCREEN_WIDTH = 1920
SCREEN_HEIGHT = 1080
RECORDED_SCHEMES = ("http", "https", "mailto")
# Files the desktop would open: PDFs in its viewer, Java archives by running them.
RECORDED_TYPES = ("application/pdf", "application/x-java-archive")


class Desktop:
    def __init__(self, root):
        self.root = root
        self.children = []
        self.home = os.path.join(root, "home")
        self.xdg = {
            "XDG_CONFIG_HOME": os.path.join(root, "config"),
            "XDG_DATA_HOME": os.path.join(root, "data"),
            "XDG_CACHE_HOME": os.path.join(root, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(root, "runtime"),
        }
        self.opened_file = os.path.join(root, "opened.txt")
        self.display = None
        self.bus_address = None

    # -- start and stop -------------------------------------------------------------------

    def start(self):
        os.makedirs(self.home)
        for path in self.xdg.values():
            os.makedirs(path)
        os.chmod(self.xdg["XDG_RUNTIME_DIR"], 0o700)
        self._register_recorder()
        self._start_xvfb()
        self._start_bus()
        self._start_window_manager()

    def stop(self):
        for child in reversed(self.children):
            child.stop()
        self.children.clear()

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        try:
            xvfb = Child(
                "Xvfb",
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                 f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24", "-nolisten", "tcp", "-noreset"],
                log_path=os.path.join(self.root, "xvfb.log"),
                pass_fds=(write_end,),
            )
            self.children.append(xvfb)
            os.close(write_end)
            write_end = -1
            number = b""
            while not number.endswith(b"\n"):
                piece = os.read(read_end, 16)
                if not piece:
                    raise RuntimeError("Xvfb ended before it named its display")
                number += piece
        finally:
            os.close(read_end)
            if write_end >= 0:
                os.close(write_end)
        self.display = ":" + number.decode().strip()

    def _start_bus(self):
        bus = Child(
            "dbus-daemon",
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            env=self.env(), log_path=os.path.join(self.root, "dbus.log"),
            stdout=subprocess.PIPE,
        )
        self.children.append(bus)
        line = bus.process.stdout.readline().decode().strip()
        if not line:
            raise RuntimeError("the session bus did not print its address")
        self.bus_address = line

    def _start_window_manager(self):
        self.children.append(Child("openbox", ["openbox", "--sm-disable"], env=self.env(),
                                   log_path=os.path.join(self.root, "openbox.log")))
        wait_until(self._window_manager_ready, 10, what="openbox to manage the screen")

    def _window_manager_ready(self):
        result = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env(),
                                capture_output=True, text=True)
        return result.returncode == 0 and "window id" in result.stdout

    # -- the recorded default handlers -----------------------------------------------------

    def _register_recorder(self):
        recorder = os.path.join(self.root, "record-open.sh")
        with open(recorder, "w") as f:
            f.write(textwrap.dedent(f"""\
                #!/bin/sh
                printf '%s\\n' "$1" >> '{self.opened_file}'
                """))
        os.chmod(recorder, os.stat(recorder).st_mode | stat.S_IXUSR)

        applications = os.path.join(self.xdg["XDG_DATA_HOME"], "applications")
        os.makedirs(applications)
        mime_types = "".join([f"x-scheme-handler/{s};" for s in RECORDED_SCHEMES]
                             + [f"{t};" for t in RECORDED_TYPES])
        with open(os.path.join(applications, "kelvo-recorder.desktop"), "w") as f:
            f.write(textwrap.dedent(f"""\
                [Desktop Entry]
                Type=Application
                Name=Kelvo Test Recorder
                Exec={recorder} %u
                MimeType={mime_types}
                NoDisplay=true
                """))
        with open(os.path.join(self.xdg["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for scheme in RECORDED_SCHEMES:
                f.write(f"x-scheme-handler/{scheme}=kelvo-recorder.desktop\n")
            for media_type in RECORDED_TYPES:
                f.write(f"{media_type}=kelvo-recorder.desktop\n")

    def opened_uris(self):
        try:
            with open(self.opened_file) as f:
                return [line.rstrip("\n") for line in f if line.strip()]
        except FileNotFoundError:
            return []

    # -- for the programs that run on this desktop ---------------------------------------

    def env(self, **extra):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
        }
        env.update(self.xdg)
        if self.display:
            env["DISPLAY"] = self.display
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        env.update(extra)
        return env

    def run(self, argv, timeout=30, **kwargs):
        return subprocess.run(argv, env=self.env(), capture_output=True, text=True,
                              timeout=timeout, **kwargs)

    def screenshot(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        return self.run(["import", "-window", "root", path], timeout=30).returncode == 0
