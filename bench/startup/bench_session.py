"""What the desktop benchmarks share: the end-to-end harness's private desktop and dev hub,
process start and page timings read from the dev hub's records, memory of a process tree,
medians with their spread, and the KELVO_BENCH rows that scripts/bench.sh gathers."""

import array
import os
import shutil
import statistics
import sys
import tempfile
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))

from kelvo_e2e.desktop import Desktop  # noqa: E402
from kelvo_e2e.devhub import DevHub  # noqa: E402
from kelvo_e2e.processes import Child, wait_until  # noqa: E402
from kelvo_e2e.program import Program  # noqa: E402
from delay_proxy import DelayProxy  # noqa: E402

__all__ = ["Desktop", "DevHub", "Child", "Program", "wait_until", "Session", "note"]


def note(text):
    """Progress and raw figures go to standard error; only the rows go to standard output."""
    print(text, file=sys.stderr, flush=True)


def now_ms():
    return time.time() * 1000.0


class Session:
    """One dev hub for the whole run; a fresh desktop (Xvfb, openbox, session bus, XDG
    folders) for every start of a program."""

    def __init__(self, devhub, devkeys, port, scenario=None, proxy_delay_ms=None):
        """With proxy_delay_ms the programs still reach the hub on `port`, through a delay
        proxy there; the dev hub itself listens two ports further on."""
        self.root = tempfile.mkdtemp(prefix="kelvo-bench-")
        self.cert = os.path.join(devkeys, "localhost.crt")
        self.key = os.path.join(devkeys, "localhost.key")
        self.port = port
        hub_port = port if proxy_delay_ms is None else port + 2
        self.hub = DevHub(devhub, self.root, self.cert, self.key, hub_port, scenario=scenario)
        self.proxy = None if proxy_delay_ms is None else DelayProxy(port, hub_port,
                                                                   proxy_delay_ms)
        self._runs = 0

    def __enter__(self):
        self.hub.start()
        if self.proxy:
            self.proxy.start()
        return self

    def __exit__(self, *exc):
        if self.proxy:
            self.proxy.stop()
        self.hub.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def hub_url(self, path="/"):
        return f"https://localhost:{self.port}{path}"

    def new_desktop(self):
        self._runs += 1
        folder = os.path.join(self.root, f"run{self._runs}")
        os.makedirs(folder)
        desktop = Desktop(folder)
        desktop.start()
        return desktop, folder

    # -- what the dev hub saw ---------------------------------------------------------------

    def first_request(self, since_ms, path=None):
        """The first request (not a report or a control call) received at or after since_ms,
        for the given path if one is given."""
        for record in self.hub.records():
            if (record["kind"] == "request" and record["ms"] >= since_ms
                    and (path is None or record["path"] == path)):
                return record
        return None

    def requests_between(self, since_ms, until_ms=None):
        """The requests received from since_ms up to until_ms, in order."""
        return [record for record in self.hub.records()
                if record["kind"] == "request" and record["ms"] >= since_ms
                and (until_ms is None or record["ms"] <= until_ms)]

    def report_record(self, since_ms, **match):
        """The first page report since since_ms whose fields equal the given values, with the
        dev hub's receipt time in record["ms"]."""
        for record in self.hub.records():
            report = record.get("report")
            if (record["kind"] == "report" and record["ms"] >= since_ms
                    and isinstance(report, dict)
                    and all(report.get(k) == v for k, v in match.items())):
                return record
        return None


# -- memory of a process and of its whole tree ----------------------------------------------

def _status_kib(pid, field):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return 0


def _rollup_kib(pid, field):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        pass
    return 0


def _name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except FileNotFoundError:
        return "?"


def session_pids(session_id):
    """Every process of a session. Each program is started in a session of its own, so this is
    the program and everything it started, reparented helpers included."""
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.getsid(int(entry)) == session_id:
                    pids.append(int(entry))
            except (ProcessLookupError, PermissionError):
                pass
    return sorted(pids)


_PAGE = os.sysconf("SC_PAGE_SIZE")
_PRESENT = 1 << 63
_FRAME_MASK = (1 << 55) - 1


