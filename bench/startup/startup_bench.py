"""Start-up and memory of the program against a bare web-view window (the reference shell) and
against Chromium in app mode, all started the same way on a fresh private desktop each time, in
turns (program, reference, Chromium, program, ...), so background load hits all of them alike.

Time to the loading page: process start until the dev hub receives the first request the
program makes after its loading page has finished loading (the program: the update check; the
reference: the hub's page, which it loads right after its loading page). The loading page
itself makes no request.
Time to the hub: process start until the dev hub receives the beacon that the hub's start page
(/messung/start, reached through a redirect from the root) sends from a double
requestAnimationFrame after its load event.
The shell's own share: from the finished load of the loading page (marked inside each program by
a preloaded library, load_marks.c) until the dev hub receives the request for the hub's root,
the engine's navigation; the bare window goes there at once, which is the ideal.
The same starts are measured again with the hub behind a delay proxy (delay_proxy.py) that holds
everything for 25 ms in each direction, a typical broadband round trip of 50 ms; those starts
skip the memory reading.
Memory, 5 s after that beacon: the own process's VmRSS, and the resident memory of every process
of the program's session (its web engine's processes included), each physical page counted once
(PSS sums, also logged, move with whatever else on the machine maps the same libraries)."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

from bench_session import (Child, Program, Session, machine_load, memory_of, note, now_ms,
                           print_row, spread_text, wait_until)

# Xvfb has no GPU: the web engines draw in software, as in the end-to-end tests.
SOFTWARE_DRAWING = {"LIBGL_ALWAYS_SOFTWARE": "1", "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
                    "GTK_A11Y": "none"}
SETTLE_SECONDS = 5
# Every program goes to the hub's root, which sends it on to the demo start page that carries
# only the paint beacon: the dev hub's report script would send more reports from our window
# (it reports the title bar appearing), and the web engine's network process grows by a few MiB
# for such a request.
SCENARIO = {"rules": [{"path": "/", "location": "/messung/start"}]}
# 25 ms each way: a typical broadband round trip.
NETWORK_DELAY_MS = 25


class MarkedProgram(Program):
    """A program (ours or the bare window) with the load marks preloaded."""

    def __init__(self, binary, desktop, root, marks_library):
        super().__init__(binary, desktop, root)
        self.marks_library = marks_library
        self.marks_file = os.path.join(root, "load-marks.txt")

    def start(self):
        env = self.desktop.env(LD_PRELOAD=self.marks_library,
                               KELVO_BENCH_LOAD_MARKS=self.marks_file, **SOFTWARE_DRAWING)
        self.child = Child(os.path.basename(self.binary), [self.binary], env=env,
                           log_path=self.log_file)

    def loading_page_loaded_ms(self):
        """When the loading page (the local scheme's first page) finished loading, or None."""
        try:
            with open(self.marks_file) as f:
                for line in f:
                    ms, uri = line.split(" ", 1)
                    if uri.startswith("app:"):
                        return int(ms)
        except FileNotFoundError:
            pass
        return None


def chromium_binary():
    """Debian's chromium, installed when missing; None (and why, on standard error) when it
    cannot be had, so that the other figures are still measured."""
    found = shutil.which("chromium")
    if found:
        return found
    note("chromium is not installed: installing Debian's chromium package with apt-get")
    install = ["apt-get", "install", "-y", "-q", "--no-install-recommends", "chromium"]
    try:
        if subprocess.run(install, stdout=sys.stderr).returncode != 0:
            # A machine whose package lists were never fetched knows no chromium yet.
            subprocess.run(["apt-get", "update", "-q"], stdout=sys.stderr)
            subprocess.run(install, stdout=sys.stderr)
    except OSError as error:
        note(f"cannot run apt-get: {error}")
    found = shutil.which("chromium")
    if not found:
        note("chromium could not be installed: the comparison with Chromium is left out, "
             "the other figures follow")
    return found


def certificate_spki_hash(cert):
    """base64 SHA-256 of the certificate's public key, for Chromium's per-key trust flag."""
    key = subprocess.run(["openssl", "x509", "-in", cert, "-pubkey", "-noout"], check=True,
                         capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=key,
                         check=True, capture_output=True).stdout
    digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=der, check=True,
                            capture_output=True).stdout
    return subprocess.run(["openssl", "base64", "-A"], input=digest, check=True,
                          capture_output=True).stdout.decode().strip()


class ChromiumApp:
    """Chromium in app mode on the hub, with a fresh profile; the dev hub's certificate is
    accepted by its public key only (--ignore-certificate-errors-spki-list), nothing else."""

    def __init__(self, binary, desktop, folder, url, spki):
        self.binary, self.desktop, self.folder = binary, desktop, folder
        self.url, self.spki = url, spki
        self.child = None

    def start(self):
        profile = os.path.join(self.folder, "chromium-profile")
        argv = [self.binary, f"--app={self.url}", f"--user-data-dir={profile}", "--no-first-run",
                "--no-default-browser-check", "--password-store=basic",
                f"--ignore-certificate-errors-spki-list={self.spki}"]
        if os.geteuid() == 0:
            argv.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
        self.child = Child("chromium", argv, env=self.desktop.env(**SOFTWARE_DRAWING),
                           log_path=os.path.join(self.folder, "chromium.log"))

    @property
    def pid(self):
        return self.child.pid

    def running(self):
        return self.child.running()

    def stop(self):
        self.child.stop()

    def log_text(self):
        with open(os.path.join(self.folder, "chromium.log"), errors="replace") as f:
            return f.read()


