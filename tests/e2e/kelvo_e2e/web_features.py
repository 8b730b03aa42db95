"""The hub's page of everyday web features, its scenario and the case the web-feature tests share:
the program on that page, with a fake notification service and helpers for downloads, keys,
dialogs and kept permissions."""

import json
import os
import subprocess
import time

from .case import EndToEndCase
from .processes import Child, wait_until

FAKE_NOTIFICATIONS = os.environ.get("KELVO_FAKE_NOTIFICATIONS", "")

LINK = ('style="display:inline-block;width:180px;height:40px;margin:4px;background:#fff"')

PAGE = """<!doctype html>
<html data-seite="start"><head><meta charset="utf-8"><title>Merkmale</title>
<script src="/bericht.js"></script></head>
<body style="margin:0;background:#5A7044">
<div style="padding-top:60px">
<a id="a-export1" href="/export1" LINK>Export 1</a>
<a id="a-export2" href="/export2" LINK>Export 2</a>
<a id="a-gross" href="/gross" LINK>Groß</a>
<a id="a-blob" href="#blob" LINK>Blob</a>
<a id="a-pdf" href="/bericht.pdf" LINK>Bericht</a>
<a id="a-jar" href="/programm.jar" LINK>Programm</a>
<a id="a-melden" href="#melden" LINK>Melden</a>
<a id="a-aendern" href="#aendern" LINK>Ändern</a>
<a id="a-ort" href="#ort" LINK>Standort</a>
<a id="a-hinweis" href="#hinweis" LINK>Hinweis</a>
<a id="a-kamera" href="#kamera" LINK>Kamera</a>
<a id="a-mikrofon" href="#mikrofon" LINK>Mikrofon</a>
<input id="feld" style="position:fixed;left:1000px;top:140px;width:300px;height:30px">
<img id="bild" src="/bild.svg" style="position:fixed;left:1000px;top:200px;width:64px;height:64px">
</div>
<div style="height:4000px"></div>
<p id="ziel">Quartalsabschluss</p>
<script>
const ladungen = Number(sessionStorage.getItem('ladungen') || 0) + 1;
sessionStorage.setItem('ladungen', String(ladungen));
kelvoBericht('ladung', { nummer: ladungen, erlaubnis: Notification.permission });
let gemeldet = false;
addEventListener('scroll', () => {
  if (!gemeldet && scrollY > 1000) { gemeldet = true; kelvoBericht('gefunden', { y: scrollY }); }
});
// An export made in the page, as spreadsheets in web applications make them.
document.getElementById('a-blob').addEventListener('click', (e) => {
  e.preventDefault();
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob(['monat;umsatz\\nmai;300\\n'], { type: 'text/csv' }));
  a.download = 'umsatz-mai.csv';
  document.body.appendChild(a);
  a.click();
});
document.getElementById('a-melden').addEventListener('click', (e) => {
  e.preventDefault();
  Notification.requestPermission().then((antwort) => {
    kelvoBericht('anfrage', { antwort });
    new Notification('Neue Nachricht', { body: 'Anna hat geantwortet' });
  });
});
// The page's own use of F5, in its field.
addEventListener('keydown', (e) => {
  if (e.key === 'F5' && document.activeElement.id === 'feld') {
    e.preventDefault();
    kelvoBericht('f5-selbst', {});
  }
});
document.getElementById('a-ort').addEventListener('click', (e) => {
  e.preventDefault();
  navigator.geolocation.getCurrentPosition(
    () => kelvoBericht('standort', { erlaubt: true }),
    (fehler) => kelvoBericht('standort', { erlaubt: false, code: fehler.code }));
});
for (const [id, ereignis, wunsch] of [['a-kamera', 'kamera', { video: true }],
                                     ['a-mikrofon', 'mikrofon', { audio: true }]]) {
  document.getElementById(id).addEventListener('click', (e) => {
    e.preventDefault();
    navigator.mediaDevices.getUserMedia(wunsch).then((strom) => {
      strom.getTracks().forEach((spur) => spur.stop());
      kelvoBericht(ereignis, { erlaubt: true });
    }, (fehler) => kelvoBericht(ereignis, { erlaubt: false, fehler: fehler.name }));
  });
}
// A dialog of the page: its script stands still until the dialog is answered.
document.getElementById('a-hinweis').addEventListener('click', (e) => {
  e.preventDefault();
  kelvoBericht('hinweis', {});
  setTimeout(() => { alert('Gespeichert.'); kelvoBericht('hinweis-zu', {}); }, 300);
});
document.getElementById('a-aendern').addEventListener('click', (e) => {
  e.preventDefault();
  addEventListener('beforeunload', (b) => { b.preventDefault(); b.returnValue = ''; });
  kelvoBericht('geaendert', {});
});
</script>
</body></html>""".replace("LINK", LINK)

