"""The Debian package: its files checked by Debian's own tools, and, as root, installed into /usr
with apt-get: the installed program on the desktop, its window grouped under the desktop entry,
its removal, and the update through the system's package installer."""

import fcntl
import glob
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from kelvo_e2e.case import PROGRAM, HUB_PORT, artifact_path
from kelvo_e2e.processes import wait_until
from kelvo_e2e.program import Program
from kelvo_e2e.window import colour_distance, column, runs_unlike
from kelvo_e2e.x11 import close_window

from test_startup import BACKGROUND, CopiedProgram, StartupCase
from test_startup_update import sign

DEV_PACKAGES = os.environ.get("KELVO_DEV_PACKAGES", "")
APP_ID = "de.kelvo.hub"
PACKAGE = "kelvo-hub"
INSTALLED_PROGRAM = "/usr/bin/kelvo-hub"
DESKTOP_ENTRY = f"/usr/share/applications/{APP_ID}.desktop"
DPKG_LOG = "/var/log/dpkg.log"
MACHINE_LOCK = os.path.join("/run/lock" if os.path.isdir("/run/lock") else tempfile.gettempdir(),
                            "kelvo-hub-package-tests.lock")
# Waits for another package tool (an automatic upgrade, say) instead of failing at once.
APT_GET = ["apt-get", "-o", "DPkg::Lock::Timeout=120"]

# Lintian's warnings that the package keeps, tag: reason. None today; lintian's remaining
# remarks are informational (hardening flags of the build, German words it takes for typos).
ACCEPTED_LINTIAN_WARNINGS = {}


def package_file(version):
    found = glob.glob(os.path.join(DEV_PACKAGES, f"{PACKAGE}_{version}_*.deb"))
    if len(found) != 1:
        raise AssertionError(f"no single dev package {version} in {DEV_PACKAGES!r}: {found}")
    return found[0]


def machine_lock(test, timeout=900):
    """Holds a lock that other runs of these tests on this machine (another build folder) wait
    for: the machine has one /usr."""
    lock = open(MACHINE_LOCK, "a")
    test.addCleanup(lock.close)
    wait_until(lambda: _try_lock(lock), timeout, interval=1,
               what="another run's package tests to finish")


def _try_lock(lock):
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        return False


def run(argv, check=True, **kwargs):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive", LC_ALL="C.UTF-8")
    result = subprocess.run(argv, capture_output=True, text=True, env=env, **kwargs)
    if check and result.returncode != 0:
        raise AssertionError(f"{argv} ended with {result.returncode}:\n{result.stdout}"
                             f"\n{result.stderr}")
    return result


def installed_version():
    result = run(["dpkg-query", "-W", "-f", "${db:Status-Status} ${Version}", PACKAGE],
                 check=False)
    status, _, version = result.stdout.partition(" ")
    return version if result.returncode == 0 and status == "installed" else None


def desktop_entry(path):
    """The [Desktop Entry] group of a desktop file as a dict."""
    entry, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                entry[key] = value
    return entry


