"""The update step has bounds: a manifest larger than 1 MiB and a release larger than the build's
ceiling (256 MiB in this build) are refused, announced sizes before a byte of the body is read,
and a download that receives nothing for 30 s ends. Each is a failure of the update step with its
own log line, and the start carries on to the hub."""

import json
import os
import time
import unittest

from kelvo_e2e.case import HUB_PORT

from test_startup_update import RELEASE_PATH, UpdateCase

MANIFEST_PATH = "/programm/latest.json"
MANIFEST_URL = f"https://localhost:{HUB_PORT}{MANIFEST_PATH}"
RELEASE_URL = f"https://localhost:{HUB_PORT}{RELEASE_PATH}"
MANIFEST_LIMIT = 1 << 20
RELEASE_LIMIT = 256 << 20
STALL_SECONDS = 30
# Answers that would take days: only a limit ends them.
TRICKLE = {"chunk_bytes": 1024, "chunk_delay_ms": 1000}


class Limits(UpdateCase):
    def start_and_expect(self, line, within):
        started = time.time()
        self.start_program()
        self.wait_for_hub_with_title_bar(timeout=within)
        lines = self.log_lines()
        self.assertEqual(1, len(lines), lines)
        self.assert_stamped(lines[0], line, started)
        agents = {r["headers"].get("user-agent", "") for r in self.hub.requests("/api/version")}
        self.assertTrue(agents and all(a.endswith("KelvoHub/0.2.11") for a in agents), agents)
        return time.time() - started

    def offer_release_body(self, answer):
        """A manifest naming a release whose answer is given; its signature does not matter,
        since no limit lets the body get as far as its check."""
        scenario_rules = [
            {"path": MANIFEST_PATH, "times": 1, "body_json": {
                "version": "0.2.12", "platforms": {"linux-x86_64": {
                    "url": RELEASE_URL, "signature": "nicht geprüft"}}}},
            dict(answer, path=RELEASE_PATH)]
        self.hub.set_scenario({"rules": scenario_rules})


class ManifestLimit(Limits):
    def test_announced_large_manifest_is_refused_before_its_body(self):
        self.hub.set_scenario({"rules": [
            {"path": MANIFEST_PATH, "body_zeros": 50 << 20, "type": "application/json", **TRICKLE}]})
        took = self.start_and_expect(
            f"Update-Suche: the response from {MANIFEST_URL} announces {50 << 20} bytes, more "
            f"than the limit of {MANIFEST_LIMIT} bytes", 40)
        self.assertLess(took, 30)

    def test_long_manifest_is_refused_where_it_crosses_the_limit(self):
        # Valid JSON all along, sent without a length: only its size is wrong.
        manifest = os.path.join(self.root, "latest.json")
        with open(manifest, "w") as f:
            json.dump({"version": "0.2.12", "notes": "x" * (50 << 20)}, f)
        self.hub.set_scenario({"rules": [
            {"path": MANIFEST_PATH, "body_file": manifest, "type": "application/json",
             "content_length": False, "chunk_bytes": 65536}]})
        self.start_and_expect(
            f"Update-Suche: the response from {MANIFEST_URL} is longer than the limit of "
            f"{MANIFEST_LIMIT} bytes", 40)


class ReleaseLimit(Limits):
    def test_announced_large_release_is_refused_before_its_body(self):
        self.offer_release_body({"body_zeros": 900 << 20, **TRICKLE})
        took = self.start_and_expect(
            f"Update 0.2.12: the response from {RELEASE_URL} announces {900 << 20} bytes, more "
            f"than the limit of {RELEASE_LIMIT} bytes", 40)
        self.assertLess(took, 30)

    def test_stalled_download_ends(self):
        # The first 64 KiB, then nothing for ten minutes.
        self.offer_release_body({"body_zeros": 1 << 20, "chunk_bytes": 65536,
                                 "chunk_delay_ms": 600000})
        self.start_and_expect(
            f"Update 0.2.12: reading the response from {RELEASE_URL} failed: less than one byte a "
            f"second arrived for {STALL_SECONDS} s", STALL_SECONDS + 40)
        asked = self.hub.wait_for_request(RELEASE_PATH, 1)["ms"] / 1000
        first_probe = min(r["ms"] for r in self.hub.requests("/api/version")) / 1000
        self.assertGreaterEqual(first_probe - asked, STALL_SECONDS - 1)
        self.assertLess(first_probe - asked, STALL_SECONDS + 10)


if __name__ == "__main__":
    unittest.main()