def _resident_ranges(pid):
    """(start, end) of every mapping of the process that has resident pages."""
    ranges, current = [], None
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                head = line.split(None, 1)[0]
                if not head.endswith(":"):
                    start, end = head.split("-")
                    current = (int(start, 16), int(end, 16))
                elif head == "Rss:" and current and int(line.split()[1]) > 0:
                    ranges.append(current)
    except (FileNotFoundError, ProcessLookupError):
        pass
    return ranges


def _resident_frames(pid):
    """The physical page frames the process has resident (needs root: the kernel hides frame
    numbers from others)."""
    frames = set()
    zero_chunk = bytes(4096)
    try:
        with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
            for start, end in _resident_ranges(pid):
                offset = start // _PAGE * 8
                remaining = (end - start) // _PAGE * 8
                while remaining > 0:
                    pagemap.seek(offset)
                    chunk = pagemap.read(min(remaining, len(zero_chunk)))
                    if not chunk:
                        break
                    offset += len(chunk)
                    remaining -= len(chunk)
                    if chunk == zero_chunk[:len(chunk)]:
                        continue  # nothing resident in this stretch
                    entries = array.array("Q")
                    entries.frombytes(chunk)
                    frames.update(e & _FRAME_MASK for e in entries if e & _PRESENT)
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        pass
    frames.discard(0)  # frame numbers hidden: no answer rather than a wrong one
    return frames


def memory_of(pid):
    """Own resident set (VmRSS) of the process, and the resident memory of its whole session:
    every physical page that any of its processes has resident, counted once. Unlike a sum of
    PSS, this does not change when unrelated programs on the machine map the same libraries.
    PSS and RSS summed over the session and the own RSS's shared memory are kept for the log."""
    pids = session_pids(os.getsid(pid))
    tree = {p: (_name(p), _rollup_kib(p, "Pss"), _status_kib(p, "VmRSS")) for p in pids}
    frames = set()
    for p in pids:
        frames |= _resident_frames(p)
    return {
        "own_rss_kib": _status_kib(pid, "VmRSS"),
        # Shared memory in the own RSS: mostly the X server's shared-memory frames, whose number
        # (one or two of the window's size) varies from start to start in every web-view program.
        "own_shmem_kib": _status_kib(pid, "RssShmem"),
        "tree_unique_kib": len(frames) * _PAGE // 1024 if frames else None,
        "tree_pss_kib": sum(v[1] for v in tree.values()),
        "tree_rss_kib": sum(v[2] for v in tree.values()),
        "processes": {f"{name}:{p}": pss for p, (name, pss, _) in tree.items()},
    }


# -- figures --------------------------------------------------------------------------------

def spread_text(values, unit, scale=1.0, digits=0):
    """Median with the smallest and largest value and the number of samples:
    '812 ms [760..900] n=7'."""
    fmt = f"{{:.{digits}f}}"
    med = statistics.median(values) * scale
    return (f"{fmt.format(med)} {unit} "
            f"[{fmt.format(min(values) * scale)}..{fmt.format(max(values) * scale)}] "
            f"n={len(values)}")


def print_row(figure, ours, reference, ours_text, reference_text, target_text, met_rule,
              comparison_text=None):
    """One KELVO_BENCH row. met_rule(ratio) decides whether the target is met; None prints an
    informative row without a target. comparison_text replaces the ratio column for a figure
    whose target is not a ratio (the ratio follows it in brackets)."""
    if not ours or not reference:
        print(f"KELVO_BENCH\t{figure}\t-\t-\t-\t{target_text}\tno", flush=True)
        return False
    ratio = statistics.median(ours) / statistics.median(reference)
    met = "info" if met_rule is None else ("yes" if met_rule(ratio) else "no")
    compared = f"{ratio:.2f}x" if comparison_text is None else f"{comparison_text} ({ratio:.2f}x)"
    print(f"KELVO_BENCH\t{figure}\t{ours_text}\t{reference_text}\t{compared}\t{target_text}\t"
          f"{met}", flush=True)
    return met != "no"


def machine_load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])
