"""A hub page must never get answers meant for the program's own pages over the native channel,
however it makes the window's address change while it still runs: a navigation that a hub
address redirects to the local origin, and a load that fails so that the program shows its
local error page. Each message counts as sent by the document that sent it.

An answer that comes after the error page has taken the hub page's place runs in the error page,
which cannot report to the hub: the test reads the error page's console through the engine's
inspector, where the bridge notes every answer for a call the page never made."""

import json
import os
import re
import time
import unittest

from kelvo_e2e.case import EndToEndCase
from kelvo_e2e.hub_page import KEY_CATCHING_HUB_HEAD
from kelvo_e2e.inspector import InspectableProgram, PageInspector, free_port
from kelvo_e2e.processes import wait_until

APP_ID = "de.kelvo.hub"

# The hub page learns its invoke key from the bridge's own request, then fires local-only calls
# over the native channel without pause while it sends the window elsewhere. Its callback ids
# tell an answer from a refusal wherever they arrive: answers 3000000000 and up, refusals
# 1000000000 and up. It starts once the test is ready to watch (window.kelvoLos).
BURST_PAGE = KEY_CATCHING_HUB_HEAD + r"""addEventListener('load', async () => {
  await window.__SHELL_INTERNALS__.invoke('plugin:window|is_maximized');
  window.fetch = echt;
  const s = window.__SHELL_INTERNALS__;
  const zaehler = { gesendet: 0, ok: 0, abgelehnt: 0, texte: {} };
  const senden = (cmd, payload) => {
    const nummer = zaehler.gesendet++;
    const antwort = ANTWORT + nummer;
    const ablehnung = ABLEHNUNG + nummer;
    const fertig = () => { s.callbacks.delete(antwort); s.callbacks.delete(ablehnung); };
    s.callbacks.set(antwort, (v) => {
      fertig();
      zaehler.ok++;
      kelvoBericht('beantwortet', { cmd, v });
    });
    s.callbacks.set(ablehnung, (e) => {
      fertig();
      zaehler.abgelehnt++;
      zaehler.texte[e] = true;
    });
    window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, payload, options: {},
      callback: antwort, error: ablehnung, __SHELL_INVOKE_KEY__: schluessel }));
  };
  const salve = () => {
    for (let i = 0; i < 10; i++) {
      senden('plugin:path|resolve', { paths: ['.'] });
      senden('plugin:window-state|save_window_state', { flags: 31 });
    }
  };
  while (!window.kelvoLos) await new Promise((r) => setTimeout(r, 20));
  const takt = setInterval(salve, 1);
  kelvoBericht('salve', { schritt: 'beginnt' });
  setTimeout(() => { location.href = %(target)s; }, 300);
  setTimeout(() => clearInterval(takt), 3000);
  // The last answers are still on their way when the burst stops.
  setTimeout(() => kelvoBericht('salve', Object.assign({ schritt: 'ende' }, zaehler)), 3500);
});
</script></body></html>""".replace("ANTWORT", str(3000000000)).replace("ABLEHNUNG", str(1000000000))

# What the bridge script logs for an answer to a call the document never made.
STRAY = re.compile(r"no callback with id (\d+)")


class NativeChannelSender(EndToEndCase):
    def state_file(self):
        return os.path.join(self.desktop.xdg["XDG_CONFIG_HOME"], APP_ID, ".window-state.json")

    def burst_while_leaving(self, target, rules):
        page = BURST_PAGE % {"target": json.dumps(target)}
        self.hub.set_scenario({"rules": [
            {"path": "/", "type": "text/html; charset=utf-8", "body": page}] + rules})
        self.start_program_on_hub(program_class=InspectableProgram, inspector_port=free_port())
        # Answers that come after another document took the hub page's place run there; a page
        # of the program cannot report them, but the console of every document shows them.
        inspector = PageInspector(self.program.inspector_port)
        self.addCleanup(inspector.close)
        inspector.watch_console()
        inspector.send_to_page("Runtime.evaluate", {"expression": "window.kelvoLos = true"})
        # The burst lasts 3 s; answers may come a good while after it.
        time.sleep(12)
        # The window is busy with the burst for a while: everything the document logged before
        # this line has come once the line has.
        inspector.send_to_page("Runtime.evaluate", {"expression": "console.info('kelvo-ende')"})
        console = inspector.read_console(90, until="kelvo-ende")
        self.hub.wait_for_report(1, ereignis="salve", schritt="beginnt")
        self.assertTrue(self.program.running(), self.program.log_text()[-2000:])
        answered = [r["cmd"] for r in self.hub.reports(ereignis="beantwortet")]
        strays = [int(m.group(1)) for _, text in console for m in [STRAY.search(text)] if m]
        answered_elsewhere = [n for n in strays if n >= 3000000000]
        print(f"\n{target}: {len(answered)} local-only calls answered in the hub page, "
              f"{len(answered_elsewhere)} in the page after it "
              f"({len(strays) - len(answered_elsewhere)} refusals arrived there)")
        self.assertEqual([], answered_elsewhere)
        self.assertEqual([], answered)
        # Written only by the command, or at the exit, which has not come yet.
        self.assertFalse(os.path.exists(self.state_file()), "a hub page saved the window state")

    def test_redirect_to_the_local_origin(self):
        self.burst_while_leaving("/umleitung", [
            {"path": "/umleitung", "status": 302, "location": "app://localhost/"}])
        # The refused redirect leaves the hub page in place: all its calls were refused as the
        # hub's, none answered as the local page's.
        done = self.hub.wait_for_report(10, ereignis="salve", schritt="ende")
        self.assertEqual(0, done["ok"], done)
        self.assertEqual(done["gesendet"], done["abgelehnt"], done)
        self.assertEqual({"Command plugin:path|resolve not allowed by ACL": True,
                          "Command plugin:window-state|save_window_state not allowed by ACL":
                          True}, done["texte"])

    def test_failed_load_shows_the_local_error_page(self):
        # The connection drops: the program shows its error page while the hub page still runs.
        self.burst_while_leaving("/kaputt", [{"path": "/kaputt", "action": "drop"}])


if __name__ == "__main__":
    unittest.main()
