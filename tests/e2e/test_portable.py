"""The portable program: its archive and install script, which put it into the user's menu, and
the program in a folder it cannot write, which skips an update it could not install."""

import filecmp
import glob
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from kelvo_e2e.case import HUB_PORT, PROGRAM
from kelvo_e2e.processes import wait_until

from test_startup import CopiedProgram, StartupCase
from kelvo_e2e.releases import sign

PACKAGES = os.environ.get("KELVO_PACKAGES", "")
APP_ID = "de.kelvo.hub"
ICONS = [f"32x32/apps/{APP_ID}.png", f"128x128/apps/{APP_ID}.png",
         f"scalable/apps/{APP_ID}.svg"]


class PortableArchive(unittest.TestCase):
    def setUp(self):
        found = glob.glob(os.path.join(PACKAGES, "kelvo-hub-*-linux-*.tar.gz"))
        if len(found) != 1:
            self.fail(f"no single portable archive in {PACKAGES!r}: {found}")
        self.root = tempfile.mkdtemp(prefix="kelvo-portable-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        subprocess.run(["tar", "-xzf", found[0], "-C", self.root], check=True)
        (top,) = os.listdir(self.root)
        self.unpacked = os.path.join(self.root, top)
        # A home whose path needs quoting and escaping in a desktop entry. (Not a "%": the
        # entry writes it "%%" as it should, but GLib looks for the program before it reads
        # that, and finds none.)
        self.home = os.path.join(self.root, "Home of $USER \"Ann\" `x` \\a")
        os.makedirs(self.home)

    def run_script(self, *arguments):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
               "LANG": "C.UTF-8"}
        return subprocess.run([os.path.join(self.unpacked, "install.sh"), *arguments], env=env,
                              capture_output=True, text=True, timeout=60, cwd="/")

    def test_install_script_puts_program_entry_and_icons_into_the_users_menu(self):
        self.assertTrue(os.access(os.path.join(self.unpacked, "install.sh"), os.X_OK))
        result = self.run_script()
        self.assertEqual(0, result.returncode, result.stdout + result.stderr)

        program = os.path.join(self.home, ".local", "bin", "kelvo-hub")
        self.assertTrue(filecmp.cmp(os.path.join(self.unpacked, "bin", "kelvo-hub"), program,
                                    shallow=False))
        self.assertTrue(os.access(program, os.X_OK))
        share = os.path.join(self.home, ".local", "share")
        for icon in ICONS:
            self.assertTrue(os.path.isfile(os.path.join(share, "icons", "hicolor", icon)), icon)
        entry = os.path.join(share, "applications", f"{APP_ID}.desktop")
        check = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((0, ""), (check.returncode, check.stdout + check.stderr))

        # GLib reads the entry's command as a menu would: it must start the installed file.
        launched = os.path.join(self.root, "launched")
        with open(program, "wb") as f:
            f.write(f"#!/bin/sh\nprintf '%s' \"$0\" > '{launched}'\n".encode())
        subprocess.run(["gio", "launch", entry], env={"PATH": "/usr/bin:/bin",
                                                      "HOME": self.home},
                       capture_output=True, timeout=30)
        wait_until(lambda: os.path.exists(launched), 10, what="the entry's command to run")
        with open(launched, encoding="utf-8") as f:
            self.assertEqual(program, f.read())

        result = self.run_script("--remove")
        self.assertEqual(0, result.returncode, result.stdout + result.stderr)
        self.assertFalse(os.path.exists(program))
        self.assertFalse(os.path.exists(entry))
        for icon in ICONS:
            self.assertFalse(os.path.exists(os.path.join(share, "icons", "hicolor", icon)))


class ReadOnlyProgram(CopiedProgram):
    """The program in a folder it cannot write: mounted read-only in a mount namespace of its
    own when run as root (root may write anywhere else), the folder's write bits taken away
    otherwise."""

    def argv(self):
        if os.geteuid() != 0:
            os.chmod(self.folder, 0o555)
            return [self.binary]
        return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount --bind -o ro "$1" "$1" && exec "$2"', "sh", self.folder, self.binary]


class UnwritableFolder(StartupCase):
    def make_program(self):
        program = ReadOnlyProgram(PROGRAM, self.desktop, self.root)
        self.addCleanup(os.chmod, program.folder, 0o755)
        return program

    def test_update_is_not_downloaded_one_line_says_why_and_the_hub_follows(self):
        release = os.path.join(self.root, "kelvo-hub-0.2.12")
        shutil.copy2(os.path.join(os.path.dirname(PROGRAM), "kelvo-hub-0.2.12"), release)
        manifest = {"version": "0.2.12", "platforms": {"linux-x86_64": {
            "url": f"https://localhost:{HUB_PORT}/programm/kelvo-hub-0.2.12",
            "signature": sign(release)}}}
        self.hub.set_scenario({"rules": [
            {"path": "/programm/latest.json", "body_json": manifest},
            {"path": "/programm/kelvo-hub-0.2.12", "body_file": release}]})
        started = time.time()
        self.start_program()
        self.wait_for_hub_with_title_bar()

        lines = self.log_lines()
        self.assertEqual(1, len(lines), lines)
        reason = "Read-only file system" if os.geteuid() == 0 else "Permission denied"
        self.assert_stamped(lines[0], "Update 0.2.12: not downloaded, the program cannot replace "
                            f"its own file {self.program.binary}: {reason}", started)
        self.assertEqual([], self.hub.requests("/programm/kelvo-hub-0.2.12"))
        self.assertEqual(1, len(self.hub.requests("/programm/latest.json")))
        self.assertEqual(["kelvo-hub"], sorted(os.listdir(self.program.folder)))
        self.assertEqual([], os.listdir(self.program.tmpdir))


if __name__ == "__main__":
    unittest.main()
