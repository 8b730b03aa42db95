"""The Debian package: its files checked by Debian's own tools, and, as root, installed into /usr
with apt-get: the installed program on the desktop, its window grouped under the desktop entry,
its removal, and the update through the system's package installer: run as root, and run as a
user without root rights through pkexec, the route real users take.

pkexec is a stand-in here (the real one needs polkitd on a system bus and an authentication
agent in the user's session): a program under /usr/bin/pkexec, seen only by the program under
test (a mount namespace of its own), asks this test, as root, over a socket; the test records who
asked for what, answers as a polkit agent would (authorised, or dismissed: 126) and runs the
command as root with pkexec's environment. Untested therefore: pkexec's own checks and
environment handling, polkit's policy for org.freedesktop.policykit.exec and the agent's dialog."""

import fcntl
import glob
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest

from kelvo_e2e.case import PROGRAM, HUB_PORT, artifact_path
from kelvo_e2e.processes import wait_until
from kelvo_e2e.program import Program
from kelvo_e2e.window import Window, colour_distance, column, runs_unlike
from kelvo_e2e.x11 import close_window

from test_startup import BACKGROUND, CopiedProgram, StartupCase
from kelvo_e2e.releases import sign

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


USER_ID = 65534  # nobody: a user without root rights
PKEXEC_ENVIRONMENT = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": "/root", "USER": "root",
                      "LOGNAME": "root", "SHELL": "/bin/sh", "LC_ALL": "C.UTF-8"}