# A hub page with a frame of another origin that it lets use the location, and that asks for
# it at once.
FRAMED_PAGE = """<!doctype html>
<html data-seite="start"><head><meta charset="utf-8"><title>Rahmen</title>
<script src="/bericht.js"></script></head>
<body style="margin:0;background:#5A7044">
<iframe src="%s/rahmen" allow="geolocation" style="margin-top:60px;width:400px;height:200px">
</iframe>
<script>
addEventListener('message', (e) => kelvoBericht('rahmen', e.data));
</script>
</body></html>"""
FRAME = """<!doctype html><meta charset="utf-8"><p>Karte</p><script>
navigator.geolocation.getCurrentPosition(
  () => parent.postMessage({ origin: self.origin, code: 0 }, '*'),
  (fehler) => parent.postMessage({ origin: self.origin, code: fehler.code }, '*'));
</script>"""

CSV_TYPE = "text/csv; charset=utf-8"
PDF = "%PDF-1.4\n% Kelvo\n%%EOF\n"
JAR = "PK\u0003\u0004 kein PDF\n"
SVG = ('<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">'
       '<rect width="64" height="64" fill="#C8553D"/></svg>')


def attachment(name):
    return {"Content-Disposition": f'attachment; filename="{name}"'}


SCENARIO = {"rules": [
    {"path": "/", "type": "text/html; charset=utf-8", "body": PAGE},
    {"path": "/export1", "type": CSV_TYPE, "headers": attachment("umsatz-mai.csv"),
     "body": "monat;umsatz\nmai;100\n"},
    {"path": "/export2", "type": CSV_TYPE, "headers": attachment("umsatz-mai.csv"),
     "body": "monat;umsatz\nmai;200\n"},
    {"path": "/bericht.pdf", "type": "application/pdf", "body": PDF},
    # A server can call anything a PDF; the desktop would run this one by its name.
    {"path": "/programm.jar", "type": "application/pdf", "body": JAR},
    {"path": "/bild.svg", "type": "image/svg+xml", "body": SVG},
    # 400 KB in 4 KB pieces, one every 100 ms: long enough to break off in the middle.
    {"path": "/gross", "type": "application/octet-stream", "headers": attachment("archiv.bin"),
     "body": "x" * 400000, "chunk_bytes": 4096, "chunk_delay_ms": 100},
]}


class WebFeaturesCase(EndToEndCase):
    """The hub's feature page in the window, with the desktop's notification service faked on
    the session's bus."""
    scenario = SCENARIO

    def setUp(self):
        super().setUp()
        if not FAKE_NOTIFICATIONS:
            self.fail("KELVO_FAKE_NOTIFICATIONS does not name the notification service")
        self.notification_file = os.path.join(self.root, "notifications.jsonl")
        service = Child("fake-notifications", [FAKE_NOTIFICATIONS, self.notification_file],
                        env=self.desktop.env(), stdout=subprocess.PIPE,
                        log_path=os.path.join(self.root, "notifications.log"))
        self.addCleanup(service.stop)
        if service.process.stdout.readline().strip() != b"ready":
            self.fail("the fake notification service did not start")
        self.downloads = os.path.join(self.desktop.home, "Downloads")

    # -- helpers ---------------------------------------------------------------------------

    def notifications(self, summary=None):
        try:
            with open(self.notification_file, encoding="utf-8") as f:
                shown = [json.loads(line) for line in f if line.endswith("\n")]
        except FileNotFoundError:
            return []
        return [n for n in shown if summary is None or n["summary"] == summary]

    def wait_for_notifications(self, summary, count, timeout=20):
        return wait_until(lambda: len(self.notifications(summary)) >= count or None, timeout,
                          what=f"{count} notification(s) '{summary}'")

    def start(self, **start_args):
        since_ms = int(time.time() * 1000)
        load = self.start_program_on_hub(**start_args)
        self.hub.wait_for_report(6, since_ms, seite="start", ereignis="titelleiste")
        return load

    def stored_permissions(self):
        stored = os.path.join(self.desktop.xdg["XDG_DATA_HOME"], "de.kelvo.hub",
                              "permissions.json")
        with open(stored) as f:
            return json.load(f)

    def read(self, name):
        with open(os.path.join(self.downloads, name), encoding="utf-8") as f:
            return f.read()

    def keys(self, *keys):
        self.desktop.run(["xdotool", "windowactivate", "--sync", self.window.id])
        self.desktop.run(["xdotool", "key", "--clearmodifiers", "--delay", "60", *keys])

    def dialog(self, title, timeout=10):
        def find():
            out = self.desktop.run(["xdotool", "search", "--onlyvisible", "--name", title]).stdout
            return out.split()[0] if out.split() else None
        return wait_until(find, timeout, what=f"the dialog '{title}'")
