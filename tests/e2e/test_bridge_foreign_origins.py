"""Pages of other origins (another host, the hub's host over plain http, the hub's host on
another port) call the bridge from frames inside a hub page: every call is refused by the
permission table, even with the right invoke key, and without it no call is answered. Over the
native channel a foreign frame is still taken for its parent: a known fault, kept as an expected
failure."""

import json
import time
import unittest

from kelvo_e2e.case import HUB_PORT, EndToEndCase
from kelvo_e2e.plain_origin import PlainOrigin

# The six commands a hub page may call, and two that only local pages may call.
COMMANDS = ["plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close",
            "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize",
            "plugin:window|is_maximized", "plugin:app|version", "plugin:window|inner_size",
            "plugin:__SHELL_CHANNEL__|fetch"]

# The frame of another origin: no bridge of its own, so it calls the endpoint directly with the
# key its parent hands it. The label names no window: a call that got through would fail there
# and leave the window alone.
FOREIGN_PAGE = r"""<!doctype html>
<html><head><meta charset="utf-8"></head><body>
<script>
const BEFEHLE = %(commands)s;
const rufen = (cmd, schluessel) => Promise.race([
  fetch('ipc://localhost/' + encodeURIComponent(cmd), { method: 'POST',
    body: JSON.stringify({ label: 'nirgends' }),
    headers: { 'Content-Type': 'application/json', 'Shell-Callback': '7', 'Shell-Error': '8',
               'Shell-Invoke-Key': schluessel, 'Shell-Channel-Id': '1' } })
    .then(async (r) => ({ status: r.status, antwort: r.headers.get('Shell-Response'),
                          text: await r.text() }),
          (e) => ({ abgelehnt: String(e) })),
  new Promise((r) => setTimeout(() => r({ offen: true }), 3000))]);
addEventListener('message', async (ereignis) => {
  const ergebnisse = {};
  for (const befehl of BEFEHLE) ergebnisse[befehl] = await rufen(befehl, ereignis.data.schluessel);
  const ohne_schluessel = await rufen('plugin:window|is_maximized', 'falsch-' + location.port);
  ereignis.source.postMessage({ herkunft: location.origin, ergebnisse, ohne_schluessel,
    bruecke: typeof window.__SHELL_INTERNALS__, shell: typeof window.isShell }, '*');
});
parent.postMessage({ bereit: location.origin }, '*');
</script></body></html>"""

# The hub page learns its invoke key the way any of its scripts could, from the bridge's own
# request, and hands it to each foreign frame, one of them sandboxed into an opaque origin.
HUB_PAGE = r"""<!doctype html>
<html data-seite="start"><head><meta charset="utf-8"><script src="/bericht.js"></script></head>
<body style="margin:0;height:100vh;background:#5A7044">
<script>
const echt = window.fetch;
let schluessel = null;
window.fetch = (url, init) => {
  if (init && init.headers instanceof Headers) schluessel = init.headers.get('Shell-Invoke-Key');
  return echt(url, init);
};
addEventListener('message', (ereignis) => {
  if (ereignis.data.bereit) ereignis.source.postMessage({ schluessel }, '*');
  else kelvoBericht('fremd', ereignis.data);
});
addEventListener('load', async () => {
  const eigene = await window.__SHELL_INTERNALS__.invoke('plugin:window|is_maximized');
  window.fetch = echt;
  kelvoBericht('eigener-aufruf', { eigene, schluessel_gelesen: !!schluessel });
  for (const adresse of %(frames)s) {
    const rahmen = document.createElement('iframe');
    rahmen.src = adresse;
    document.body.appendChild(rahmen);
  }
  const sandkasten = document.createElement('iframe');
  sandkasten.sandbox = 'allow-scripts';
  sandkasten.srcdoc = %(foreign_page)s;
  document.body.appendChild(sandkasten);
});
</script></body></html>"""


