"""Links from a hub page: other origins and mailto go to the desktop's default handler, other
schemes and new windows do nothing, and the window stays on its page throughout."""

import socket
import time
import unittest

from kelvo_e2e.case import EndToEndCase, HUB_PORT
from kelvo_e2e.plain_origin import PlainOrigin
from kelvo_e2e.processes import wait_until
from kelvo_e2e.window import colour_distance

SECOND = f"https://localhost:{HUB_PORT + 1}"
PAGE_HEADER = "#5A7044"  # the start page's header, below the title bar

# A hub page whose only link leads to another host over plain http.
PLAIN_LINK_PAGE = """<!doctype html>
<html data-seite="start"><head><meta charset="utf-8"><script src="/bericht.js"></script></head>
<body style="margin:0;height:100vh;background:#5A7044">
<p style="padding-top:120px"><a id="a-http-fremd" href="%s"
  style="display:inline-block;width:300px;height:60px;background:#fff">Fremd</a></p>
</body></html>"""

CASES = [
    ("a-extern", "https://example.org/"),
    ("a-http", f"http://localhost:{HUB_PORT}/hilfe"),
    ("a-port", f"{SECOND}/ziel"),
    ("a-rahmen-oben", f"{SECOND}/rahmen"),
    ("a-mailto", "mailto:support@kelvo.example?subject=Frage"),
    ("a-weiterleitung", f"{SECOND}/ziel"),
    ("a-tel", None),
    ("a-file", None),
    ("a-about", None),
    ("a-neues-fenster", None),
]


def outward_address():
    """One of this machine's own addresses outside the loopback (no packet leaves for it)."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        try:
            probe.connect(("192.0.2.1", 9))  # a documentation address: connect only picks a route
        except OSError:
            return None
        address = probe.getsockname()[0]
        return None if address.startswith("127.") else address


class Links(EndToEndCase):
    def test_links_handed_over_or_refused(self):
        load = self.fresh_start_page()
        for link_id, handed_over in CASES:
            with self.subTest(link=link_id):
                try:
                    self.check_link(load, link_id, handed_over)
                except Exception:
                    # The window may have left the page: the next link needs it back.
                    load = self.fresh_start_page()
                    raise

        # The hub's redirect was fetched.
        self.assertEqual(1, len(self.hub.requests("/weiterleitung")))

    def test_foreign_origin_is_never_fetched(self):
        # Handed over before the request leaves: the other origin never hears of the window, not
        # even through the hub's own redirect.
        load = self.fresh_start_page()
        for link_id, handed_over in [("a-port", f"{SECOND}/ziel"),
                                     ("a-rahmen-oben", f"{SECOND}/rahmen"),
                                     ("a-weiterleitung", f"{SECOND}/ziel")]:
            with self.subTest(link=link_id):
                self.check_link(load, link_id, handed_over)
        self.assertEqual(1, len(self.hub.requests("/weiterleitung")))
        self.assertEqual([], self.hub.requests(None, port=HUB_PORT + 1))

    def test_plain_http_foreign_origin_is_never_fetched(self):
        # Plain http to an address that is not the loopback: the engine sends it no fetch
        # metadata, and the hand-over must not depend on it.
        address = outward_address()
        if not address:
            self.skipTest("this machine has no address outside the loopback")
        plain = PlainOrigin({"/fremd": ("text/html; charset=utf-8", "<p>fremd</p>")},
                            host=address)
        plain.start()
        self.addCleanup(plain.stop)
        target = f"http://{plain.host}:{plain.port}/fremd"
        self.hub.set_scenario({"rules": [
            {"path": "/", "type": "text/html; charset=utf-8", "body": PLAIN_LINK_PAGE % target}]})
        load = self.start_program_on_hub()
        self.geometry = self.window.geometry()
        self.windows = self.window_count()
        self.check_link(load, "a-http-fremd", target)
        self.assertEqual([], plain.requests)

    def fresh_start_page(self):
        if self.program:
            self.program.stop()
        since_ms = int(time.time() * 1000)
        load = self.start_program_on_hub()
        # The bar comes 2 s after the load; links lie below it either way, but waiting keeps
        # the page still while we click.
        self.hub.wait_for_report(6, since_ms, seite="start", ereignis="titelleiste")
        self.geometry = self.window.geometry()
        self.windows = self.window_count()
        return load

    def check_link(self, load, link_id, handed_over):
        opened_before = len(self.desktop.opened_uris())
        since_ms = int(time.time() * 1000)
        self.click_link(load, link_id)
        if handed_over:
            wait_until(lambda: len(self.desktop.opened_uris()) > opened_before, 8,
                       what=f"{link_id} to reach the default handler")
            self.assertEqual(handed_over, self.desktop.opened_uris()[opened_before])
        self.assert_stays_on_page(since_ms, seconds=1.5)
        # Pages without a report script (about:blank, a file) would show here.
        self.assertLessEqual(colour_distance(self.window.pixel(700, 40), PAGE_HEADER), 6,
                             "the window does not show the start page any more")
        self.assertEqual(opened_before + (1 if handed_over else 0),
                         len(self.desktop.opened_uris()))
        self.assertEqual(self.geometry, self.window.geometry())
        self.assertEqual(self.windows, self.window_count())

    def window_count(self):
        out = self.desktop.run(["xdotool", "search", "--onlyvisible", "--pid",
                                str(self.program.pid)]).stdout
        return len(out.split())


if __name__ == "__main__":
    unittest.main()
