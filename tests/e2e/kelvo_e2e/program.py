"""The real program on the private desktop."""

import os

from .processes import Child


class Program:
    def __init__(self, binary, desktop, root, accessible=False):
        """accessible: the program's widgets reach the desktop's accessibility bus, where
        kelvo_e2e.accessibility reads them."""
        self.binary = binary
        self.accessible = accessible
        self.desktop = desktop
        self.log_file = os.path.join(root, "program.log")
        self.child = None

    def start(self):
        # Xvfb has no GPU: let the web engine draw in software.
        env = self.desktop.env(LIBGL_ALWAYS_SOFTWARE="1", WEBKIT_DISABLE_DMABUF_RENDERER="1",
                               GTK_A11Y="none")
        if self.accessible:
            del env["GTK_A11Y"], env["NO_AT_BRIDGE"]
        self.child = Child("kelvo-hub", [self.binary], env=env, log_path=self.log_file)

    @property
    def pid(self):
        return self.child.pid

    def running(self):
        return self.child is not None and self.child.running()

    def stop(self):
        if self.child:
            self.child.stop()

    def log_text(self):
        try:
            with open(self.log_file, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""
