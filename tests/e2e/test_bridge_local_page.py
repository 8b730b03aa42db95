"""Bridge calls from the program's own loading page, driven through the web engine's remote
inspector: every command of the permission table passes the check there, and payloads of
each form reach the command as the page meant them."""

import json
import re
import time
import unittest

from kelvo_e2e.case import PROGRAM, EndToEndCase
from kelvo_e2e.inspector import InspectableProgram, PageInspector, free_port
from kelvo_e2e.window import Window


def names(module, commands):
    return [f"plugin:{module}|{command}" for command in commands.split()]


# Every command the table grants to local pages, written out independently of the program.
TABLE = (
    names("app", "bundle_type identifier name register_listener remove_listener "
                 "supports_multiple_windows shell_version version")
    + names("event", "emit emit_to listen unlisten")
    + names("image", "from_bytes from_path new rgba size")
    + names("menu", "append create_default get insert is_checked is_enabled items new popup "
                    "prepend remove remove_at set_accelerator set_as_app_menu "
                    "set_as_help_menu_for_nsapp set_as_window_menu set_as_windows_menu_for_nsapp "
                    "set_checked set_enabled set_icon set_text text")
    + names("path", "basename dirname extname is_absolute join normalize resolve "
                    "resolve_directory")
    + names("resources", "close")
    + names("tray", "get_by_id new remove_by_id set_icon set_icon_as_template "
                    "set_icon_with_as_template set_menu set_show_menu_on_left_click "
                    "set_temp_dir_path set_title set_tooltip set_visible")
    + names("webview", "get_all_webviews internal_toggle_devtools webview_position webview_size")
    + names("window-state", "filename restore_state save_window_state")
    + names("window", "activity_name available_monitors current_monitor cursor_position "
                      "get_all_windows inner_position inner_size is_always_on_top is_closable "
                      "is_decorated is_enabled is_focused is_fullscreen is_maximizable "
                      "is_minimizable is_minimized is_resizable is_visible monitor_from_point "
                      "outer_position outer_size primary_monitor scale_factor scene_identifier "
                      "theme title "
                      "minimize toggle_maximize close start_dragging internal_toggle_maximize "
                      "is_maximized")
)

# Commands that act on the window; called for a window that does not exist, they must fail
# after the check without touching the real one.
ACTING = names("window", "minimize toggle_maximize close start_dragging internal_toggle_maximize")

# What a call can answer once it is past the permission check.
PAST_THE_CHECK = re.compile(
    r"window not found|plugin [\w-]+ not found|Command \w+ not found"
    r"|command \w+ missing required key \w+|invalid args `\w+` for command `\w+`: .+")

CALL = """
const s = window.__SHELL_INTERNALS__;
const call = (cmd, payload, options) => Promise.race([
  s.invoke(cmd, payload, options).then((v) => ({ ok: v === undefined ? null : v }),
                              (e) => ({ err: typeof e === 'string' ? e : 'kein Text: ' + e })),
  new Promise((r) => setTimeout(() => r({ offen: true }), 5000))]);
"""


class LocalPageCase(EndToEndCase):
    # The hub never answers: the window stays on the local page.
    scenario = {"rules": [{"path": "/api/version", "status": 503}]}

    def setUp(self):
        super().setUp()
        if not PROGRAM:
            self.fail("the program is not built")
        self.program = InspectableProgram(PROGRAM, self.desktop, self.root, free_port())
        self.addCleanup(self.program.stop)
        self.addCleanup(self._keep_screenshot_on_failure)
        self.program.start()
        self.window = Window.find(self.desktop, self.program.pid)
        self.page = PageInspector(self.program.inspector_port)
        self.addCleanup(self.page.close)
        state = None
        for _ in range(100):
            state = self.page.evaluate("document.readyState + ' ' + location.href")
            if state == "complete app://localhost/index.html":
                break
            time.sleep(0.1)
        else:
            self.fail(f"the loading page did not load: {state}")

    def hidden(self):
        out = self.desktop.run(["xprop", "-id", self.window.id, "_NET_WM_STATE"]).stdout
        return "_NET_WM_STATE_HIDDEN" in out


