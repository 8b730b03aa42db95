"""Calls with a wrong invoke key are never answered, and a page can make them without end: from a
frame of another origin, which needs no key for it, over the bridge endpoint, and from the hub page
over the native channel. The program's memory stays where it was, the standard-error lines are
rationed, and none of them gives the process's key away."""

import json
import re
import time
import unittest

from kelvo_e2e.case import EndToEndCase
from kelvo_e2e.hub_page import KEY_CATCHING_HUB_HEAD
from kelvo_e2e.processes import wait_until

CALLS = 100000

# The frame: CALLS requests with a wrong key, at most a few hundred under way at once; the held
# ones never settle, so it stops counting once only those are left.
FLOOD_FRAME = r"""<!doctype html><html><body><script>
addEventListener('message', async () => {
  const zaehler = { gestartet: 0, beantwortet: 0, abgelehnt: 0 };
  const rufen = () => fetch('ipc://localhost/plugin%%3Awindow%%7Cis_maximized', { method: 'POST',
    body: '{}', headers: { 'Content-Type': 'application/json', 'Shell-Callback': '1',
                            'Shell-Error': '2', 'Shell-Invoke-Key': 'falsch' } })
    .then(() => { zaehler.beantwortet++; }, () => { zaehler.abgelehnt++; });
  await new Promise((fertig) => {
    const weiter = () => {
      const offen = zaehler.gestartet - zaehler.beantwortet - zaehler.abgelehnt;
      if (zaehler.gestartet >= %(calls)d && offen <= 64) return fertig();
      for (let frei = 600 - offen; frei > 0 && zaehler.gestartet < %(calls)d; frei--) {
        zaehler.gestartet++;
        rufen();
      }
      setTimeout(weiter, 5);
    };
    weiter();
  });
  parent.postMessage(zaehler, '*');
});
parent.postMessage('bereit', '*');
</script></body></html>"""

HUB_PAGE = KEY_CATCHING_HUB_HEAD + r"""addEventListener('load', async () => {
  await window.__SHELL_INTERNALS__.invoke('plugin:window|is_maximized');
  window.fetch = echt;
  const rahmen = document.createElement('iframe');
  rahmen.src = %(frame)s;
  addEventListener('message', (e) => {
    if (e.source !== rahmen.contentWindow) return;
    if (e.data === 'bereit') {
      kelvoBericht('flut', { schritt: 'bereit', schluessel });
      setTimeout(() => rahmen.contentWindow.postMessage('los', '*'), 4000);
      return;
    }
    kelvoBericht('flut', Object.assign({ schritt: 'rahmen' }, e.data));
    // Then the same over the native channel, in slices.
    let gesendet = 0;
    const scheibe = () => {
      for (let i = 0; i < 500 && gesendet < %(calls)d; i++, gesendet++) {
        window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({
          cmd: 'plugin:window|is_maximized', callback: 1, error: 2, payload: {}, options: {},
          __SHELL_INVOKE_KEY__: 'falsch-nativ' }));
      }
      if (gesendet < %(calls)d) setTimeout(scheibe, 2);
      else kelvoBericht('flut', { schritt: 'nativ', gesendet });
    };
    scheibe();
  });
  document.body.appendChild(rahmen);
});
</script></body></html>"""


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"^VmRSS:\s+(\d+) kB", f.read(), re.M).group(1))


class WrongKeyFlood(EndToEndCase):
    def test_memory_and_log_stay_bounded(self):
        frame = f"https://localhost:{self.hub.second_port}/flut"
        page = HUB_PAGE % {"frame": json.dumps(frame), "calls": CALLS}
        self.hub.set_scenario({"rules": [
            {"path": "/", "type": "text/html; charset=utf-8", "body": page},
            {"path": "/flut", "type": "text/html; charset=utf-8",
             "body": FLOOD_FRAME % {"calls": CALLS}}]})
        self.start_program_on_hub()
        ready = self.hub.wait_for_report(20, ereignis="flut", schritt="bereit")
        key = ready["schluessel"]
        self.assertEqual(20, len(key or ""))
        time.sleep(2)
        before = resident_kib(self.program.pid)

        framed = self.hub.wait_for_report(600, ereignis="flut", schritt="rahmen")
        self.assertEqual(CALLS, framed["gestartet"], framed)
        self.assertEqual(0, framed["beantwortet"], framed)
        self.hub.wait_for_report(300, ereignis="flut", schritt="nativ")
        time.sleep(3)
        after = resident_kib(self.program.pid)
        print(f"\nresident memory: {before} kB before, {after} kB after {2 * CALLS} calls")
        self.assertLess(after - before, 8 * 1024, f"{before} kB -> {after} kB")

        log = self.program.log_text()
        self.assertNotIn(key, log)
        lines = log.count("__SHELL_INVOKE_KEY__ expected ")
        self.assertGreater(lines, 0)
        self.assertLess(lines, 1000, "one line per call")
        self.assertIn(" but received falsch\n", log)
        self.assertTrue(self.program.running())


if __name__ == "__main__":
    unittest.main()