class PackageContents(unittest.TestCase):
    """The package as Debian's tools see it; nothing is installed."""

    @classmethod
    def setUpClass(cls):
        cls.package = package_file("0.2.11")
        cls.folder = tempfile.mkdtemp(prefix="kelvo-deb-")
        run(["dpkg-deb", "-x", cls.package, cls.folder])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def field(self, name):
        return run(["dpkg-deb", "-f", self.package, name]).stdout.strip()

    def test_control_data_and_files(self):
        self.assertEqual(PACKAGE, self.field("Package"))
        self.assertEqual("0.2.11", self.field("Version"))
        self.assertEqual("Kelvo Hub: eigenes Fenster, zeigt den Hub vom Server an",
                         self.field("Description").splitlines()[0])
        # Computed by dpkg-shlibdeps from what the program links.
        depends = self.field("Depends")
        for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libcurl4", "libsodium23", "libc6"):
            self.assertRegex(depends, rf"(^|, ){re.escape(library)}( \(|,|$)")
        files = run(["dpkg-deb", "-c", self.package]).stdout
        names = {line.split()[-1].lstrip(".") for line in files.splitlines()
                 if not line.startswith("d")}
        self.assertEqual({
            INSTALLED_PROGRAM, DESKTOP_ENTRY,
            f"/usr/share/icons/hicolor/32x32/apps/{APP_ID}.png",
            f"/usr/share/icons/hicolor/128x128/apps/{APP_ID}.png",
            f"/usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
            f"/usr/share/metainfo/{APP_ID}.metainfo.xml",
            "/usr/share/man/man1/kelvo-hub.1.gz",
            "/usr/share/doc/kelvo-hub/copyright", "/usr/share/doc/kelvo-hub/changelog.gz",
        }, names)
        self.assertRegex(files, r"-rwxr-xr-x root/root .* \./usr/bin/kelvo-hub\n")

    def test_lintian_finds_no_error_and_only_the_accepted_warnings(self):
        result = run(["lintian", "--no-cfg", "--display-level", ">=warning", self.package],
                     check=False)
        tags = re.findall(r"^([EW]): kelvo-hub[^:]*: (\S+)", result.stdout, re.M)
        self.assertEqual([], [tag for level, tag in tags if level == "E"], result.stdout)
        unexpected = {tag for level, tag in tags if level == "W"} - set(ACCEPTED_LINTIAN_WARNINGS)
        self.assertEqual(set(), unexpected, result.stdout)
        self.assertIn(result.returncode, (0, 2), result.stdout + result.stderr)

    def test_desktop_entry_and_appstream_data_are_valid(self):
        entry_file = os.path.join(self.folder, DESKTOP_ENTRY.lstrip("/"))
        result = run(["desktop-file-validate", entry_file], check=False)
        self.assertEqual((0, ""), (result.returncode, result.stdout + result.stderr))
        entry = desktop_entry(entry_file)
        self.assertEqual({"Name": "Kelvo Hub", "Exec": "kelvo-hub", "Icon": APP_ID,
                          "StartupWMClass": APP_ID, "Type": "Application"},
                         {k: entry.get(k) for k in ("Name", "Exec", "Icon", "StartupWMClass",
                                                    "Type")})

        metainfo = os.path.join(self.folder, f"usr/share/metainfo/{APP_ID}.metainfo.xml")
        result = run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo],
                     check=False)
        self.assertNotRegex(result.stdout, r"(?m)^E: ", result.stdout)
        self.assertEqual(0, result.returncode, result.stdout + result.stderr)
        with open(metainfo, encoding="utf-8") as f:
            text = f.read()
        self.assertIn(f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>', text)
        self.assertRegex(text, r'<release version="0\.2\.11" date="\d{4}-\d\d-\d\d"/>')


class InstalledProgram(CopiedProgram):
    """The program as the package installed it, with a private temporary folder."""

    def __init__(self, desktop, root):
        self.folder = None
        self.tmpdir = os.path.join(root, "tmp")
        os.makedirs(self.tmpdir)
        Program.__init__(self, INSTALLED_PROGRAM, desktop, root)


class InstalledCase(StartupCase):
    """0.2.11 installed with apt-get before each test, purged after it, whatever happened."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("installs the package into /usr with apt-get, which needs root")
        machine_lock(self)
        leftover = installed_version()
        if leftover not in (None, "0.2.11", "0.2.12"):
            self.skipTest(f"{PACKAGE} {leftover} is installed here; these tests would replace it")
        super().setUp()
        self.addCleanup(self.purge)
        if leftover:
            self.purge()
        run(APT_GET + ["install", "--yes", "--no-install-recommends", package_file("0.2.11")])
        self.assertEqual("0.2.11", installed_version())
        self.dpkg_log_start = os.path.getsize(DPKG_LOG) if os.path.exists(DPKG_LOG) else 0

    def purge(self):
        run(APT_GET + ["purge", "--yes", PACKAGE], check=False)
        self.assertIsNone(installed_version())

    def make_program(self):
        return InstalledProgram(self.desktop, self.root)

    def package_operations_since_setup(self):
        with open(DPKG_LOG, encoding="utf-8", errors="replace") as f:
            f.seek(self.dpkg_log_start)
            return [line for line in f if PACKAGE in line]


class Installed(InstalledCase):
    # The first probe gets no answer (the program gives up after 5 s and tries again), so the
    # loading page stays long enough to be seen.
    scenario = {"rules": [{"path": "/api/version", "times": 1, "action": "stall"}]}

    def test_installed_program_shows_loading_page_then_hub_grouped_under_its_entry(self):
        window = self.start_program()
        _, _, width, height = window.geometry()
        mark = wait_until(lambda: [r for r in runs_unlike(column(window, width // 2 - 15, 40,
                                                                 height - 40), BACKGROUND, 40)
                                   if r[1] - r[0] >= 40], 20, what="the loading page's mark")
        self.assertTrue(mark)
        self.assertLessEqual(colour_distance(window.pixel(100, height - 100), BACKGROUND), 3)
        self.assertEqual([], self.hub.reports(seite="start"))
        self.wait_for_hub_with_title_bar()
        self.assertTrue(self.desktop.screenshot(artifact_path("installed-package-hub.png")))

        # A dock groups the window under the entry whose StartupWMClass or file name equals
        # the window's class, instance or class name.
        wm_class = self.desktop.run(["xprop", "-id", window.id, "WM_CLASS"]).stdout
        self.assertEqual([APP_ID, APP_ID], re.findall(r'"([^"]*)"', wm_class), wm_class)
        entry = desktop_entry(DESKTOP_ENTRY)
        self.assertEqual(APP_ID, entry["StartupWMClass"])
        self.assertEqual(APP_ID + ".desktop", os.path.basename(DESKTOP_ENTRY))
        self.assertEqual(INSTALLED_PROGRAM, shutil.which(entry["Exec"], path="/usr/bin"))
        agents = {r["headers"].get("user-agent") for r in self.hub.requests("/api/version")}
        self.assertEqual({a for a in agents if a.endswith("KelvoHub/0.2.11")}, agents)

        # Closed as a user would: the window state is written into the user's folders.
        close_window(self.desktop.display, window.id)
        wait_until(lambda: not self.program.running(), 10, what="the program to end")
        user_data = [os.path.join(self.desktop.xdg["XDG_CONFIG_HOME"], APP_ID,
                                  ".window-state.json"),
                     os.path.join(self.desktop.xdg["XDG_DATA_HOME"], APP_ID, "webview")]
        for path in user_data:
            self.assertTrue(os.path.exists(path), path)

        listed = run(["dpkg-query", "-L", PACKAGE]).stdout.split("\n")
        files = [p for p in listed if p and not os.path.isdir(p)]
        self.assertIn(INSTALLED_PROGRAM, files)
        run(APT_GET + ["remove", "--yes", PACKAGE])
        self.assertIsNone(installed_version())
        self.assertEqual([], [p for p in files if os.path.lexists(p)])
        self.assertFalse(os.path.exists("/usr/share/doc/kelvo-hub"))
        for path in user_data:
            self.assertTrue(os.path.exists(path), path)


class PackageUpdate(InstalledCase):
    def offer(self, package, signature=None, served=None):
        """The manifest offers the package under the deb key and, as a decoy the deb build must
        pass over, the portable program under the plain key."""
        release_path = "/programm/kelvo-hub_0.2.12_amd64.deb"
        decoy_path = "/programm/kelvo-hub-0.2.12"
        decoy = os.path.join(self.root, "kelvo-hub-0.2.12")
        shutil.copy2(os.path.join(os.path.dirname(PROGRAM), "kelvo-hub-0.2.12"), decoy)
        manifest = {"version": "0.2.12", "platforms": {
            "linux-x86_64-deb": {"url": f"https://localhost:{HUB_PORT}{release_path}",
                                 "signature": signature or sign(package)},
            "linux-x86_64": {"url": f"https://localhost:{HUB_PORT}{decoy_path}",
                             "signature": sign(decoy)}}}
        self.hub.set_scenario({"rules": [
            {"path": "/programm/latest.json", "times": 1, "body_json": manifest},
            {"path": release_path, "body_file": served or package,
             "type": "application/vnd.debian.binary-package"},
            {"path": decoy_path, "body_file": decoy, "type": "application/octet-stream"}]})
        self.release_path, self.decoy_path = release_path, decoy_path

    def copy_of_package(self):
        package = os.path.join(self.root, "kelvo-hub_0.2.12_amd64.deb")
        shutil.copy2(package_file("0.2.12"), package)
        return package

    def assert_stays_0_2_11(self, log_line_start, started):
        self.wait_for_hub_with_title_bar(timeout=90)
        lines = self.log_lines()
        self.assertEqual(1, len(lines), lines)
        stamp, _, message = lines[0].partition(" ")
        self.assertTrue(message.startswith(log_line_start), lines)
        self.assertTrue(started - 1 <= int(stamp) <= time.time() + 1, lines)
        self.assertEqual("0.2.11", installed_version())
        agents = {r["headers"].get("user-agent") for r in self.hub.requests("/api/version")}
        self.assertTrue(agents and all(a.endswith("KelvoHub/0.2.11") for a in agents), agents)
        self.assertEqual([], os.listdir(self.program.tmpdir))
        self.assertEqual([], self.hub.requests(self.decoy_path))

    def test_update_installs_the_package_and_restarts_as_0_2_12(self):
        self.offer(self.copy_of_package())
        self.start_program()
        pid = self.program.pid

        def probe_from_0_2_12():
            return [r for r in self.hub.requests("/api/version")
                    if r["headers"].get("user-agent", "").endswith("KelvoHub/0.2.12")]

        wait_until(probe_from_0_2_12, 120, what="a probe from the restarted 0.2.12")
        self.wait_for_hub_with_title_bar()
        self.assertEqual("0.2.12", installed_version())
        # Started anew in the same process, from the installed file.
        self.assertEqual(pid, self.program.pid)
        self.assertEqual(1, len(self.hub.requests(self.release_path)))
        self.assertEqual([], self.hub.requests(self.decoy_path))
        self.assertEqual(2, len(self.hub.requests("/programm/latest.json")))
        self.assertEqual([], self.log_lines())
        self.assertEqual([], os.listdir(self.program.tmpdir))
        self.assertTrue(any(" upgrade kelvo-hub:" in line and "0.2.11 0.2.12" in line
                            for line in self.package_operations_since_setup()))

    def test_tampered_package_never_reaches_the_installer(self):
        package = self.copy_of_package()
        tampered = os.path.join(self.root, "tampered.deb")
        with open(package, "rb") as f:
            data = bytearray(f.read())
        data[len(data) // 2] ^= 0x01
        with open(tampered, "wb") as f:
            f.write(data)
        self.offer(package, served=tampered)
        started = time.time()
        self.start_program()
        self.assert_stays_0_2_11("Update 0.2.12: The signature verification failed", started)
        self.assertEqual(1, len(self.hub.requests(self.release_path)))
        self.assertEqual([], self.package_operations_since_setup())

    def test_installation_refused_by_the_installer_carries_on_with_the_old_version(self):
        # A signed package that apt-get cannot install: it depends on a package that no
        # repository has.
        unpacked = os.path.join(self.root, "unpacked")
        run(["dpkg-deb", "-R", package_file("0.2.12"), unpacked])
        control = os.path.join(unpacked, "DEBIAN", "control")
        with open(control, encoding="utf-8") as f:
            text = f.read()
        with open(control, "w", encoding="utf-8") as f:
            f.write(re.sub(r"^Depends: ", "Depends: kelvo-test-missing-dependency, ", text,
                           flags=re.M))
        package = os.path.join(self.root, "kelvo-hub_0.2.12_amd64.deb")
        run(["dpkg-deb", "--root-owner-group", "-b", unpacked, package])
        self.offer(package)
        started = time.time()
        self.start_program()
        self.assert_stays_0_2_11(
            "Update 0.2.12: the package installer failed with exit status 100: ", started)


if __name__ == "__main__":
    unittest.main()