class PolkitAgentStandIn:
    """The root side of the pkexec stand-in: one request per connection, a JSON line with the
    command; the answer a JSON line with its exit status and output."""

    PKEXEC = """#!/usr/bin/python3
import json, socket, sys
agent = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
agent.connect({path!r})
agent.sendall(json.dumps({{"argv": sys.argv[1:]}}).encode() + b"\\n")
reply = json.loads(agent.makefile("rb").readline())
sys.stdout.write(reply["output"])
sys.exit(reply["status"])
"""

    def __init__(self, folder):
        self.socket_path = os.path.join(folder, "agent.socket")
        self.requests = []  # (user id, command)
        self.dismiss = False
        self.while_prompt_open = None  # called with the command before it runs
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(self.socket_path)
        os.chmod(self.socket_path, 0o777)
        self.server.listen()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def pkexec_text(self):
        return self.PKEXEC.format(path=self.socket_path)

    def stop(self):
        self.server.close()

    def _serve(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            with connection:
                self._answer(connection)

    def _answer(self, connection):
        _, uid, _ = struct.unpack("3i", connection.getsockopt(
            socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i")))
        argv = json.loads(connection.makefile("rb").readline())["argv"]
        self.requests.append((uid, argv))
        if self.dismiss:
            reply = {"status": 126, "output": "Error executing command as another user: "
                     "Request dismissed\n"}
        elif not argv or not os.path.isabs(argv[0]):
            reply = {"status": 127, "output": "pkexec: the program is not absolute\n"}
        else:
            if self.while_prompt_open:
                self.while_prompt_open(argv)
            result = subprocess.run(argv, env=dict(PKEXEC_ENVIRONMENT, PKEXEC_UID=str(uid)),
                                    cwd="/root", stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    timeout=600)
            status = result.returncode if result.returncode >= 0 else 128 - result.returncode
            reply = {"status": status, "output": result.stdout.decode(errors="replace")}
        connection.sendall(json.dumps(reply).encode() + b"\n")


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


class InstalledProgramAsUser(InstalledProgram):
    """The installed program run by a user without root rights, in a mount namespace of its own
    where /usr/bin also holds the pkexec stand-in: /usr/bin there is a folder of links to the real
    one (mounted beside), so what apt-get changes is seen at once."""

    def __init__(self, desktop, root, pkexec_text):
        super().__init__(desktop, root)
        self.bin_folder = os.path.join(root, "bin")
        self.real_bin = os.path.join(root, "real-bin")
        os.makedirs(self.bin_folder)
        os.makedirs(self.real_bin)
        for name in os.listdir("/usr/bin"):
            os.symlink(os.path.join(self.real_bin, name), os.path.join(self.bin_folder, name))
        with open(os.path.join(self.bin_folder, "pkexec"), "w") as f:
            f.write(pkexec_text)
        os.chmod(os.path.join(self.bin_folder, "pkexec"), 0o755)
        # The user's own folders; the test's folder only to pass through.
        os.chmod(root, 0o711)
        for path in [desktop.home, self.tmpdir, *desktop.xdg.values()]:
            for folder, _, files in os.walk(path):
                os.chown(folder, USER_ID, USER_ID)
                for name in files:
                    os.chown(os.path.join(folder, name), USER_ID, USER_ID)

    def argv(self):
        script = ('mount --bind /usr/bin "$1" && mount --bind "$2" /usr/bin && '
                  f'exec setpriv --reuid={USER_ID} --regid={USER_ID} --clear-groups -- "$3"')
        return ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                self.real_bin, self.bin_folder, INSTALLED_PROGRAM]


class PackageUpdateCase(InstalledCase):
    def offer(self, package, signature=None, served=None, offers=1):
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
        offer = {"path": "/programm/latest.json", "body_json": manifest}
        if offers is not None:
            offer["times"] = offers
        self.hub.set_scenario({"rules": [
            offer,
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

    def probes_from(self, version):
        return [r for r in self.hub.requests("/api/version")
                if r["headers"].get("user-agent", "").endswith(f"KelvoHub/{version}")]

    def repacked(self, source_version, **fields):
        """The dev package of source_version with control fields changed, built anew."""
        unpacked = os.path.join(self.root, "unpacked")
        shutil.rmtree(unpacked, ignore_errors=True)
        run(["dpkg-deb", "-R", package_file(source_version), unpacked])
        control = os.path.join(unpacked, "DEBIAN", "control")
        with open(control, encoding="utf-8") as f:
            text = f.read()
        for name, value in fields.items():
            text = re.sub(rf"^{name}: .*$", f"{name}: {value}", text, flags=re.M)
        with open(control, "w", encoding="utf-8") as f:
            f.write(text)
        package = os.path.join(self.root, f"repacked-{len(os.listdir(self.root))}.deb")
        run(["dpkg-deb", "--root-owner-group", "-b", unpacked, package])
        return package


class PackageUpdate(PackageUpdateCase):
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

    def test_signed_package_of_another_version_is_refused_before_the_installer_once(self):
        # The 0.2.11 package, signed and announced as 0.2.12, offered at every check.
        self.offer(package_file("0.2.11"), offers=None)
        started = time.time()
        self.start_program()
        self.assert_stays_0_2_11("Update 0.2.12: the package is kelvo-hub 0.2.11, not kelvo-hub "
                                 "0.2.12 as the release says", started)
        self.assertEqual([], self.package_operations_since_setup())
        # Not downloaded again: neither now nor at the next start.
        self.program.stop()
        self.program.start()
        self.window = Window.find(self.desktop, self.program.pid)
        self.wait_for_hub_with_title_bar(timeout=60)
        self.assertEqual(1, len(self.hub.requests(self.release_path)))
        self.assertEqual(1, len(self.log_lines()))

    def test_package_that_installs_the_old_program_again_is_reported_once_without_a_loop(self):
        # Announced, signed and labelled 0.2.12, but it holds the 0.2.11 program; offered at
        # every check. The restarted program notices and never takes it again.
        self.offer(self.repacked("0.2.11", Version="0.2.12"), offers=None)
        started = time.time()
        self.start_program()
        pid = self.program.pid
        wait_until(lambda: len(self.log_lines()) == 1, 120, what="the update's log line")
        self.wait_for_hub_with_title_bar(timeout=60)
        lines = self.log_lines()
        self.assert_stamped(lines[0], "Update 0.2.12: the installed program reports version "
                            "0.2.11", started)
        self.assertEqual(pid, self.program.pid)
        self.assertEqual("0.2.12", installed_version())
        time.sleep(5)  # a loop would download it again by now
        self.assertEqual(1, len(self.hub.requests(self.release_path)))
        self.assertEqual(1, len(self.log_lines()))
        self.assertEqual([], self.probes_from("0.2.12"))


class PkexecUpdate(PackageUpdateCase):
    """The update as a user without root rights takes it: through pkexec."""

    def setUp(self):
        super().setUp()
        folder = tempfile.mkdtemp(prefix="kelvo-agent-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        os.chmod(folder, 0o711)
        self.agent = PolkitAgentStandIn(folder)
        self.addCleanup(self.agent.stop)

    def make_program(self):
        return InstalledProgramAsUser(self.desktop, self.root, self.agent.pkexec_text())

    def private_folders_left(self):
        return glob.glob("/tmp/kelvo-hub-0.2.12-updater-*")

    def test_update_through_pkexec_installs_the_verified_package_and_restarts_as_0_2_12(self):
        self.offer(self.copy_of_package())
        self.start_program()
        pid = self.program.pid
        wait_until(lambda: self.probes_from("0.2.12"), 120, what="a probe from the restarted 0.2.12")
        self.wait_for_hub_with_title_bar()
        self.assertEqual("0.2.12", installed_version())
        self.assertEqual(pid, self.program.pid)
        with open(f"/proc/{pid}/status") as f:
            self.assertRegex(f.read(), rf"\nUid:\t{USER_ID}\t{USER_ID}\t")
        # One authorisation, asked for by the user, for the installed program's privileged step
        # with the verified package's digest and the user's copy, by absolute paths.
        self.assertEqual(1, len(self.agent.requests))
        uid, argv = self.agent.requests[0]
        self.assertEqual(USER_ID, uid)
        self.assertEqual([INSTALLED_PROGRAM, "--install-verified-package"], argv[:2])
        self.assertRegex(argv[2], r"^[0-9a-f]{64}$")
        self.assertEqual([str(os.path.getsize(package_file("0.2.12"))), "kelvo-hub", "0.2.12"],
                         argv[3:6])
        self.assertTrue(argv[6].startswith(self.program.tmpdir + "/"), argv)
        self.assertEqual([], self.log_lines())
        self.assertEqual([], os.listdir(self.program.tmpdir))
        self.assertEqual([], self.private_folders_left())
        self.assertEqual(1, len(self.hub.requests(self.release_path)))

    def test_package_swapped_while_the_prompt_is_open_is_never_installed(self):
        # Another process of the same user puts another package, also 0.2.12, where the verified
        # one was written, while the administrator reads the prompt.
        other = self.repacked("0.2.12", Description="kelvo-hub swapped in")

        def swap(argv):
            shutil.copyfile(other, argv[-1])

        self.agent.while_prompt_open = swap
        self.offer(self.copy_of_package())
        started = time.time()
        self.start_program()
        self.assert_stays_0_2_11("Update 0.2.12: the package changed after its signature was "
                                 "checked", started)
        self.assertEqual(1, len(self.agent.requests))
        self.assertEqual([], self.package_operations_since_setup())
        self.assertEqual([], self.private_folders_left())

    def test_dismissed_authorisation_carries_on_with_the_old_version(self):
        self.agent.dismiss = True
        self.offer(self.copy_of_package())
        started = time.time()
        self.start_program()
        self.assert_stays_0_2_11("Update 0.2.12: the installation was not authorised: the "
                                 "request was dismissed", started)
        self.assertEqual(1, len(self.agent.requests))
        self.assertEqual([], self.package_operations_since_setup())


if __name__ == "__main__":
    unittest.main()
