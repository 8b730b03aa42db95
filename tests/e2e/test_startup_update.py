"""The update at start: the 0.2.12 test build, signed with the dev key and offered by the dev hub,
is tried beside the running program's file and starts as 0.2.12; once the new one has shown the
hub it takes the file's place and the old program ends."""

import filecmp
import os
import shutil
import time
import unittest

from kelvo_e2e.case import PROGRAM, HUB_PORT, artifact_path
from kelvo_e2e.processes import Child, wait_until
from kelvo_e2e.releases import sign
from kelvo_e2e.window import capture

from test_startup import StartupCase

NEXT_PROGRAM = os.path.join(os.path.dirname(PROGRAM), "kelvo-hub-0.2.12") if PROGRAM else ""
RELEASE_PATH = "/programm/kelvo-hub-0.2.12"
PIECES = 40
HEADERS_DELAY_MS = 2000  # the label alone stays this long before the first byte


class UpdateCase(StartupCase):
    def offer_release(self, signature=None, content_length=True, source=None, paced=True,
                      offers=1, rules=()):
        """Offers source (the 0.2.12 test build by default), signed, as version 0.2.12; paced,
        its answer is held back and its body sent slowly, so the texts can be seen."""
        source = source or NEXT_PROGRAM
        if not os.path.exists(source):
            self.fail(f"the release to offer is missing: {source!r}")
        release = os.path.join(self.root, "kelvo-hub-0.2.12")
        shutil.copy2(source, release)
        size = os.path.getsize(release)
        manifest = {"version": "0.2.12", "notes": "Testausgabe", "platforms": {"linux-x86_64": {
            "url": f"https://localhost:{HUB_PORT}{RELEASE_PATH}",
            "signature": signature or sign(release)}}}
        offer = {"path": "/programm/latest.json", "body_json": manifest}
        # Offered once by default: the restarted program is the newest and gets the 204 after.
        if offers is not None:
            offer["times"] = offers
        answer = {"path": RELEASE_PATH, "body_file": release, "type": "application/octet-stream",
                  "content_length": content_length}
        if paced:
            answer.update(chunk_bytes=size // PIECES + 1, chunk_delay_ms=200,
                          delay_ms=HEADERS_DELAY_MS)
        self.hub.set_scenario({"rules": [offer, answer, *rules]})
        return release

    def program_folder_entries(self):
        return sorted(os.listdir(self.program.folder))

    def second_start(self):
        """A later start of the program's file; it hands over to the running program."""
        env = self.desktop.env(LIBGL_ALWAYS_SOFTWARE="1", WEBKIT_DISABLE_DMABUF_RENDERER="1")
        child = Child("second", [self.program.binary], env=env,
                      log_path=os.path.join(self.root, "second.log"))
        self.addCleanup(child.stop)
        wait_until(lambda: not child.running(), 10, what="the second start to end")
        return child.process.returncode


class ValidUpdate(UpdateCase):
    def update_to_0_2_12(self, content_length):
        release = self.offer_release(content_length=content_length)
        self.start_program()
        pid = self.program.pid
        requested = self.hub.wait_for_request(RELEASE_PATH, 40)["ms"] / 1000
        # "Update auf Version 0.2.12 wird geladen …" alone while the answer is held back.
        time.sleep(max(0.0, requested + HEADERS_DELAY_MS / 2000 - time.time()))
        label = capture(self.window, os.path.join(self.root, "label.png"))
        # Then frames of the first 5 of the 8 seconds the body takes, before the installation
        # text; they are measured afterwards, so slow measuring cannot miss the download.
        time.sleep(max(0.0, requested + HEADERS_DELAY_MS / 1000 + 0.5 - time.time()))
        frames, deadline = [], time.monotonic() + 5
        while time.monotonic() < deadline:
            frames.append(capture(self.window, os.path.join(self.root, f"f{len(frames)}.png")))
            time.sleep(0.3)
        name = "with" if content_length else "without"
        os.makedirs(os.path.dirname(artifact_path("x")), exist_ok=True)
        shutil.copy(frames[len(frames) // 2],
                    artifact_path(f"startup-update-download-{name}-length.png"))
        label_width = self.status_line_width(label)
        self.assertIsNotNone(label_width)
        widths = [self.status_line_width(frame) for frame in frames]
        if content_length:
            # " … 5 %" and later percentages make the line wider than the label alone.
            self.assertTrue(any(w and w > label_width + 15 for w in widths), (label_width, widths))
        else:
            self.assertEqual({label_width}, set(widths))

        def probe_from_0_2_12():
            return [r for r in self.hub.requests("/api/version")
                    if r["headers"].get("user-agent", "").endswith("KelvoHub/0.2.12")]

        wait_until(probe_from_0_2_12, 60, what="a probe from the restarted 0.2.12")
        self.wait_for_hub_with_title_bar()
        # Started beside the old program, which ends once the new one has shown the hub, after
        # moving it into the file's place.
        wait_until(lambda: not self.program.child.running(), 10, what="the old program to end")
        self.assertNotEqual(pid, self.program.pid)
        self.assertEqual(0, self.program.child.process.returncode)
        self.assertTrue(filecmp.cmp(release, self.program.binary, shallow=False))
        self.assertEqual(["kelvo-hub"], self.program_folder_entries())
        self.assertTrue(os.access(self.program.binary, os.X_OK))
        # The new program holds the single-instance guard.
        new_pid = self.program.pid
        self.assertEqual(0, self.second_start())
        self.assertEqual([new_pid], self.program.pids())
        manifests = self.hub.requests("/programm/latest.json")
        # The old program's only: the new one does not look for a release while on trial.
        self.assertEqual(1, len(manifests))
        agents = {r["headers"].get("user-agent") for r in self.hub.requests("/api/version")}
        self.assertEqual(1, len(agents), agents)
        self.assertEqual([], self.log_lines())

    def test_update_with_content_length(self):
        self.update_to_0_2_12(content_length=True)

    def test_update_without_content_length(self):
        self.update_to_0_2_12(content_length=False)


class WrongSignature(UpdateCase):
    def test_wrong_signature_keeps_the_old_program(self):
        # A valid signature, but of other bytes.
        other = os.path.join(self.root, "anderes")
        with open(other, "wb") as f:
            f.write(b"nicht das Programm")
        self.offer_release(signature=sign(other))
        started = time.time()
        self.start_program()
        with open(self.program.binary, "rb") as f:
            before = f.read()
        self.wait_for_hub_with_title_bar(timeout=60)

        lines = self.log_lines()
        self.assertEqual(1, len(lines), lines)
        self.assert_stamped(lines[0], "Update 0.2.12: The signature verification failed", started)
        with open(self.program.binary, "rb") as f:
            self.assertEqual(before, f.read())
        self.assertEqual(["kelvo-hub"], self.program_folder_entries())
        self.assertEqual([], os.listdir(self.program.tmpdir))
        agents = {r["headers"].get("user-agent") for r in self.hub.requests("/api/version")}
        self.assertTrue(all(a.endswith("KelvoHub/0.2.11") for a in agents), agents)


if __name__ == "__main__":
    unittest.main()
