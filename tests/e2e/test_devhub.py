"""The dev hub on its own, driven over real HTTPS the way the program and the pages use it."""

import hashlib
import html.parser
import http.client
import json
import os
import socket
import time
import unittest

from kelvo_e2e.case import EndToEndCase, HUB_PORT


class LinkCollector(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.links = {}
        self.iframes = []
        self.classes = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "a" and "id" in attrs:
            self.links[attrs["id"]] = attrs
        if tag == "iframe":
            self.iframes.append(attrs.get("src"))
        self.classes += (attrs.get("class") or "").split()


def parse(body):
    collector = LinkCollector()
    collector.feed(body.decode("utf-8"))
    return collector


class DefaultHub(EndToEndCase):
    needs_desktop = False

    def test_probe_and_manifest_defaults(self):
        status, headers, body = self.hub.fetch("/api/version")
        self.assertEqual(200, status)
        self.assertIn(b'"version"', body)
        self.assertIsInstance(json.loads(body)["version"], str)

        status, _, body = self.hub.fetch("/programm/latest.json")
        self.assertEqual((204, b""), (status, body))

    def test_start_page_offers_every_kind_of_link(self):
        status, headers, body = self.hub.fetch("/")
        self.assertEqual(200, status)
        self.assertTrue(headers["content-type"].startswith("text/html"))
        page = parse(body)
        second = f"https://localhost:{HUB_PORT + 1}"
        expected = {
            "a-extern": "https://example.org/",
            "a-http": f"http://localhost:{HUB_PORT}/hilfe",
            "a-port": f"{second}/ziel",
            "a-rahmen-oben": f"{second}/rahmen",
            "a-about": "about:blank",
            "a-file": "file:///etc/hostname",
        }
        for link_id, href in expected.items():
            self.assertEqual(href, page.links[link_id]["href"], link_id)
        self.assertTrue(page.links["a-mailto"]["href"].startswith("mailto:"))
        self.assertTrue(page.links["a-tel"]["href"].startswith("tel:"))
        self.assertEqual("_blank", page.links["a-neues-fenster"]["target"])
        self.assertTrue(page.links["a-neues-fenster"]["href"].startswith("https://"))
        for own in ("a-seite2", "a-eigene-leiste", "a-ohne-body", "a-iframe", "a-weiterleitung",
                    "a-haengt"):
            status, _, _ = self.hub.fetch(page.links[own]["href"])
            self.assertIn(status, (200, 302), own)
        self.assertNotIn("titelleiste", page.classes)

    def test_special_pages(self):
        _, headers, body = self.hub.fetch("/ohne-body")
        self.assertTrue(headers["content-type"].startswith("application/xhtml+xml"))
        self.assertNotIn(b"<body", body)

        _, _, body = self.hub.fetch("/eigene-leiste")
        self.assertIn("titelleiste", parse(body).classes)

        _, _, body = self.hub.fetch("/mit-iframe")
        self.assertEqual([f"https://localhost:{HUB_PORT + 1}/rahmen"], parse(body).iframes)
        status, _, _ = self.hub.fetch("/rahmen", port=HUB_PORT + 1)
        self.assertEqual(200, status)

        status, headers, _ = self.hub.fetch("/weiterleitung")
        self.assertEqual(302, status)
        self.assertEqual(f"https://localhost:{HUB_PORT + 1}/ziel", headers["location"])

    def test_stalled_resource_never_answers(self):
        started = time.monotonic()
        with self.assertRaises((socket.timeout, TimeoutError)):
            self.hub.fetch("/haengt/bild.png", timeout=1.5)
        self.assertGreaterEqual(time.monotonic() - started, 1.4)
        # The rest of the hub keeps answering meanwhile.
        self.assertEqual(200, self.hub.fetch("/haengt")[0])

    def test_records_every_request_and_report(self):
        before_ms = int(time.time() * 1000)
        self.hub.fetch("/seite2?tab=offen&x=1", headers={"X-Kelvo-Test": "eins"})
        self.hub.fetch("/rahmen", port=HUB_PORT + 1)
        report = {"seite": "test", "ereignis": "load", "text": "Grüße …"}
        status, _, _ = self.hub.fetch("/__devhub/report", "POST", json.dumps(report).encode(),
                                      {"User-Agent": "Bericht/1"})
        self.assertEqual(204, status)

        records = self.hub.records()
        request = self.hub.requests("/seite2")[0]
        self.assertEqual(("GET", "tab=offen&x=1", "eins", HUB_PORT),
                         (request["method"], request["query"],
                          request["headers"]["x-kelvo-test"], request["port"]))
        self.assertRegex(request["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
        self.assertGreaterEqual(request["ms"], before_ms - 5)
        self.assertEqual(1, len(self.hub.requests("/rahmen", port=HUB_PORT + 1)))
        # Reports are recorded as reports only, and the control endpoints not at all.
        self.assertEqual([], [r for r in records if r["kind"] == "request"
                              and r["path"].startswith("/__devhub/")])
        self.assertEqual([report], self.hub.reports())
        self.assertEqual("Bericht/1", [r for r in records if r["kind"] == "report"][0]
                         ["headers"]["user-agent"])

        status, _, body = self.hub.fetch("/__devhub/requests")
        self.assertEqual(200, status)
        self.assertEqual(len(self.hub.records()), len(json.loads(body)))

    def test_scenario_endpoint_rejects_bad_scenarios(self):
        for bad in ('{"rules": [{"status": 500}]}', '{"rules": [{"path": "/", "action": "x"}]}',
                    '{"regeln": []}', "kein json",
                    '{"rules": [{"path": "/", "body": "a", "body_file": "/b"}]}'):
            status, _, body = self.hub.fetch("/__devhub/scenario", "POST", bad)
            self.assertEqual(400, status, bad)
            self.assertTrue(body.strip(), bad)
        self.assertEqual(200, self.hub.fetch("/api/version")[0])


class ScenarioHub(EndToEndCase):
    needs_desktop = False
    scenario = {
        "hub_version": "9.9.9",
        "rules": [
            {"path": "/api/version", "times": 2, "status": 503, "body": "Wartung"},
            {"path": "/seite2", "delay_ms": 800},
            {"path": "/weg", "action": "drop"},
            {"path": "/haengt*", "action": "stall"},
            {"path": "/programm/latest.json", "body_json": {"version": "0.2.12"}},
            {"path": "/umzug", "location": "https://example.org/neu", "status": 301},
            {"path": "/nur-post", "method": "POST", "status": 418},
            {"path": "/rahmen", "port": HUB_PORT + 1, "status": 404, "body": "nein"},
        ],
    }

    def test_first_probes_fail_then_default_answer(self):
        statuses = [self.hub.fetch("/api/version")[0] for _ in range(3)]
        self.assertEqual([503, 503, 200], statuses)
        self.assertEqual({"version": "9.9.9"}, json.loads(self.hub.fetch("/api/version")[2]))
        self.assertEqual(4, len(self.hub.requests("/api/version")))

    def test_delay_keeps_the_ordinary_page(self):
        started = time.monotonic()
        status, _, body = self.hub.fetch("/seite2")
        self.assertGreaterEqual(time.monotonic() - started, 0.75)
        self.assertEqual(200, status)
        self.assertIn(b"Projekte", body)

    def test_drop_and_stall(self):
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
            self.hub.fetch("/weg")
        with self.assertRaises((socket.timeout, TimeoutError)):
            self.hub.fetch("/haengt", timeout=1)
        self.assertEqual(1, len(self.hub.requests("/weg")))

    def test_answers_named_by_rules(self):
        status, headers, body = self.hub.fetch("/programm/latest.json")
        self.assertEqual((200, {"version": "0.2.12"}), (status, json.loads(body)))
        self.assertEqual("application/json", headers["content-type"])
        status, headers, _ = self.hub.fetch("/umzug")
        self.assertEqual((301, "https://example.org/neu"), (status, headers["location"]))
        self.assertEqual(418, self.hub.fetch("/nur-post", "POST", b"")[0])
        self.assertEqual(404, self.hub.fetch("/nur-post")[0])
        self.assertEqual(404, self.hub.fetch("/rahmen", port=HUB_PORT + 1)[0])
        self.assertEqual(200, self.hub.fetch("/rahmen")[0])

    def test_scenario_replaced_at_run_time(self):
        self.hub.set_scenario({"rules": [{"path": "/api/version", "status": 500}]})
        self.assertEqual([500, 500], [self.hub.fetch("/api/version")[0] for _ in range(2)])
        self.assertEqual(204, self.hub.fetch("/programm/latest.json")[0])


class ReleaseFiles(EndToEndCase):
    needs_desktop = False

    def setUp(self):
        super().setUp()
        self.release = os.path.join(self.root, "kelvo-hub_0.2.12.bin")
        with open(self.release, "wb") as f:
            f.write(os.urandom(300_000))

    def test_release_file_with_and_without_content_length(self):
        self.hub.set_scenario({"rules": [
            {"path": "/programm/mit-laenge.bin", "body_file": self.release,
             "chunk_bytes": 65536, "chunk_delay_ms": 20},
            {"path": "/programm/ohne-laenge.bin", "body_file": self.release,
             "content_length": False, "chunk_bytes": 65536},
            {"path": "/programm/fehlt.bin", "body_file": os.path.join(self.root, "fehlt")},
        ]})
        with open(self.release, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()

        started = time.monotonic()
        status, headers, body = self.hub.fetch("/programm/mit-laenge.bin")
        self.assertGreaterEqual(time.monotonic() - started, 0.08)  # four pauses between pieces
        self.assertEqual((200, "300000", "application/octet-stream"),
                         (status, headers.get("content-length"), headers["content-type"]))
        self.assertEqual(digest, hashlib.sha256(body).hexdigest())

        status, headers, body = self.hub.fetch("/programm/ohne-laenge.bin")
        self.assertEqual(200, status)
        self.assertNotIn("content-length", headers)
        self.assertEqual("chunked", headers.get("transfer-encoding"))
        self.assertEqual(digest, hashlib.sha256(body).hexdigest())

        self.assertEqual(500, self.hub.fetch("/programm/fehlt.bin")[0])

    def test_zero_bodies_of_any_size(self):
        self.hub.set_scenario({"rules": [
            {"path": "/programm/nullen.bin", "body_zeros": 200_000},
            {"path": "/programm/nullen-ohne-laenge.bin", "body_zeros": 200_000,
             "content_length": False, "chunk_bytes": 30_000},
        ]})
        status, headers, body = self.hub.fetch("/programm/nullen.bin")
        self.assertEqual((200, "200000", "application/octet-stream"),
                         (status, headers.get("content-length"), headers["content-type"]))
        self.assertEqual(bytes(200_000), body)
        status, headers, body = self.hub.fetch("/programm/nullen-ohne-laenge.bin")
        self.assertEqual((200, "chunked"), (status, headers.get("transfer-encoding")))
        self.assertEqual(bytes(200_000), body)


if __name__ == "__main__":
    unittest.main()
