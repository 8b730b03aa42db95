"""The page bridge from a hub page: the six window commands pass, other commands are refused,
an iframe has no bridge, a call with a wrong invoke key never settles, and the title bar's
buttons really act on the window."""

import subprocess
import time
import unittest

from kelvo_e2e.case import EndToEndCase
from kelvo_e2e.processes import wait_until

CALLS_PAGE = r"""<!doctype html>
<html data-seite="start"><head><meta charset="utf-8"><script src="/bericht.js"></script></head>
<body style="margin:0;height:100vh;background:#5A7044">
<iframe srcdoc="<script>parent.kelvoBericht('rahmen-bruecke',
  {bruecke: typeof window.__SHELL_INTERNALS__, shell: typeof window.isShell})</script>"></iframe>
<script>
addEventListener('load', async () => {
  const s = window.__SHELL_INTERNALS__;
  const call = (cmd, args) => s.invoke(cmd, args).then((v) => ({ ok: v === undefined ? null : v }),
                                                       (e) => ({ err: String(e) }));
  const ergebnisse = {};
  for (const c of ['plugin:window|is_maximized', 'plugin:window|is_visible', 'plugin:event|listen',
                   'plugin:window-state|save_window_state', 'plugin:window|nicht_da', 'hallo',
                   'plugin:window']) {
    ergebnisse[c] = await call(c, { label: 'main' });
  }
  const falsch = fetch('ipc://localhost/plugin%3Awindow%7Cis_maximized', { method: 'POST', body: '{}',
    headers: { 'Content-Type': 'application/json', 'Shell-Callback': '1', 'Shell-Error': '2',
               'Shell-Invoke-Key': 'falsch-falsch-falsch' } });
  const schluessel = await Promise.race([
    falsch.then(() => 'beantwortet', () => 'abgelehnt'),
    new Promise((r) => setTimeout(() => r('offen'), 3000))]);
  kelvoBericht('bruecke', {
    ergebnisse, schluessel,
    metadata: s.metadata, pattern: s.__SHELL_PATTERN__.pattern, path: s.plugins.path,
    datei: s.convertFileSrc('/a b', 'ipc'),
    beschreibbar: Object.getOwnPropertyDescriptor(window, '__SHELL_INTERNALS__').writable,
    aufzaehlbar: Object.keys(window).includes('isShell'),
  });
});
</script></body></html>"""


class HubPageCalls(EndToEndCase):
    scenario = {"rules": [{"path": "/", "type": "text/html; charset=utf-8", "body": CALLS_PAGE}]}

    def test_permissions_iframe_and_wrong_key(self):
        self.start_program_on_hub()
        report = self.hub.wait_for_report(20, seite="start", ereignis="bruecke")
        results = report["ergebnisse"]
        self.assertEqual({"ok": False}, results["plugin:window|is_maximized"])
        for command in ("plugin:window|is_visible", "plugin:event|listen",
                        "plugin:window-state|save_window_state", "plugin:window|nicht_da",
                        "hallo", "plugin:window"):
            self.assertEqual({"err": f"Command {command} not allowed by ACL"}, results[command])
        self.assertEqual("offen", report["schluessel"])
        self.assertIn("__SHELL_INVOKE_KEY__ expected ", self.program.log_text())
        self.assertIn(" but received falsch-falsch-falsch", self.program.log_text())

        self.assertEqual({"currentWindow": {"label": "main"}, "currentWebview": {"label": "main"}},
                         report["metadata"])
        self.assertEqual("brownfield", report["pattern"])
        self.assertEqual({"sep": "/", "delimiter": ":"}, report["path"])
        self.assertEqual("ipc://localhost/%2Fa%20b", report["datei"])
        self.assertEqual((False, False), (report["beschreibbar"], report["aufzaehlbar"]))

        frame = self.hub.wait_for_report(5, ereignis="rahmen-bruecke")
        self.assertEqual(("undefined", "undefined"), (frame["bruecke"], frame["shell"]))


class TitleBarButtons(EndToEndCase):
    def button(self, from_right):
        """Window coordinates of a title bar button: 46 px wide, right-aligned, 32 px high."""
        _, _, width, _ = self.window.geometry()
        return width - 46 * from_right + 23, 16

    def hidden(self):
        out = self.desktop.run(["xprop", "-id", self.window.id, "_NET_WM_STATE"]).stdout
        return "_NET_WM_STATE_HIDDEN" in out

    def test_maximise_restore_minimise_close(self):
        self.start_program_on_hub()
        self.hub.wait_for_report(8, seite="start", ereignis="titelleiste")
        time.sleep(0.5)
        before = self.window.geometry()

        self.window.click_at(*self.button(2))
        maximised = wait_until(lambda: self.window.geometry()[2] > before[2] and
                               self.window.geometry(), 5, what="a maximised window")
        self.assertGreater(maximised[3], before[3])
        time.sleep(0.5)
        self.window.click_at(*self.button(2))
        wait_until(lambda: self.window.geometry()[2:] == before[2:], 5, what="the restored size")

        time.sleep(0.5)
        self.window.click_at(*self.button(3))
        wait_until(self.hidden, 5, what="a minimised window")

        self.desktop.run(["xdotool", "windowactivate", self.window.id])
        wait_until(lambda: not self.hidden(), 5, what="the window back")
        time.sleep(0.5)
        self.window.click_at(*self.button(1))
        wait_until(lambda: not self.program.running(), 10, what="the program to end")