class LocalPagePermissions(LocalPageCase):
    def test_every_command_of_the_table_passes_the_check(self):
        self.assertEqual(99, len(set(TABLE)))
        time.sleep(1)
        before = self.window.geometry()
        answers = self.page.run_async(CALL + f"""
const answers = {{}};
for (const cmd of {json.dumps(TABLE + ["plugin:window|set_size", "plugin:updater|check",
                                       "plugin:window"])}) {{
  answers[cmd] = await call(cmd, {{ label: 'nirgends' }});
}}
answers.main = await call('plugin:window|is_maximized', {{ label: 'main' }});
answers.pfad = await call('plugin:path|join', {{ paths: ['/a', 'b/', '../c'] }});
return answers;""", timeout=120)

        for command in TABLE:
            answer = answers[command]
            with self.subTest(command=command):
                self.assertNotEqual({"err": f"Command {command} not allowed by ACL"}, answer)
                if "err" in answer:
                    self.assertRegex(answer["err"], PAST_THE_CHECK)
                else:
                    self.assertIn("ok", answer)
        for command in ACTING:
            self.assertEqual({"err": "window not found"}, answers[command], command)
        # The same page, the same transport: what the table lacks is still refused.
        for command in ("plugin:window|set_size", "plugin:updater|check", "plugin:window"):
            self.assertEqual({"err": f"Command {command} not allowed by ACL"}, answers[command])
        self.assertEqual({"ok": False}, answers["main"])
        self.assertEqual({"ok": "/a/c"}, answers["pfad"])

        # None of the acting commands touched the window, and the page is still there.
        time.sleep(1)
        self.assertTrue(self.program.running())
        self.assertEqual(before, self.window.geometry())
        self.assertFalse(self.hidden())
        self.assertEqual("app://localhost/index.html", self.page.evaluate("location.href"))


class LocalPagePayloads(LocalPageCase):
    def test_payload_forms_and_the_native_channel(self):
        results = self.page.run_async(CALL + """
const r = {};
// A Map becomes an object of its entries: its label reaches the command.
r.map_fremd = await call('plugin:window|is_maximized', new Map([['label', 'nirgends']]));
r.map_main = await call('plugin:window|is_maximized', new Map([['label', 'main']]));
// Byte views inside JSON become arrays of numbers.
r.bytes = await call('plugin:window|is_maximized', { label: new Uint8Array([109, 97]) });
r.buffer = await call('plugin:window-state|save_window_state',
                      { flags: new Uint8Array([1, 2]).buffer });
r.eigen = await call('plugin:window|is_maximized',
                     { label: { __SHELL_TO_IPC_KEY__: () => 'nirgends' } });

// An empty JSON body: the page's own request, sent without its body.
const echt = window.fetch;
window.fetch = (url, init) => echt(url, Object.assign({}, init, { body: '' }));
r.leer_restore = await call('plugin:window-state|restore_state', { label: 'main', flags: 1 });
r.leer_max = await call('plugin:window|is_maximized', { label: 'nirgends' });

// The custom protocol fails for everything but the channel fetch: calls turn to the native
// channel, and stay there.
const urls = [];
window.fetch = (url, init) => {
  urls.push(String(url));
  return String(url).includes('__SHELL_CHANNEL__') ? echt(url, init)
                                                   : Promise.reject(new TypeError('gesperrt'));
};
r.nativ_monitore = await call('plugin:window|available_monitors', {});
r.nativ_wert = await call('plugin:window|is_maximized', {});
r.nativ_fehler = await call('plugin:window|is_maximized', { label: 'nirgends' });
r.nativ_map = await call('plugin:window|is_maximized', new Map([['label', 'nirgends']]));
r.nativ_bytes = await call('plugin:window|is_maximized', { label: new Uint8Array([1]) });
r.kanal_ohne_id = await call('plugin:__SHELL_CHANNEL__|fetch', null);
r.kanal_leer = await call('plugin:__SHELL_CHANNEL__|fetch', null,
                          { headers: { 'Shell-Channel-Id': '4294967295' } });
window.fetch = echt;
r.urls = urls;
return r;""")
        not_found = {"err": "window not found"}
        self.assertEqual(not_found, results["map_fremd"])
        self.assertEqual({"ok": False}, results["map_main"])
        self.assertEqual({"err": "invalid args `label` for command `is_maximized`: invalid type: "
                                 "sequence, expected a string"}, results["bytes"])
        self.assertEqual({"err": "invalid args `flags` for command `save_window_state`: invalid "
                                 "type: sequence, expected an unsigned 32-bit number"},
                         results["buffer"])
        self.assertEqual(not_found, results["eigen"])
        # The page sent a label; the command saw an object without one.
        self.assertEqual({"err": "command restore_state missing required key label"},
                         results["leer_restore"])
        self.assertEqual({"ok": False}, results["leer_max"])

        monitors = results["nativ_monitore"]["ok"]
        self.assertEqual(1, len(monitors))
        self.assertEqual({"width": 1920, "height": 1080}, monitors[0]["size"])
        self.assertEqual({"ok": False}, results["nativ_wert"])
        self.assertEqual(not_found, results["nativ_fehler"])
        self.assertEqual(not_found, results["nativ_map"])
        self.assertEqual({"err": "invalid args `label` for command `is_maximized`: invalid type: "
                                 "sequence, expected a string"}, results["nativ_bytes"])
        self.assertEqual({"err": "missing channel id header"}, results["kanal_ohne_id"])
        self.assertEqual({"err": "data not found"}, results["kanal_leer"])
        # Only the first call tried the custom protocol; the channel fetches still use it.
        self.assertEqual(["ipc://localhost/plugin%3Awindow%7Cavailable_monitors"] +
                         ["ipc://localhost/plugin%3A__SHELL_CHANNEL__%7Cfetch"] * 2,
                         results["urls"])


if __name__ == "__main__":
    unittest.main()
