"""Scripts run inside the program's own pages through the web engine's remote inspector, for
cases that a hub page cannot show (the local page's own rights). Python standard library only:
a minimal WebSocket client and the inspector's target and runtime messages."""

import base64
import json
import os
import random
import re
import socket
import struct
import time
import urllib.request

from .processes import Child, wait_until
from .program import Program


def free_port():
    """A free loopback port below the ephemeral range: polling a closed port inside that range
    can connect the socket to itself and take the port from the server about to listen."""
    with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
        ephemeral_start = int(f.read().split()[0])
    low, high = 10000, min(ephemeral_start, 32768)
    for _ in range(200 if high - low >= 1000 else 0):
        port = random.randrange(low, high)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class InspectableProgram(Program):
    """The program with the web engine's remote inspector listening on a loopback port. Only
    development builds let the inspector in (release builds turn developer extras off)."""

    def __init__(self, binary, desktop, root, inspector_port):
        super().__init__(binary, desktop, root)
        self.inspector_port = inspector_port

    def start(self):
        env = self.desktop.env(LIBGL_ALWAYS_SOFTWARE="1", WEBKIT_DISABLE_DMABUF_RENDERER="1",
                               GTK_A11Y="none",
                               WEBKIT_INSPECTOR_HTTP_SERVER=f"127.0.0.1:{self.inspector_port}")
        self.child = Child("kelvo-hub", [self.binary], env=env, log_path=self.log_file)


