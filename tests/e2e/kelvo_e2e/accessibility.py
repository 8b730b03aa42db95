"""What the program's accessible widgets say, read over the desktop's accessibility bus (AT-SPI)
by a child Python that has the GObject bindings, with the test desktop's environment.

Run as a script: prints the names of the items of the menus the program shows now, as JSON."""

import json
import os
import subprocess
import sys


def shown_menu_items(desktop, application="de.kelvo.hub"):
    """The item names of every menu the application shows, in order (separators left out)."""
    env = desktop.env()
    del env["NO_AT_BRIDGE"]
    result = subprocess.run(["/usr/bin/python3", os.path.abspath(__file__), application],
                            env=env, capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise RuntimeError("reading the accessibility tree failed: " + result.stderr[-2000:])
    return json.loads(result.stdout)


def _menu_items(node, items):
    from gi.repository import Atspi
    role = node.get_role()
    if role == Atspi.Role.MENU_ITEM:
        items.append(node.get_name())
        return
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            _menu_items(child, items)


def _main(application):
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    desktop = Atspi.get_desktop(0)
    items = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_name() != application:
            continue
        for j in range(app.get_child_count()):
            window = app.get_child_at_index(j)
            # A popup menu is a top-level window of its own, shown only while it is open.
            if window is not None and window.get_role() == Atspi.Role.WINDOW and \
                    window.get_state_set().contains(Atspi.StateType.SHOWING):
                _menu_items(window, items)
    print(json.dumps(items))


if __name__ == "__main__":
    _main(sys.argv[1])
