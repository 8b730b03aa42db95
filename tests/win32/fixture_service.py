"""A Linux-side service that a ctest fixture starts and stops for the Windows tests: started as a
process group of its own with its output in a log, it says it is ready by publishing its control
port in <state>/port; the tests read that file."""

import os
import signal
import subprocess
import sys
import time


def publish_port(state, port):
    """Makes the control port known at once, never as a half-written file."""
    partial = os.path.join(state, "port.partial")
    with open(partial, "w") as f:
        f.write(str(port))
    os.replace(partial, os.path.join(state, "port"))


def start(state, script, arguments, log_name, what):
    """Starts `script serve state arguments...` and waits until it has published its port;
    0 when it has, 1 (and where to look, on standard error) when it ended or took too long."""
    stop(state)
    os.makedirs(state, exist_ok=True)
    port_file = os.path.join(state, "port")
    if os.path.exists(port_file):
        os.remove(port_file)
    log_path = os.path.join(state, log_name)
    with open(log_path, "wb") as log:
        process = subprocess.Popen(
            [sys.executable, os.path.abspath(script), "serve", state, *arguments],
            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
            start_new_session=True)
    with open(os.path.join(state, "pid"), "w") as f:
        f.write(str(process.pid))
    for _ in range(200):
        if os.path.exists(port_file):
            return 0
        if process.poll() is not None:
            break
        time.sleep(0.05)
    print(f"{what} did not start; see {log_path}", file=sys.stderr)
    return 1


def stop(state):
    """Ends the service and everything it started (its process group)."""
    pid_file = os.path.join(state, "pid")
    if os.path.exists(pid_file):
        try:
            os.killpg(int(open(pid_file).read()), signal.SIGTERM)
        except (ValueError, ProcessLookupError):
            pass
        os.remove(pid_file)
    return 0