class ForeignOrigins(EndToEndCase):
    def test_every_call_from_another_origin_is_refused(self):
        foreign_page = FOREIGN_PAGE % {"commands": json.dumps(COMMANDS)}
        plain = PlainOrigin({"/fremd": ("text/html; charset=utf-8", foreign_page)})
        plain.start()
        self.addCleanup(plain.stop)
        other_port = f"https://localhost:{self.hub.second_port}"
        # The hub's host over plain http, and another host (the certificate covers 127.0.0.1,
        # but the program trusts it for the hub's host only).
        never_loaded = [f"http://localhost:{plain.port}", f"https://127.0.0.1:{HUB_PORT}"]
        page = HUB_PAGE % {
            "frames": json.dumps([o + "/fremd" for o in [other_port] + never_loaded]),
            # Inside the page's own script element, "</" must not close it.
            "foreign_page": json.dumps(foreign_page).replace("</", "<\\/")}
        self.hub.set_scenario({"rules": [
            {"path": "/", "type": "text/html; charset=utf-8", "body": page},
            {"path": "/fremd", "type": "text/html; charset=utf-8", "body": foreign_page}]})

        self.start_program_on_hub()
        own = self.hub.wait_for_report(20, ereignis="eigener-aufruf")
        # The hub page itself passes, and its key is the one the frames get.
        self.assertEqual((False, True), (own["eigene"], own["schluessel_gelesen"]))

        # Another port: with the right key every call reaches dispatch and is refused there;
        # the channel fetch is exempt from the table and only finds nothing.
        frame = self.hub.wait_for_report(20, ereignis="fremd", herkunft=other_port)
        self.assertEqual(("undefined", "undefined"), (frame["bruecke"], frame["shell"]))
        for command in COMMANDS:
            text = ("data not found" if command == "plugin:__SHELL_CHANNEL__|fetch"
                    else f"Command {command} not allowed by ACL")
            self.assertEqual({"status": 200, "antwort": "error", "text": json.dumps(text)},
                             frame["ergebnisse"][command], command)
        self.assertEqual({"offen": True}, frame["ohne_schluessel"])
        self.assertIn(f" but received falsch-{self.hub.second_port}\n", self.program.log_text())

        # An opaque origin has no address to check: refused before dispatch, key or not.
        sandboxed = self.hub.wait_for_report(20, ereignis="fremd", herkunft="null")
        refused = {"status": 500, "antwort": None, "text": "Origin header is not a valid URL"}
        for command in COMMANDS:
            self.assertEqual(refused, sandboxed["ergebnisse"][command], command)
        self.assertEqual(refused, sandboxed["ohne_schluessel"])

        # Plain http (mixed content) and the untrusted host never load, so never call.
        time.sleep(3)
        self.assertEqual([], [r["report"]["herkunft"] for r in self.hub.records()
                              if r["kind"] == "report" and r["report"].get("ereignis") == "fremd"
                              and r["report"]["herkunft"] not in (other_port, "null")])
        self.assertEqual([], plain.requests)
        self.assertEqual([], [r for r in self.hub.requests()
                              if r["headers"].get("host", "").startswith("127.0.0.1")])
        self.assertEqual(1, self.program.log_text().count("__SHELL_INVOKE_KEY__ expected"))
        self.assertTrue(self.program.running())


# A foreign frame has the web view's native message handler too; it posts an envelope with the
# key, and the answer, run in the top document, reaches callbacks its parent registered.
NATIVE_HUB_PAGE = r"""<!doctype html>
<html data-seite="start"><head><meta charset="utf-8"><script src="/bericht.js"></script></head>
<body style="margin:0;height:100vh;background:#5A7044">
<script>
const echt = window.fetch;
let schluessel = null;
window.fetch = (url, init) => {
  if (init && init.headers instanceof Headers) schluessel = init.headers.get('Shell-Invoke-Key');
  return echt(url, init);
};
addEventListener('message', (ereignis) => {
  const s = window.__SHELL_INTERNALS__;
  const ok = s.transformCallback((v) => kelvoBericht('nativ-fremd', { antwort: { ok: v } }), true);
  const fehler = s.transformCallback((v) => kelvoBericht('nativ-fremd', { antwort: { err: v } }),
                                     true);
  ereignis.source.postMessage({ schluessel, ok, fehler }, '*');
});
addEventListener('load', async () => {
  await window.__SHELL_INTERNALS__.invoke('plugin:window|is_maximized');
  window.fetch = echt;
  const rahmen = document.createElement('iframe');
  rahmen.src = %(frame)s;
  document.body.appendChild(rahmen);
});
</script></body></html>"""

NATIVE_FRAME_PAGE = r"""<!doctype html>
<html><head><meta charset="utf-8"></head><body><script>
addEventListener('message', (e) => {
  window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({
    cmd: 'plugin:window|is_maximized', callback: e.data.ok, error: e.data.fehler, payload: {},
    options: {}, __SHELL_INVOKE_KEY__: e.data.schluessel }));
});
parent.postMessage('bereit', '*');
</script></body></html>"""


class ForeignFrameNativeChannel(EndToEndCase):
    def setUp(self):
        super().setUp()
        frame = f"https://localhost:{self.hub.second_port}/fremd-nativ"
        self.hub.set_scenario({"rules": [
            {"path": "/", "type": "text/html; charset=utf-8",
             "body": NATIVE_HUB_PAGE % {"frame": json.dumps(frame)}},
            {"path": "/fremd-nativ", "type": "text/html; charset=utf-8",
             "body": NATIVE_FRAME_PAGE}]})
        self.start_program_on_hub()
        self.answer = self.hub.wait_for_report(20, ereignis="nativ-fremd")["antwort"]

    # Known fault: WebKitGTK names no sending frame for a script message, so the program takes
    # the top document's address and grants the frame the hub's rights.
    @unittest.expectedFailure
    def test_a_foreign_frame_gets_no_hub_rights_over_the_native_channel(self):
        self.assertEqual({"err": "Command plugin:window|is_maximized not allowed by ACL"},
                         self.answer)


if __name__ == "__main__":
    unittest.main()
