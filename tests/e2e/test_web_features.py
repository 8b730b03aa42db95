"""Everyday web features in the window: downloads under free names with nothing lost, failed
downloads that leave nothing behind, PDFs handed to the desktop's viewer, notifications for the
hub on the desktop's notification service, the find bar, reloading with F5 and Ctrl+R, and
closing that asks a page with unsaved changes."""

import json
import os
import signal
import subprocess
import time

from kelvo_e2e.accessibility import shown_menu_items
from kelvo_e2e.case import HUB_PORT, EndToEndCase
from kelvo_e2e.inspector import InspectableProgram, PageInspector, free_port
from kelvo_e2e.processes import Child, wait_until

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


class WebFeatures(EndToEndCase):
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

    # -- downloads -------------------------------------------------------------------------

    def test_downloads_of_one_name_keep_every_file(self):
        os.makedirs(self.downloads)
        with open(os.path.join(self.downloads, "umsatz-mai.csv"), "w") as f:
            f.write("vom letzten Monat\n")
        load = self.start()
        self.click_link(load, "a-export1")
        self.wait_for_notifications("Download abgeschlossen", 1)
        self.click_link(load, "a-export2")
        self.wait_for_notifications("Download abgeschlossen", 2)
        self.click_link(load, "a-blob")
        self.wait_for_notifications("Download abgeschlossen", 3)

        self.assertEqual(["umsatz-mai (1).csv", "umsatz-mai (2).csv", "umsatz-mai (3).csv",
                          "umsatz-mai.csv"], sorted(os.listdir(self.downloads)))
        self.assertEqual("vom letzten Monat\n", self.read("umsatz-mai.csv"))
        self.assertEqual("monat;umsatz\nmai;100\n", self.read("umsatz-mai (1).csv"))
        self.assertEqual("monat;umsatz\nmai;200\n", self.read("umsatz-mai (2).csv"))
        self.assertEqual("monat;umsatz\nmai;300\n", self.read("umsatz-mai (3).csv"))
        shown = self.notifications("Download abgeschlossen")
        self.assertEqual(["umsatz-mai (1).csv", "umsatz-mai (2).csv", "umsatz-mai (3).csv"],
                         [n["body"] for n in shown])
        for notification in shown:
            self.assertEqual("Kelvo Hub", notification["app"])
            self.assertTrue(notification["image"], "the notification carries no icon")
            self.assertEqual(["open", "Öffnen", "folder", "Ordner öffnen"],
                             notification["actions"])
        self.assertTrue(self.program.running())

    def test_failed_download_leaves_no_partial_file(self):
        load = self.start()
        self.click_link(load, "a-gross")
        partial = os.path.join(self.downloads, "archiv.bin")
        wait_until(lambda: os.path.exists(partial), 15, what="the download's file")
        time.sleep(2)  # a fifth of the body has come
        # The server dies in the middle of the body: the connection breaks off at once.
        os.killpg(self.hub.child.pid, signal.SIGKILL)
        self.wait_for_notifications("Download fehlgeschlagen", 1)
        self.assertEqual([], os.listdir(self.downloads))
        self.assertEqual([], self.notifications("Download abgeschlossen"))
        self.assertTrue(self.program.running())

    def test_pdf_goes_to_the_desktop_viewer_and_the_window_keeps_its_page(self):
        load = self.start()
        since_ms = int(time.time() * 1000)
        self.click_link(load, "a-pdf")
        # GIO hands a local file to the handler as its path.
        opened = wait_until(
            lambda: [u for u in self.desktop.opened_uris() if u.startswith("/")] or None, 15,
            what="the PDF to reach the desktop's viewer")
        self.assertEqual([os.path.join(self.downloads, "bericht.pdf")], opened)
        self.assertEqual(PDF, self.read("bericht.pdf"))
        self.assert_stays_on_page(since_ms, seconds=1)

    def test_only_a_pdf_by_name_and_content_goes_to_the_desktop(self):
        load = self.start()
        self.click_link(load, "a-jar")
        self.wait_for_notifications("Download abgeschlossen", 1)
        time.sleep(1)
        self.assertEqual([], [u for u in self.desktop.opened_uris() if u.startswith("/")])
        self.assertEqual(JAR, self.read("programm.jar"))
        self.assertEqual("programm.jar", self.notifications("Download abgeschlossen")[0]["body"])

    # Someone with a hand in the download folder plants links to files of the user's where the
    # download will be written: the engine's file beside the reserved name, and the reserved name
    # itself once it is there. The download must not be written through either.
    def test_links_planted_in_the_download_folder_are_not_followed(self):
        os.makedirs(self.downloads)
        victims = {}
        for name in ("einstellungen.txt", "profil.txt"):
            victims[name] = os.path.join(self.desktop.home, name)
            with open(victims[name], "w") as f:
                f.write(f"eigene {name}\n")
        reserved = os.path.join(self.downloads, "archiv.bin")
        engine_file = reserved + ".wkdownload"
        os.symlink(victims["profil.txt"], engine_file)
        load = self.start()
        self.click_link(load, "a-gross")
        wait_until(lambda: os.path.exists(reserved), 15, what="the download's file")
        os.remove(reserved)
        os.symlink(victims["einstellungen.txt"], reserved)
        self.wait_for_notifications("Download abgeschlossen", 1, timeout=40)
        for name, victim in victims.items():
            with open(victim) as f:
                self.assertEqual(f"eigene {name}\n", f.read())
        self.assertFalse(os.path.islink(reserved))
        self.assertEqual("x" * 400000, self.read("archiv.bin"))
        self.assertEqual(["archiv.bin", "archiv.bin.wkdownload"], sorted(os.listdir(self.downloads)))

    # -- context menu ----------------------------------------------------------------------

    def test_context_menu_keeps_what_works_and_saves_through_a_file_chooser(self):
        load = self.start(accessible=True)
        link = load["links"]["a-export1"]

        def menu_at(x, y):
            self.window.click_at(x, y, button=3)
            items = wait_until(lambda: shown_menu_items(self.desktop) or None, 10,
                               what="the context menu")
            # Only development builds have the inspector's entry.
            return [item for item in items if item != "Inspect Element"]

        def close_menu():
            self.desktop.run(["xdotool", "key", "Escape"])
            time.sleep(0.5)

        # Nothing "in a new window", the save entries the program's own.
        for (x, y), expected in (
                ((1030, 230), ["Bild speichern unter …", "Copy Image", "Copy Image Address"]),
                ((1100, 155), ["Cut", "Copy", "Paste", "Delete", "Select All"])):
            items = menu_at(x, y)
            self.assertEqual(expected, items[:len(expected)], items)
            close_menu()
        items = menu_at(link["x"] + 20, link["y"] + 20)
        self.assertEqual(["Open Link", "Link speichern unter …", "Copy Link Location"], items)

        # "Link speichern unter …" asks where, and the download goes there under that name.
        self.desktop.run(["xdotool", "key", "--delay", "100", "Down", "Down", "Return"])
        chooser = self.dialog("Speichern unter")
        self.desktop.run(["xdotool", "windowactivate", "--sync", chooser])
        self.desktop.run(["xdotool", "key", "ctrl+a"])
        self.desktop.run(["xdotool", "type", "--delay", "40", "mai-export.csv"])
        self.desktop.run(["xdotool", "key", "Return"])
        self.wait_for_notifications("Download abgeschlossen", 1)
        self.assertEqual(["mai-export.csv"], os.listdir(self.downloads))
        self.assertEqual("monat;umsatz\nmai;100\n", self.read("mai-export.csv"))

    # -- notifications ---------------------------------------------------------------------

    def test_hub_notifications_reach_the_desktop(self):
        since_ms = int(time.time() * 1000)
        load = self.start()
        first = self.hub.wait_for_report(5, since_ms, ereignis="ladung")
        self.assertEqual("granted", first["erlaubnis"])
        self.click_link(load, "a-melden")
        self.assertEqual("granted",
                         self.hub.wait_for_report(5, since_ms, ereignis="anfrage")["antwort"])
        self.wait_for_notifications("Neue Nachricht", 1)
        shown = self.notifications("Neue Nachricht")[0]
        self.assertEqual("Anna hat geantwortet", shown["body"])
        self.assertEqual("Kelvo Hub", shown["app"])
        self.assertTrue(shown["image"])

    def test_location_is_asked_for_and_the_answer_kept(self):
        since_ms = int(time.time() * 1000)
        load = self.start()
        self.click_link(load, "a-ort")
        question = self.dialog("Berechtigung")
        self.desktop.run(["xdotool", "windowactivate", "--sync", question])
        self.desktop.run(["xdotool", "key", "Return"])  # the default: "Blockieren"
        answer = self.hub.wait_for_report(10, since_ms, ereignis="standort")
        self.assertEqual({"erlaubt": False, "code": 1},
                         {k: answer.get(k) for k in ("erlaubt", "code")})
        self.assertEqual({f"https://localhost:{HUB_PORT}": {"geolocation": False}},
                         self.stored_permissions())

        # The next run asks no more.
        self.program.stop()
        since_ms = int(time.time() * 1000)
        load = self.start()
        self.click_link(load, "a-ort")
        answer = self.hub.wait_for_report(10, since_ms, ereignis="standort")
        self.assertEqual(1, answer.get("code"))
        found = self.desktop.run(["xdotool", "search", "--onlyvisible", "--name", "Berechtigung"])
        self.assertEqual("", found.stdout.strip())

    # WebKit names the page, not the frame that asks: a frame of another origin that the hub
    # page lets use the location gets no answer the user gave the hub, only a question, and
    # what is answered there is not kept.
    def test_a_frame_of_another_origin_is_asked_not_given_the_hubs_answer(self):
        hub = f"https://localhost:{HUB_PORT}"
        # The hub's host on another port: trusted like the hub, but another origin.
        foreign = f"https://localhost:{self.hub.second_port}"
        stored = os.path.join(self.desktop.xdg["XDG_DATA_HOME"], "de.kelvo.hub",
                              "permissions.json")
        os.makedirs(os.path.dirname(stored))
        with open(stored, "w") as f:
            json.dump({hub: {"geolocation": True}}, f)
        self.hub.set_scenario({"rules": [
            {"path": "/", "type": "text/html; charset=utf-8", "body": FRAMED_PAGE % foreign},
            {"path": "/rahmen", "type": "text/html; charset=utf-8", "body": FRAME}]})
        since_ms = int(time.time() * 1000)
        self.start()
        question = self.dialog("Berechtigung")
        self.desktop.run(["xdotool", "windowactivate", "--sync", question])
        self.desktop.run(["xdotool", "key", "Return"])  # the default: "Blockieren"
        answer = self.hub.wait_for_report(10, since_ms, ereignis="rahmen")
        self.assertEqual({"origin": foreign, "code": 1},
                         {k: answer.get(k) for k in ("origin", "code")})
        self.assertEqual({hub: {"geolocation": True}}, self.stored_permissions())

    def test_camera_and_microphone_are_asked_for_and_the_answers_kept(self):
        def start_with_devices():
            load = self.start(program_class=InspectableProgram, inspector_port=free_port())
            # The engine's stand-in camera and microphone, as its inspector offers them: the
            # test desktop has no devices.
            page = PageInspector(self.program.inspector_port)
            self.addCleanup(page.close)
            page.call("Page.overrideSetting", {"setting": "MockCaptureDevicesEnabled",
                                               "value": True})
            return load

        def answer(question_keys):
            question = self.dialog("Berechtigung")
            self.desktop.run(["xdotool", "windowactivate", "--sync", question])
            self.desktop.run(["xdotool", "key", "--delay", "100", *question_keys])

        since_ms = int(time.time() * 1000)
        load = start_with_devices()
        self.click_link(load, "a-kamera")
        answer(["Tab", "Return"])  # "Erlauben"
        self.assertTrue(self.hub.wait_for_report(10, since_ms, ereignis="kamera")["erlaubt"])
        origin = f"https://localhost:{HUB_PORT}"
        self.assertEqual({origin: {"camera": True}}, self.stored_permissions())

        # The next run asks no more about the camera, and asks about the microphone.
        self.program.stop()
        since_ms = int(time.time() * 1000)
        load = start_with_devices()
        self.click_link(load, "a-kamera")
        self.assertTrue(self.hub.wait_for_report(10, since_ms, ereignis="kamera")["erlaubt"])
        found = self.desktop.run(["xdotool", "search", "--onlyvisible", "--name", "Berechtigung"])
        self.assertEqual("", found.stdout.strip())
        self.click_link(load, "a-mikrofon")
        answer(["Return"])  # the default: "Blockieren"
        self.assertEqual({"erlaubt": False, "fehler": "NotAllowedError"},
                         {k: v for k, v in self.hub.wait_for_report(
                             10, since_ms, ereignis="mikrofon").items()
                          if k in ("erlaubt", "fehler")})
        self.assertEqual({origin: {"camera": True, "microphone": False}},
                         self.stored_permissions())

    # -- keys ------------------------------------------------------------------------------

    def test_find_bar_and_reload_keys(self):
        since_ms = int(time.time() * 1000)
        load = self.start()
        self.hub.wait_for_report(5, since_ms, ereignis="ladung", nummer=1)
        self.window.click_at(700, 400)  # the page has the keyboard
        self.keys("ctrl+f")
        time.sleep(0.5)
        self.desktop.run(["xdotool", "type", "--delay", "40", "quartalsabschluss"])
        self.keys("Return")
        # The match lies 4000 pixels down: finding it scrolls it into view.
        found = self.hub.wait_for_report(8, since_ms, ereignis="gefunden")
        self.assertGreater(found["y"], 1000)
        self.keys("Escape")

        self.keys("F5")
        self.hub.wait_for_report(10, since_ms, ereignis="ladung", nummer=2)
        self.keys("ctrl+r")
        self.hub.wait_for_report(10, since_ms, ereignis="ladung", nummer=3)

        # A key the page takes for itself is the page's alone.
        time.sleep(1.5)  # the reloaded page settles
        self.window.click_at(1100, 155)  # into the page's field
        self.keys("F5")
        self.hub.wait_for_report(5, since_ms, ereignis="f5-selbst")
        time.sleep(2)
        self.assertEqual([], self.hub.reports(since_ms, ereignis="ladung", nummer=4))

    # -- printing --------------------------------------------------------------------------

    def test_print_to_file_goes_to_the_documents_folder(self):
        documents = os.path.join(self.desktop.home, "Dokumente")
        os.makedirs(documents)
        with open(os.path.join(self.desktop.xdg["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOCUMENTS_DIR="$HOME/Dokumente"\n')
        with open(os.path.join(documents, "Merkmale.pdf"), "w") as f:
            f.write("ein früherer Druck\n")
        self.start()
        self.window.click_at(700, 400)
        self.keys("ctrl+p")
        dialog = self.dialog("Print")
        time.sleep(1)  # the printers are listed
        self.desktop.run(["xdotool", "windowactivate", "--sync", dialog])
        # "Print to File", the only printer here, offered under the page's title; then "Print".
        self.desktop.run(["xdotool", "key", "--delay", "300", "Down", "alt+p"])
        printed = os.path.join(documents, "Merkmale (1).pdf")

        def complete():
            try:
                with open(printed, "rb") as f:
                    data = f.read()
            except FileNotFoundError:
                return None
            return data if data.startswith(b"%PDF") and b"%%EOF" in data else None

        wait_until(complete, 15, what="the printed file in the documents folder")
        with open(os.path.join(documents, "Merkmale.pdf")) as f:
            self.assertEqual("ein früherer Druck\n", f.read())
        self.assertEqual(["Merkmale (1).pdf", "Merkmale.pdf"], sorted(os.listdir(documents)))

    # -- closing ---------------------------------------------------------------------------

    def test_close_asks_a_page_with_unsaved_changes(self):
        since_ms = int(time.time() * 1000)
        load = self.start()
        self.click_link(load, "a-aendern")
        self.hub.wait_for_report(5, since_ms, ereignis="geaendert")
        changed_ms = int(time.time() * 1000)

        self.keys("alt+F4")
        question = self.dialog("Seite verlassen?")
        self.desktop.run(["xdotool", "windowactivate", "--sync", question])
        self.desktop.run(["xdotool", "key", "Escape"])  # closed unanswered: the page stays
        # Longer than the time a page has to answer: a page that asks is not overruled.
        time.sleep(6.5)
        self.assertTrue(self.program.running(), "the window closed over unsaved changes")
        self.assert_stays_on_page(changed_ms, seconds=0)

        self.keys("alt+F4")
        question = self.dialog("Seite verlassen?")
        self.desktop.run(["xdotool", "windowactivate", "--sync", question])
        self.desktop.run(["xdotool", "key", "Tab", "Return"])  # "Verlassen"
        wait_until(lambda: not self.program.running(), 10, what="the program to end")

    def test_title_bar_answers_while_a_page_dialog_is_open(self):
        since_ms = int(time.time() * 1000)
        load = self.start()

        def open_dialog():
            self.click_link(load, "a-hinweis")
            self.hub.wait_for_report(5, since_ms, ereignis="hinweis")
            time.sleep(1.5)  # the dialog is shown and the page's script stands still

        open_dialog()
        # The bar's free part moves the window (upwards, as the window manager holds the window
        # back at the screen's bottom edge); its maximise button maximises and restores.
        before = self.window.drag(300, 16, 15, -4)
        wait_until(lambda: self.window.geometry()[:2] != before[:2], 5,
                   what="the window to move")
        time.sleep(0.3)
        moved = self.window.geometry()
        self.assertTrue(150 - 15 <= moved[0] - before[0] <= 150, (before, moved))
        self.assertTrue(-40 <= moved[1] - before[1] <= -40 + 4, (before, moved))
        self.window.click_at(moved[2] - 46 - 23, 16)
        wait_until(lambda: self.window.geometry() == (0, 0, 1920, 1080), 5,
                   what="the maximise button to fill the screen")
        time.sleep(0.5)
        self.window.click_at(1920 - 46 - 23, 16)
        wait_until(lambda: self.window.geometry() == moved, 5, what="the window to come back")
        # All the while the dialog stayed open; answered, it lets the page go on.
        self.assertEqual([], self.hub.reports(since_ms, ereignis="hinweis-zu"))
        self.keys("Return")
        self.hub.wait_for_report(5, since_ms, ereignis="hinweis-zu")

        # The close button closes as the window manager's close does, which asks the page; the
        # page cannot answer under its dialog, so the window closes once its time is over.
        open_dialog()
        self.window.click_at(moved[2] - 23, 16)
        wait_until(lambda: not self.program.running(), 12, what="the program to end")

    def test_close_without_a_guard_is_prompt(self):
        self.start()
        started = time.monotonic()
        self.keys("alt+F4")
        wait_until(lambda: not self.program.running(), 10, what="the program to end")
        self.assertLess(time.monotonic() - started, 4.0)


if __name__ == "__main__":
    import unittest
    unittest.main()
