"""A hub page must never get answers meant for the program's own pages over the native channel,
however it makes the window's address change while it still runs: a navigation that a hub
address redirects to the local origin, and a load that fails so that the program shows its
local error page. Each message counts as sent by the document that sent it."""

import json
import os
import time
import unittest

from kelvo_e2e.case import EndToEndCase
from kelvo_e2e.hub_page import KEY_CATCHING_HUB_HEAD
from kelvo_e2e.processes import wait_until

APP_ID = "de.kelvo.hub"

# The hub page learns its invoke key from the bridge's own request, then fires local-only calls
# over the native channel without pause while it sends the window elsewhere.
BURST_PAGE = KEY_CATCHING_HUB_HEAD + r"""addEventListener('load', async () => {
  await window.__SHELL_INTERNALS__.invoke('plugin:window|is_maximized');
  window.fetch = echt;
  const s = window.__SHELL_INTERNALS__;
  const zaehler = { gesendet: 0, ok: 0, abgelehnt: 0, texte: {} };
  const senden = (cmd, payload) => {
    zaehler.gesendet++;
    window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd, payload, options: {},
      callback: s.transformCallback((v) => {
        zaehler.ok++;
        kelvoBericht('beantwortet', { cmd, v });
      }, true),
      error: s.transformCallback((e) => {
        zaehler.abgelehnt++;
        zaehler.texte[e] = true;
      }, true),
      __SHELL_INVOKE_KEY__: schluessel }));
  };
  const salve = () => {
    for (let i = 0; i < 10; i++) {
      senden('plugin:path|resolve', { paths: ['.'] });
      senden('plugin:window-state|save_window_state', { flags: 31 });
    }
  };
  const takt = setInterval(salve, 1);
  kelvoBericht('salve', { schritt: 'beginnt' });
  setTimeout(() => { location.href = %(target)s; }, 300);
  setTimeout(() => clearInterval(takt), 3000);
  // The last answers are still on their way when the burst stops.
  setTimeout(() => kelvoBericht('salve', Object.assign({ schritt: 'ende' }, zaehler)), 3500);
});
</script></body></html>"""


class NativeChannelSender(EndToEndCase):
    def state_file(self):
        return os.path.join(self.desktop.xdg["XDG_CONFIG_HOME"], APP_ID, ".window-state.json")

    def burst_while_leaving(self, target, rules):
        page = BURST_PAGE % {"target": json.dumps(target)}
        self.hub.set_scenario({"rules": [
            {"path": "/", "type": "text/html; charset=utf-8", "body": page}] + rules})
        self.start_program_on_hub()
        self.hub.wait_for_report(20, ereignis="salve", schritt="beginnt")
        time.sleep(4.5)
        self.assertTrue(self.program.running(), self.program.log_text()[-2000:])
        answered = [r["cmd"] for r in self.hub.reports(ereignis="beantwortet")]
        print(f"\n{target}: {len(answered)} local-only calls answered in the hub page")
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