NATIVE_PAGE = r"""<!doctype html>
<html data-seite="start"><head><meta charset="utf-8"><script src="/bericht.js"></script></head>
<body style="margin:0;height:100vh;background:#5A7044">
<div data-shell-drag-region="deep" style="position:absolute;top:100px;left:100px;width:300px;height:100px;background:#777">
  <span id="tief" style="display:inline-block;width:100px;height:100px"></span>
  <button id="knopf" style="width:100px;height:100px">x</button>
</div>
<script>
const rechteck = (id) => {
  const r = document.getElementById(id).getBoundingClientRect();
  return { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width), h: Math.round(r.height) };
};
addEventListener('load', async () => {
  const s = window.__SHELL_INTERNALS__;
  const call = (cmd) => s.invoke(cmd, { label: 'main' }).then((v) => ({ ok: v }), (e) => ({ err: String(e) }));
  const erster = await call('plugin:window|is_maximized');
  const zweiter = await call('plugin:window|is_visible');
  const dritter = await call('plugin:window|is_maximized');
  // Double clicks as the drag-region handler sees them; real ones follow from outside.
  const doppelt = (id) => document.getElementById(id).dispatchEvent(new MouseEvent('mousedown',
    { button: 0, detail: 2, bubbles: true, composed: true, cancelable: true }));
  const warten = (ms) => new Promise((r) => setTimeout(r, ms));
  const knopf_frei = doppelt('knopf');
  await warten(1000);
  const nach_knopf = await call('plugin:window|is_maximized');
  const tief_frei = doppelt('tief');
  await warten(1000);
  const nach_tief = await call('plugin:window|is_maximized');
  // The endpoint itself is out of the page's reach, so the answers came the native way.
  const gesperrt = await fetch('ipc://localhost/x', { method: 'POST' }).then(() => false, () => true);
  kelvoBericht('bruecke', { gesperrt, erster, zweiter, dritter, knopf_frei, nach_knopf, tief_frei, nach_tief });
});
</script></body></html>"""


class NativeChannelAndDragRegions(EndToEndCase):
    # The page may not connect to the bridge endpoint: calls fail over to the native channel.
    scenario = {"rules": [{"path": "/", "type": "text/html; charset=utf-8", "body": NATIVE_PAGE,
                           "headers": {"Content-Security-Policy": "connect-src 'self'"}}]}

    def test_calls_over_the_native_channel_and_deep_region(self):
        self.start_program_on_hub()
        report = self.hub.wait_for_report(20, seite="start", ereignis="bruecke")
        self.assertTrue(report["gesperrt"])
        self.assertEqual({"ok": False}, report["erster"])
        self.assertEqual({"err": "Command plugin:window|is_visible not allowed by ACL"},
                         report["zweiter"])
        self.assertEqual({"ok": False}, report["dritter"])

        # A button inside a "deep" region is no drag region; its plain child is, and a double
        # click there toggles maximisation (the default action prevented).
        self.assertEqual((True, {"ok": False}), (report["knopf_frei"], report["nach_knopf"]))
        self.assertEqual((False, {"ok": True}), (report["tief_frei"], report["nach_tief"]))

        # Real double clicks on the region: the move the first press asks for must wait for the
        # pointer to travel, or the second press never reaches the page.
        wait_until(lambda: self.window.geometry() == (0, 0, 1920, 1080), 5,
                   what="the maximised window")
        time.sleep(0.5)
        for maximised in (False, True):
            self.window.double_click_at(150, 150)  # the middle of #tief
            wait_until(lambda: (self.window.geometry() == (0, 0, 1920, 1080)) == maximised, 5,
                       what="a double click on the drag region to toggle maximisation")
            time.sleep(0.6)


class LoadingPageButtons(EndToEndCase):
    # The hub never answers, so the window stays on the local page.
    scenario = {"rules": [{"path": "/api/version", "status": 503}]}

    def test_maximise_and_close_on_the_local_page(self):
        self.start_program()
        time.sleep(4)
        before = self.window.geometry()
        # A double click on the bar's free part maximises, a second one restores.
        self.window.double_click_at(300, 16)
        wait_until(lambda: self.window.geometry() == (0, 0, 1920, 1080), 5,
                   what="a double click on the bar to maximise")
        time.sleep(0.6)
        self.window.double_click_at(300, 16)
        wait_until(lambda: self.window.geometry() == before, 5,
                   what="a second double click on the bar to restore")
        time.sleep(0.6)
        self.window.click_at(before[2] - 46 * 2 + 23, 16)
        wait_until(lambda: self.window.geometry()[2] > before[2], 5, what="a maximised window")
        _, _, width, _ = self.window.geometry()
        self.window.click_at(width - 23, 16)
        wait_until(lambda: not self.program.running(), 10, what="the program to end")


if __name__ == "__main__":
    unittest.main()