def timeline(requests, loaded_ms, started_ms):
    """Each request's path with its arrival after the loading page's load ("+"), or after the
    start ("at") for a program without a loading page."""
    if loaded_ms:
        return ", ".join(f"{r['path']} +{round(r['ms'] - loaded_ms)} ms" for r in requests)
    return ", ".join(f"{r['path']} at {round(r['ms'] - started_ms)} ms" for r in requests)


def one_start(session, kind, make_program, settle=True, proxy=None):
    """Starts one program on a fresh desktop; returns its timings (ms) and, with settle, its
    memory."""
    desktop, folder = session.new_desktop()
    program = make_program(desktop, folder)
    try:
        started = now_ms()
        program.start()

        def painted():
            if not program.running():
                raise RuntimeError(f"{kind} ended:\n" + program.log_text()[-2000:])
            return session.report_record(started, seite="messung-start", ereignis="gezeichnet",
                                         oben=True)

        connections_before = proxy.accepted if proxy else 0
        paint = wait_until(painted, 90, what=f"the hub's page painted in {kind}")
        first = session.first_request(started)
        root = session.first_request(started, path="/")
        memory = None
        if settle:
            time.sleep(SETTLE_SECONDS)
            memory = memory_of(program.pid)
            if not program.running():
                raise RuntimeError(f"{kind} ended before its memory was read")
        connections = proxy.accepted - connections_before if proxy else None
    finally:
        program.stop()
        desktop.stop()
    loaded = getattr(program, "loading_page_loaded_ms", lambda: None)()
    result = {"hub_ms": round(paint["ms"] - started), "memory": memory,
              "first_path": first["path"] if first else None,
              "loading_ms": round(first["ms"] - started) if first else None,
              "requests": session.requests_between(started, until_ms=root["ms"] if root else None),
              "share_ms": round(root["ms"] - loaded) if root and loaded else None}
    note(f"  {kind:10s} first request {result['first_path']} at {result['loading_ms']} ms, "
         f"loading page loaded at {round(loaded - started) if loaded else None} ms, "
         f"hub requested {result['share_ms']} ms later (requests {timeline(result['requests'], loaded, started)}"
         + (f", {connections} connections through the proxy" if proxy else "") + "), "
         f"hub painted at {result['hub_ms']} ms")
    if memory is None:
        return result
    note(f"  {kind:10s} own RSS "
         f"{memory['own_rss_kib'] / 1024:.1f} MiB (shared memory "
         f"{memory['own_shmem_kib'] / 1024:.1f} MiB of it), session resident "
         f"{(memory['tree_unique_kib'] or 0) / 1024:.1f} MiB, session PSS "
         f"{memory['tree_pss_kib'] / 1024:.1f} MiB, session RSS sum "
         f"{memory['tree_rss_kib'] / 1024:.1f} MiB; processes (PSS KiB) {memory['processes']}")
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--devhub", required=True)
    parser.add_argument("--devkeys", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--marks-library", required=True)
    parser.add_argument("--runs", type=int, default=int(os.environ.get("KELVO_BENCH_RUNS", "7")))
    parser.add_argument("--no-chromium", action="store_true")
    args = parser.parse_args()

    chromium = None if args.no_chromium else chromium_binary()
    spki = certificate_spki_hash(os.path.join(args.devkeys, "localhost.crt"))
    kinds = {
        "program": lambda d, f: MarkedProgram(args.program, d, f, args.marks_library),
        "reference": lambda d, f: MarkedProgram(args.reference, d, f, args.marks_library),
    }
    if chromium:
        kinds["chromium"] = lambda d, f: ChromiumApp(chromium, d, f, session.hub_url(), spki)

    results = {kind: [] for kind in kinds}
    with Session(args.devhub, args.devkeys, args.port, scenario=SCENARIO) as session:
        note(f"load average before: {machine_load()}")
        # One unmeasured start of each first: the files they map come from the disk once.
        for round_number in range(args.runs + 1):
            note(f"round {round_number}" + (" (warm-up, not counted)" if round_number == 0 else ""))
            for kind, make in kinds.items():
                result = one_start(session, kind, make)
                if round_number > 0:
                    results[kind].append(result)
        note(f"load average after: {machine_load()}")

    # The same two programs with the hub a network's distance away; no memory readings.
    distant = {kind: [] for kind in ("program", "reference")}
    with Session(args.devhub, args.devkeys, args.port, scenario=SCENARIO,
                 proxy_delay_ms=NETWORK_DELAY_MS) as session:
        note(f"hub {NETWORK_DELAY_MS} ms away each way; load average before: {machine_load()}")
        for round_number in range(args.runs + 1):
            note(f"round {round_number}" + (" (warm-up, not counted)" if round_number == 0 else ""))
            for kind in distant:
                result = one_start(session, kind, kinds[kind], settle=False, proxy=session.proxy)
                if round_number > 0:
                    distant[kind].append(result)
        note(f"load average after: {machine_load()}")

    ours, ref = results["program"], results["reference"]
    all_met = True
    for r in ours + distant["program"]:
        if r["first_path"] != "/programm/latest.json":
            note(f"warning: the program's first request was {r['first_path']}")
    for r in ref + distant["reference"]:
        if r["first_path"] != "/":
            note(f"warning: the reference's first request was {r['first_path']}")

    def column(runs, pick):
        return [pick(r) for r in runs if pick(r) is not None]

    def ms_row(figure, a, b, target, rule, ref_name):
        ta, tb = column(a[0], a[1]), column(b[0], b[1])
        return print_row(f"{figure} (vs {ref_name})", ta, tb,
                         spread_text(ta, "ms") if ta else "-", spread_text(tb, "ms") if tb else "-",
                         target, rule)

    def mib_row(figure, a, b, target, rule, ref_name):
        ma, mb = column(a[0], a[1]), column(b[0], b[1])
        return print_row(f"{figure} (vs {ref_name})", ma, mb,
                         spread_text(ma, "MiB", 1 / 1024, 1) if ma else "-",
                         spread_text(mb, "MiB", 1 / 1024, 1) if mb else "-", target, rule)

    def share_row(figure, a, b, allowance_ms, target):
        """The shell's own share against the bare window's: judged by the difference of the
        medians (allowance None: informative)."""
        sa, sb = column(a, share), column(b, share)
        rule, difference_text = None, None
        if sa and sb:
            difference = statistics.median(sa) - statistics.median(sb)
            difference_text = f"{difference:+.0f} ms"
            if allowance_ms is not None:
                rule = lambda _ratio: difference <= allowance_ms  # noqa: E731
        return print_row(f"{figure} (vs {bare})", sa, sb,
                         spread_text(sa, "ms") if sa else "-",
                         spread_text(sb, "ms") if sb else "-", target, rule, difference_text)

    share = lambda r: r["share_ms"]  # noqa: E731
    loading = lambda r: r["loading_ms"]  # noqa: E731
    hub = lambda r: r["hub_ms"]  # noqa: E731
    own = lambda r: r["memory"]["own_rss_kib"]  # noqa: E731
    # Only root may read the frame numbers that tell shared pages apart; others get PSS sums.
    counted_once = all(r["memory"]["tree_unique_kib"]
                       for runs in results.values() for r in runs)
    tree_key = "tree_unique_kib" if counted_once else "tree_pss_kib"
    tree = lambda r: r["memory"][tree_key]  # noqa: E731
    memory_kind = "" if counted_once else ", PSS"
    bare = "bare web view"
    far_ours, far_ref = distant["program"], distant["reference"]
    away = f"hub {NETWORK_DELAY_MS} ms away"
    round_trip = 2 * NETWORK_DELAY_MS
    all_met &= ms_row("start: time to loading page", (ours, loading), (ref, loading),
                      "<= 1.10x", lambda x: x <= 1.10, bare)
    all_met &= ms_row("start: time to hub painted", (ours, hub), (ref, hub),
                      "<= 1.05x", lambda x: x <= 1.05, bare)
    all_met &= share_row("start: loading page loaded to hub requested", ours, ref, None,
                         "(none)")
    all_met &= ms_row(f"start: time to loading page, {away}", (far_ours, loading),
                      (far_ref, loading), "<= 1.10x", lambda x: x <= 1.10, bare)
    all_met &= ms_row(f"start: time to hub painted, {away}", (far_ours, hub), (far_ref, hub),
                      "<= 1.05x", lambda x: x <= 1.05, bare)
    all_met &= share_row(f"start: loading page loaded to hub requested, {away}", far_ours,
                         far_ref, round_trip, f"<= +{round_trip} ms")
    all_met &= mib_row("memory: own process RSS", (ours, own), (ref, own),
                       "<= 1.03x", lambda x: x <= 1.03, bare)
    all_met &= mib_row("memory: with engine processes" + memory_kind, (ours, tree), (ref, tree),
                       "<= 1.05x", lambda x: x <= 1.05, bare)
    if chromium:
        chrome = results["chromium"]
        all_met &= ms_row("start: time to hub painted", (ours, hub), (chrome, hub),
                          "< 1.00x", lambda x: x < 1.0, "Chromium --app")
        all_met &= mib_row("memory: all processes" + memory_kind, (ours, tree), (chrome, tree),
                           "< 1.00x", lambda x: x < 1.0, "Chromium --app")
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
