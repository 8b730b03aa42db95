"""The program's window seen from outside: found, measured and clicked with xdotool and xprop."""

import re
import time

from .processes import wait_until


class Window:
    def __init__(self, desktop, window_id):
        self.desktop = desktop
        self.id = window_id

    @classmethod
    def find(cls, desktop, pid, timeout=20):
        def visible_window():
            result = desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)])
            ids = result.stdout.split()
            return ids[0] if ids else None

        return cls(desktop, wait_until(visible_window, timeout, what="the program's window"))

    def geometry(self):
        """(x, y, width, height) of the window on the screen."""
        out = self.desktop.run(["xdotool", "getwindowgeometry", "--shell", self.id]).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def name(self):
        return self.desktop.run(["xdotool", "getwindowname", self.id]).stdout.strip()

    def frame_extents(self):
        """The window manager's frame around the window (left, right, top, bottom)."""
        out = self.desktop.run(["xprop", "-id", self.id, "_NET_FRAME_EXTENTS"]).stdout
        numbers = re.findall(r"\d+", out.split("=", 1)[1]) if "=" in out else []
        return tuple(int(n) for n in numbers) if len(numbers) == 4 else None

    def click_at(self, x, y, button=1):
        """A real pointer click at window coordinates."""
        left, top, _, _ = self.geometry()
        # No --sync: it waits forever when the pointer is already there.
        self.desktop.run(["xdotool", "mousemove", str(left + x), str(top + y)])
        time.sleep(0.1)
        self.desktop.run(["xdotool", "click", str(button)])

    def double_click_at(self, x, y, button=1):
        """A real double click at window coordinates, well inside the double-click time."""
        left, top, _, _ = self.geometry()
        self.desktop.run(["xdotool", "mousemove", str(left + x), str(top + y)])
        time.sleep(0.2)
        self.desktop.run(["xdotool", "click", "--repeat", "2", "--delay", "80", str(button)])

    def drag(self, x, y, step_x, step_y, steps=10):
        """Presses the primary button at window coordinates, moves the pointer `steps` times by
        (step_x, step_y) and lets go; returns the window's geometry from before."""
        before = self.geometry()
        left, top, _, _ = before
        self.desktop.run(["xdotool", "mousemove", str(left + x), str(top + y)])
        time.sleep(0.2)
        self.desktop.run(["xdotool", "mousedown", "1"])
        time.sleep(0.4)
        for step in range(1, steps + 1):
            self.desktop.run(["xdotool", "mousemove", str(left + x + step_x * step),
                              str(top + y + step_y * step)])
            time.sleep(0.05)
        time.sleep(0.3)
        self.desktop.run(["xdotool", "mouseup", "1"])
        return before

    def click_rect(self, rect):
        """Clicks the middle of a rectangle reported by a page (CSS pixels at scale 1)."""
        self.click_at(rect["x"] + rect["w"] // 2, rect["y"] + rect["h"] // 2)

    def pixel(self, x, y):
        """The colour at window coordinates, as '#rrggbb'."""
        left, top, _, _ = self.geometry()
        out = self.desktop.run(["import", "-window", "root", "-crop",
                                f"1x1+{left + x}+{top + y}", "-depth", "8", "txt:-"]).stdout
        match = re.search(r"#([0-9A-Fa-f]{6})", out)
        return "#" + match.group(1).upper() if match else None


def colour_distance(a, b):
    """Largest channel difference of two '#rrggbb' colours."""
    return max(abs(int(a[i:i + 2], 16) - int(b[i:i + 2], 16)) for i in (1, 3, 5))


def brightness(colour):
    return sum(int(colour[i:i + 2], 16) for i in (1, 3, 5))


def column(window, x, top, bottom):
    """Colours of the window's pixel column x from row top to row bottom (exclusive)."""
    left, win_top, _, _ = window.geometry()
    out = window.desktop.run(["import", "-window", "root", "-crop",
                              f"1x{bottom - top}+{left + x}+{win_top + top}", "-depth", "8",
                              "txt:-"]).stdout
    colours = {}
    for line in out.splitlines():
        match = re.match(r"\s*0,(\d+):.*?#([0-9A-Fa-f]{6})", line)
        if match:
            colours[top + int(match.group(1))] = "#" + match.group(2).upper()
    return [colours.get(y) for y in range(top, bottom)]


def region_colours(window, x, y, width, height):
    """The set of colours in a rectangle of the window, from one capture."""
    left, top, _, _ = window.geometry()
    out = window.desktop.run(["import", "-window", "root", "-crop",
                              f"{width}x{height}+{left + x}+{top + y}", "-depth", "8",
                              "txt:-"]).stdout
    return {"#" + m.upper() for m in re.findall(r"#([0-9A-Fa-f]{6})", out)}


def runs_unlike(colours, background, top, tolerance=12):
    """(first row, last row) of each run of pixels that differ from the background."""
    runs, start = [], None
    for offset, colour in enumerate(colours + [background]):
        differs = colour is not None and colour_distance(colour, background) > tolerance
        if differs and start is None:
            start = offset
        elif not differs and start is not None:
            runs.append((top + start, top + offset - 1))
            start = None
    return runs


def capture(window, path):
    """The window's area of the screen as a PNG file."""
    left, top, width, height = window.geometry()
    window.desktop.run(["import", "-window", "root", "-crop", f"{width}x{height}+{left}+{top}",
                        "+repage", path])
    return path


def differing_pixels(desktop, first, second):
    result = desktop.run(["compare", "-metric", "AE", first, second, "null:"])
    try:
        return int(float(result.stderr.split()[0]))
    except (IndexError, ValueError):
        raise RuntimeError("compare failed: " + result.stderr)
