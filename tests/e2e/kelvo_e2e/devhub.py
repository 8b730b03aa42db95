"""The dev hub under test control: one scenario per run, records read back from its file."""

import http.client
import json
import os
import socket
import ssl
import subprocess
import time

from .processes import Child, wait_until


def make_certificate(folder):
    """A throw-away certificate for localhost, for runs that do not involve the program."""
    cert = os.path.join(folder, "localhost.crt")
    key = os.path.join(folder, "localhost.key")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
         "-nodes", "-days", "2", "-subj", "/CN=localhost", "-addext",
         "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", key, "-out", cert],
        check=True, capture_output=True)
    return cert, key


class DevHub:
    def __init__(self, binary, root, cert, key, port, second_port=None, scenario=None):
        self.binary = binary
        self.root = root
        self.cert = cert
        self.key = key
        self.port = port
        self.second_port = second_port or port + 1
        self.scenario = scenario or {}
        self.record_file = os.path.join(root, "devhub-records.jsonl")
        self.log_file = os.path.join(root, "devhub.log")
        self.child = None

    def start(self, env=None, wait_for_port=240):
        # Another run (another build folder) may hold the fixed port: wait for our turn.
        deadline = time.monotonic() + wait_for_port
        while True:
            wait_until(lambda: not self._taken(self.port) and not self._taken(self.second_port),
                       max(deadline - time.monotonic(), 0.1), interval=0.5,
                       what=f"port {self.port} to be free")
            if self._start_once(env) or time.monotonic() > deadline:
                break
            self.child.stop()
        if not self.child.running():
            raise RuntimeError("kelvo-devhub ended at start:\n" + self.log_text())

    def _start_once(self, env):
        """False when another hub took the port between our check and our start."""
        scenario_file = os.path.join(self.root, "scenario.json")
        with open(scenario_file, "w") as f:
            json.dump(self.scenario, f)
        log_start = len(self.log_text())
        self.child = Child(
            "kelvo-devhub",
            [self.binary, "--port", str(self.port), "--second-port", str(self.second_port),
             "--cert", self.cert, "--key", self.key, "--scenario", scenario_file,
             "--record", self.record_file],
            env=env, log_path=self.log_file)
        # Its own word, not an open port: the ports may belong to another build's hub.
        wait_until(lambda: "listening on" in self.log_text()[log_start:]
                   or not self.child.running(), 10, what="the dev hub to listen")
        return self.child.running() or "cannot listen" not in self.log_text()[log_start:]

    def stop(self):
        if self.child:
            self.child.stop()

    @staticmethod
    def _taken(port):
        # A trial bind, not a connection: both ports lie in the ephemeral range, where a connect
        # to a closed port can connect the socket to itself and leave the port blocked.
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
            probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                probe.bind(("127.0.0.1", port))
                return False
            except OSError:
                return True

    def log_text(self):
        try:
            with open(self.log_file, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    # -- records --------------------------------------------------------------------------

    def records(self):
        try:
            with open(self.record_file, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.endswith("\n")]
        except FileNotFoundError:
            return []

    def requests(self, path=None, port=None):
        return [r for r in self.records() if r["kind"] == "request"
                and (path is None or r["path"] == path) and (port is None or r["port"] == port)]

    def reports(self, since_ms=0, **match):
        """Reports received since since_ms (epoch ms) whose fields equal the given values
        (seite="start", ereignis="load", ...)."""
        return [r["report"] for r in self.records()
                if r["kind"] == "report" and isinstance(r["report"], dict) and r["ms"] >= since_ms
                and all(r["report"].get(k) == v for k, v in match.items())]

    def wait_for_report(self, timeout, since_ms=0, **match):
        return wait_until(lambda: (self.reports(since_ms, **match) or [None])[0], timeout,
                          what=f"a page report {match}")

    def wait_for_request(self, path, timeout, port=None):
        return wait_until(lambda: (self.requests(path, port) or [None])[0], timeout,
                          what=f"a request for {path}")

    # -- talking to it --------------------------------------------------------------------

    def tls_context(self):
        context = ssl.create_default_context(cafile=self.cert)
        context.verify_flags |= ssl.VERIFY_X509_PARTIAL_CHAIN
        return context

    def fetch(self, path, method="GET", body=None, headers=None, port=None, timeout=10):
        """One request; returns (status, headers as a lower-case dict, body bytes)."""
        connection = http.client.HTTPSConnection("localhost", port or self.port,
                                                 context=self.tls_context(), timeout=timeout)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            data = response.read()
            return (response.status, {k.lower(): v for k, v in response.getheaders()}, data)
        finally:
            connection.close()

    def set_scenario(self, scenario):
        status, _, body = self.fetch("/__devhub/scenario", "POST", json.dumps(scenario))
        if status != 204:
            raise RuntimeError(f"scenario refused ({status}): {body.decode(errors='replace')}")