class WebSocket:
    """Just enough of RFC 6455 for a client: text frames out (masked), text frames in."""

    def __init__(self, host, port, path, timeout=10):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                raise ConnectionError("the inspector closed the connection during the handshake")
            head += chunk
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise ConnectionError("no WebSocket upgrade: " + head.decode(errors="replace"))

    def close(self):
        self.sock.close()

    def send_text(self, text):
        data = text.encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(data) < 126:
            header += bytes([0x80 | len(data)])
        elif len(data) < 1 << 16:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(data))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(data))
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(data))
        self.sock.sendall(header + mask + masked)

    def _exactly(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("the inspector closed the connection")
            data += chunk
        return data

    def receive_text(self, timeout):
        self.sock.settimeout(timeout)
        message = b""
        while True:
            first, second = self._exactly(2)
            opcode, final = first & 0x0F, first & 0x80
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._exactly(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._exactly(8))[0]
            mask = self._exactly(4) if second & 0x80 else None
            payload = self._exactly(length)
            if mask:
                payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
            if opcode == 0x8:
                raise ConnectionError("the inspector closed the connection")
            if opcode == 0x9:  # ping: answer, then keep reading
                self.sock.sendall(bytes([0x8A, 0x80 | len(payload)]) + b"\0\0\0\0" + payload)
                continue
            if opcode in (0x0, 0x1, 0x2):
                message += payload
                if final:
                    return message.decode()


class PageInspector:
    """Runs expressions in the main world of the window's top document."""

    def __init__(self, port, timeout=20):
        self.port = port
        path = wait_until(self._page_socket, timeout, interval=0.2,
                          what="the inspector to list the window's page")
        self.socket = WebSocket("127.0.0.1", port, path)
        self.next_id = 0
        self.page_target = wait_until(self._page_target, timeout, what="the page target")

    def close(self):
        self.socket.close()

    def _page_socket(self):
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/", timeout=2) as response:
                listing = response.read().decode(errors="replace")
        except OSError:
            return None
        match = re.search(r"/socket/(\d+)/(\d+)/WebPage", listing)
        return match.group(0) if match else None

    def _page_target(self):
        try:
            message = json.loads(self.socket.receive_text(2))
        except socket.timeout:
            return None
        if message.get("method") == "Target.targetCreated":
            info = message["params"]["targetInfo"]
            if info.get("type") == "page":
                return info["targetId"]
        return None

    def call(self, method, params, timeout=10):
        """The result of one of the inspector's commands for the page."""
        self.next_id += 1
        inner_id = self.next_id
        inner = json.dumps({"id": inner_id, "method": method, "params": params})
        self.next_id += 1
        self.socket.send_text(json.dumps({
            "id": self.next_id, "method": "Target.sendMessageToTarget",
            "params": {"targetId": self.page_target, "message": inner}}))
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no answer from the inspector to {method}")
            message = json.loads(self.socket.receive_text(left))
            if message.get("method") == "Target.dispatchMessageFromTarget":
                answer = json.loads(message["params"]["message"])
                if answer.get("id") == inner_id:
                    if "error" in answer:
                        raise RuntimeError(f"{method} failed: {answer['error']}")
                    return answer["result"]
            elif message.get("method") == "Target.targetCreated":
                # A navigation made a new page target; later calls go there.
                info = message["params"]["targetInfo"]
                if info.get("type") == "page":
                    self.page_target = info["targetId"]

    def send_to_page(self, method, params=None, target=None):
        """Sends one of the inspector's commands to the page (or `target`) without waiting."""
        self.next_id += 1
        inner = json.dumps({"id": self.next_id, "method": method, "params": params or {}})
        self.next_id += 1
        self.socket.send_text(json.dumps({
            "id": self.next_id, "method": "Target.sendMessageToTarget",
            "params": {"targetId": target or self.page_target, "message": inner}}))

    def watch_console(self):
        """From now on the console of every document the window shows is collected, also of
        one in a new web process: the engine holds each new page target until its console is
        on. Collected by read_console()."""
        self.next_id += 1
        self.socket.send_text(json.dumps({"id": self.next_id, "method": "Target.setPauseOnStart",
                                          "params": {"pauseOnStart": True}}))
        self.send_to_page("Console.enable")
        self.console = []

    def read_console(self, seconds, until=None):
        """Reads the inspector's messages for that long, or, given `until` (a text), until a
        console message with that text has come, for at most that long; returns (target, text) of
        each console message collected since watch_console()."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if until is not None and any(text == until for _, text in self.console):
                return list(self.console)
            if left <= 0:
                if until is not None:
                    raise TimeoutError(f"the console message {until!r} did not come")
                return list(self.console)
            try:
                message = json.loads(self.socket.receive_text(left))
            except socket.timeout:
                continue
            method = message.get("method")
            params = message.get("params", {})
            if method == "Target.targetCreated":
                info = params["targetInfo"]
                if info.get("type") == "page":
                    self.send_to_page("Console.enable", target=info["targetId"])
                    if info.get("isPaused"):
                        self.next_id += 1
                        self.socket.send_text(json.dumps({
                            "id": self.next_id, "method": "Target.resume",
                            "params": {"targetId": info["targetId"]}}))
            elif method == "Target.didCommitProvisionalTarget":
                self.page_target = params["newTargetId"]
            elif method == "Target.dispatchMessageFromTarget":
                inner = json.loads(params["message"])
                if inner.get("method") == "Console.messageAdded":
                    self.console.append((params["targetId"],
                                         inner["params"]["message"].get("text", "")))

    def evaluate(self, expression, timeout=10):
        """The expression's value, which must be JSON-serialisable."""
        result = self.call("Runtime.evaluate", {
            "expression": f"JSON.stringify(({expression}))", "returnByValue": True}, timeout)
        if result.get("wasThrown"):
            raise RuntimeError("the expression threw: " + json.dumps(result["result"]))
        value = result["result"].get("value")
        return None if value is None else json.loads(value)

    def run_async(self, body, timeout=30):
        """Runs an async function body in the page and returns what it returns (JSON)."""
        slot = "__kelvoPruefung"
        self.evaluate(f"(window.{slot} = undefined, (async () => {{ {body} }})().then("
                      f"(v) => {{ window.{slot} = {{ v: v === undefined ? null : v }}; }},"
                      f"(e) => {{ window.{slot} = {{ e: String(e) }}; }}), true)")
        outcome = wait_until(lambda: self.evaluate(f"window.{slot} || null"), timeout,
                             interval=0.1, what="the page's script to finish")
        if "e" in outcome:
            raise RuntimeError("the page's script failed: " + outcome["e"])
        return outcome["v"]
