"""Pages of other origins (another host, the hub's host over plain http, the hub's host on
another port) call the bridge from frames inside a hub page: every call is refused by the
permission table, even with the right invoke key, and without it no call is answered. The
native channel is out of every frame's reach, so no frame is ever taken for the hub page."""

import json
import time
import unittest

from kelvo_e2e.case import HUB_PORT, EndToEndCase
from kelvo_e2e.hub_page import KEY_CATCHING_HUB_HEAD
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


# The hub page hands its key to each foreign frame, one of them sandboxed into an opaque origin.
HUB_PAGE = KEY_CATCHING_HUB_HEAD + r"""addEventListener('message', (ereignis) => {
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


# Every way a frame's script might reach the web view's native message handler, tried on a given
# window of the frame's own realm. Each route answers the handler it found, or nothing.
NATIVE_ROUTES = r"""
const wege = {
  lesen: (w) => w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.ipc,
  loeschen_und_lesen: (w) => { try { delete w.webkit; } catch (e) {}
                               return w.webkit && w.webkit.messageHandlers.ipc; },
  neu_definieren: (w) => { try { w.Object.defineProperty(w, 'webkit', { get: () => 1,
                                   configurable: true }); } catch (e) {}
                           try { delete w.webkit; } catch (e) {}
                           return w.webkit && w.webkit.messageHandlers &&
                                  w.webkit.messageHandlers.ipc; },
  geborgter_getter: (w) => {
    const orte = [w.WebKitNamespace && w.WebKitNamespace.prototype];
    for (let o = w.webkit; o; o = w.Object.getPrototypeOf(o)) orte.push(o);
    for (const o of orte) {
      const d = o && w.Object.getOwnPropertyDescriptor(o, 'messageHandlers');
      const griffe = d && (d.get ? d.get.call(w.webkit) : d.value);
      if (griffe) return griffe.ipc;
    }
  },
  prototypen: (w) => {
    for (let o = w; o; o = w.Object.getPrototypeOf(o)) {
      const d = w.Object.getOwnPropertyDescriptor(o, 'webkit');
      const wert = d && (d.get ? d.get.call(w) : d.value);
      if (wert && wert.messageHandlers) return wert.messageHandlers.ipc;
    }
  },
};
const versuchen = (w, auftrag) => {
  const gefunden = [];
  for (const [name, weg] of Object.entries(wege)) {
    let griff;
    try { griff = weg(w); } catch (e) { griff = undefined; }
    if (!griff) continue;
    gefunden.push(name);
    try {
      griff.postMessage(JSON.stringify({ cmd: 'plugin:window|is_maximized',
        callback: auftrag.ok, error: auftrag.fehler, payload: {}, options: {},
        __SHELL_INVOKE_KEY__: auftrag.schluessel }));
    } catch (e) {}
  }
  return gefunden;
};
"""

# The hub page proves the channel works (its own message is answered), then hands its invoke key
# and a fresh pair of callback ids to every frame that asks; any answer to those ids would run in
# the hub's document and be reported.
NATIVE_HUB_PAGE = KEY_CATCHING_HUB_HEAD + r"""const auftrag = (wo) => {
  const s = window.__SHELL_INTERNALS__;
  const melden = (antwort) => kelvoBericht('nativ-fremd', { wo, antwort });
  return { schluessel, ok: s.transformCallback((v) => melden({ ok: v }), true),
           fehler: s.transformCallback((v) => melden({ err: v }), true) };
};
addEventListener('message', (ereignis) => {
  if (ereignis.data.bereit) ereignis.source.postMessage(auftrag(ereignis.data.bereit), '*');
  else if (ereignis.data.gefunden) kelvoBericht('nativ-versuch', ereignis.data);
});
addEventListener('load', async () => {
  await window.__SHELL_INTERNALS__.invoke('plugin:window|is_maximized');
  window.fetch = echt;
  const s = window.__SHELL_INTERNALS__;
  const eigen = await new Promise((fertig) => {
    window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({
      cmd: 'plugin:window|is_maximized', callback: s.transformCallback((v) => fertig({ ok: v }), true),
      error: s.transformCallback((v) => fertig({ err: v }), true), payload: {}, options: {},
      __SHELL_INVOKE_KEY__: schluessel }));
  });
  kelvoBericht('nativ-eigen', { eigen });
  const rahmen = document.createElement('iframe');
  rahmen.src = %(frame)s;
  document.body.appendChild(rahmen);
  const sandkasten = document.createElement('iframe');
  sandkasten.sandbox = 'allow-scripts';
  sandkasten.srcdoc = %(sandboxed)s;
  document.body.appendChild(sandkasten);
});
</script></body></html>"""

# The foreign frame tries every route in its own window, in an about:blank frame it makes, and in
# a srcdoc frame of its own; then it navigates itself and its second document tries again.
NATIVE_FRAME_PAGE = r"""<!doctype html>
<html><head><meta charset="utf-8"></head><body><script>
%(routes)s
const zweites = location.pathname.endsWith('-2');
const wo = zweites ? 'fremd-2' : 'fremd';
addEventListener('message', (e) => {
  if (e.source !== parent) return;
  window.auftrag = e.data;
  parent.postMessage({ wo, gefunden: versuchen(window, e.data) }, '*');
  const leer = document.createElement('iframe');
  document.body.appendChild(leer);
  parent.postMessage({ wo: wo + '-leer', gefunden: versuchen(leer.contentWindow, e.data) }, '*');
  // A frame of its own origin that may run no script: no script of its own ever prepares its
  // window, so whatever would take the channel away from it might never run.
  const still = document.createElement('iframe');
  still.sandbox = 'allow-same-origin';
  still.srcdoc = '<p>ohne Skript</p>';
  still.onload = () => parent.postMessage({ wo: wo + '-ohne-skript',
                                            gefunden: versuchen(still.contentWindow, e.data) }, '*');
  document.body.appendChild(still);
  const eigen = document.createElement('iframe');
  eigen.srcdoc = '<script>' + %(nested)s + '<\/script>';
  document.body.appendChild(eigen);
  addEventListener('message', (f) => {
    if (f.source !== eigen.contentWindow) return;
    parent.postMessage({ wo: wo + '-srcdoc', gefunden: f.data.gefunden }, '*');
    if (!zweites) setTimeout(() => location.replace(location.pathname + '-2'), 200);
  });
});
parent.postMessage({ bereit: wo }, '*');
</script></body></html>"""

# Runs inside the foreign frame's own srcdoc frame (same origin as it).
NESTED_SCRIPT = NATIVE_ROUTES + r"""
parent.postMessage({ gefunden: versuchen(window, parent.auftrag) }, '*');
"""

# A sandboxed frame of the hub page: an opaque origin, a script of its own.
SANDBOXED_PAGE = r"""<!doctype html><html><body><script>
%(routes)s
addEventListener('message', (e) => {
  parent.postMessage({ wo: 'sandkasten', gefunden: versuchen(window, e.data) }, '*');
});
parent.postMessage({ bereit: 'sandkasten' }, '*');
</script></body></html>"""


class ForeignFrameNativeChannel(EndToEndCase):
    def test_a_frame_cannot_reach_the_native_channel(self):
        frame_page = NATIVE_FRAME_PAGE % {"routes": NATIVE_ROUTES,
                                          "nested": json.dumps(NESTED_SCRIPT)}
        sandboxed = SANDBOXED_PAGE % {"routes": NATIVE_ROUTES}
        frame = f"https://localhost:{self.hub.second_port}/fremd-nativ"
        page = NATIVE_HUB_PAGE % {"frame": json.dumps(frame),
                                  "sandboxed": json.dumps(sandboxed).replace("</", "<\\/")}
        self.hub.set_scenario({"rules": [
            {"path": "/", "type": "text/html; charset=utf-8", "body": page},
            {"path": "/fremd-nativ", "type": "text/html; charset=utf-8", "body": frame_page},
            {"path": "/fremd-nativ-2", "type": "text/html; charset=utf-8", "body": frame_page}]})
        self.start_program_on_hub()

        # The top document keeps the channel and is answered over it.
        own = self.hub.wait_for_report(20, ereignis="nativ-eigen")
        self.assertEqual({"ok": False}, own["eigen"])

        # No route finds a handler, in any document of any frame, before or after navigating.
        places = ["fremd", "fremd-leer", "fremd-ohne-skript", "fremd-srcdoc", "fremd-2",
                  "fremd-2-leer", "fremd-2-ohne-skript", "fremd-2-srcdoc", "sandkasten"]
        for place in places:
            tried = self.hub.wait_for_report(20, ereignis="nativ-versuch", wo=place)
            self.assertEqual([], tried["gefunden"], place)

        # Had any message got through, its answer would come with the hub's rights.
        time.sleep(3)
        self.assertEqual([], self.hub.reports(ereignis="nativ-fremd"))
        self.assertNotIn("no native channel", self.program.log_text())
        self.assertTrue(self.program.running())


if __name__ == "__main__":
    unittest.main()
