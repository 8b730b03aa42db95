"""The page bridge's round trip, timed inside the program by a dev hub page: invoke of
"plugin:window|is_maximized" until its promise resolves, over the custom protocol and over the
native channel, against a plain fetch to the same ipc endpoint that the shell answers before any
dispatch (a POST without the invoke key, answered by the request checks with a text only they
produce), in the same program and the same run. WebKit gives pages a clock of whole
milliseconds, so a single call (well under one) cannot be timed: the page times batches of 25
calls in a row, 40 batches of each kind, interleaved, and each figure is the median of the 40
batch means (1000 calls)."""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "startup"))

from bench_session import (Program, Session, machine_load, note, now_ms,  # noqa: E402
                           print_row, wait_until)

# The program navigates to the hub's root; the root sends it on to the measuring page, which
# goes on to its native-channel twin by itself.
SCENARIO = {"rules": [{"path": "/", "location": "/messung/bruecke"}]}


def wait_for_figures(session, program, since, way):
    def report():
        if not program.running():
            raise RuntimeError("the program ended:\n" + program.log_text()[-2000:])
        for event in ("bruecke", "fehler"):
            record = session.report_record(since, seite="messung-bruecke", weg=way,
                                           ereignis=event)
            if record:
                return record["report"]
        return None

    report = wait_until(report, 180, interval=0.5, what=f"the bridge figures ({way})")
    if report["ereignis"] == "fehler":
        raise RuntimeError(f"the measuring page ({way}) failed: {report['text']}")
    note(f"  {way}: the page's clock moves in steps of {report['zeitstufe_ms'] * 1000:.0f} us")
    for name, reason in report.get("ausgelassen", {}).items():
        note(f"  {way}: {name} not measured: {reason}")
    for name, figures in report["ergebnis"].items():
        note(f"  {way}: {name}: {figures}")
    return report["ergebnis"]


def us_text(figures):
    return (f"{figures['median_ms'] * 1000:.0f} us [p10 {figures['p10_ms'] * 1000:.0f}.."
            f"p90 {figures['p90_ms'] * 1000:.0f}]")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--devhub", required=True)
    parser.add_argument("--devkeys", required=True)
    parser.add_argument("--port", type=int, required=True)
    args = parser.parse_args()

    with Session(args.devhub, args.devkeys, args.port, scenario=SCENARIO) as session:
        note(f"load average before: {machine_load()}")
        desktop, folder = session.new_desktop()
        program = Program(args.program, desktop, folder)
        try:
            since = now_ms()
            program.start()
            protocol = wait_for_figures(session, program, since, "protokoll")
            native = wait_for_figures(session, program, since, "nativ")
        finally:
            program.stop()
            desktop.stop()
        note(f"load average after: {machine_load()}")

    reference = protocol.get("ohneDispatch")
    all_met = True
    for figure, ours, target, rule in (
            ("bridge round trip, custom protocol", protocol["aufruf"], "<= 1.15x",
             lambda x: x <= 1.15),
            ("bridge round trip, native channel", native["aufruf"], "(none)", None)):
        all_met &= print_row(f"{figure} (vs fetch without dispatch)",
                             [ours["median_ms"]], [reference["median_ms"]] if reference else [],
                             us_text(ours), us_text(reference) if reference else "-",
                             target, rule)
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
