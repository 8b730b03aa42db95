#!/usr/bin/env python3
"""HTTPS servers on loopback for the Windows tests, which run under Wine and reach them over
127.0.0.1: the same real TLS with the test certificate that the Linux tests' in-process server
gives. A Windows test asks for a server, gives it its answers and reads what it received through a
control port, one JSON object per line each way (tests/win32/support/https_test_server.cpp).

  https_test_server.py start <state folder> <certificate> <key>   (a ctest fixture)
  https_test_server.py stop <state folder>
"""

import base64
import http.server
import json
import signal
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

import fixture_service


class Answer:
    """What a path answers: status, headers and body, and how it is sent."""

    def __init__(self, spec):
        self.status = spec.get("status", 200)
        self.headers = spec.get("headers", [])
        self.body = base64.b64decode(spec.get("body", ""))
        self.delay_ms = spec.get("delay_ms", 0)
        self.stall = spec.get("stall", False)
        self.pieces = [base64.b64decode(p) for p in spec.get("pieces", [])]
        self.pause_ms = spec.get("pause_ms", 0)
        self.announce_length = spec.get("announce_length", True)
        self.drop = spec.get("drop")  # {"prefix": base64, "length": n}


class Instance:
    """One HTTPS server with its answers and the requests it received."""

    def __init__(self, context, port=0):
        self.lock = threading.Condition()
        self.answers = {}
        self.requests = []
        self.stopping = False
        self.release_generation = 0
        instance = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                instance.answer(self)

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def finish_request(self, request, client_address):
                # The handshake runs on the connection's own thread, not in accept().
                try:
                    request = context.wrap_socket(request, server_side=True)
                except (ssl.SSLError, OSError):
                    request.close()
                    return
                super().finish_request(request, client_address)

        self.server = Server(("127.0.0.1", port), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def wait(self, seconds):
        """Waits, ending early on shutdown; False when shutting down."""
        end = time.monotonic() + seconds
        with self.lock:
            while not self.stopping:
                left = end - time.monotonic()
                if left <= 0:
                    return True
                self.lock.wait(left)
            return False

    def answer(self, handler):
        target = handler.path
        path = urllib.parse.unquote(urllib.parse.urlsplit(target).path)
        with self.lock:
            self.requests.append({
                "method": handler.command,
                "target": target,
                "path": path,
                "headers": [[k, v] for k, v in handler.headers.items()],
                "client_port": handler.client_address[1],
            })
            answer = self.answers.get(path)
            generation = self.release_generation
        if answer is None:
            self.send(handler, 404, [], b"")
            return
        if answer.stall:
            with self.lock:
                while not self.stopping and self.release_generation == generation:
                    self.lock.wait()
            self.send(handler, 503, [], b"")
            return
        if answer.delay_ms and not self.wait(answer.delay_ms / 1000):
            self.send(handler, 503, [], b"")
            return
        if answer.drop is not None:
            prefix = base64.b64decode(answer.drop["prefix"])
            handler.send_response(answer.status)
            handler.send_header("Content-Length", str(answer.drop["length"]))
            handler.end_headers()
            handler.wfile.write(prefix)
            handler.wfile.flush()
            handler.close_connection = True
            handler.connection.shutdown(socket.SHUT_RDWR)
            return
        if answer.pieces:
            handler.send_response(answer.status)
            for name, value in answer.headers:
                handler.send_header(name, value)
            if answer.announce_length:
                handler.send_header("Content-Length", str(sum(len(p) for p in answer.pieces)))
            else:
                handler.send_header("Transfer-Encoding", "chunked")
            handler.end_headers()
            for i, piece in enumerate(answer.pieces):
                if i > 0 and not self.wait(answer.pause_ms / 1000):
                    return
                if answer.announce_length:
                    handler.wfile.write(piece)
                else:
                    handler.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                handler.wfile.flush()
            if not answer.announce_length:
                handler.wfile.write(b"0\r\n\r\n")
            return
        self.send(handler, answer.status, answer.headers, answer.body)

    @staticmethod
    def send(handler, status, headers, body):
        handler.send_response(status)
        for name, value in headers:
            handler.send_header(name, value)
        if status != 204 and status != 304:
            handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        if status != 204 and status != 304:
            handler.wfile.write(body)

    def release(self):
        with self.lock:
            self.release_generation += 1
            self.lock.notify_all()

    def stop(self):
        with self.lock:
            self.stopping = True
            self.lock.notify_all()
        self.server.shutdown()
        self.server.server_close()


class Proxy:
    """An HTTP proxy that only tunnels (CONNECT), recording where each tunnel went."""

    def __init__(self):
        self.lock = threading.Lock()
        self.targets = []
        proxy = self

        class Tunnel(socketserver.StreamRequestHandler):
            def handle(self):
                request = self.rfile.readline().decode("latin-1").split()
                while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                    pass
                if len(request) < 2 or request[0] != "CONNECT":
                    self.wfile.write(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
                    return
                with proxy.lock:
                    proxy.targets.append(request[1])
                host, _, port = request[1].rpartition(":")
                try:
                    upstream = socket.create_connection((host.strip("[]"), int(port)))
                except OSError:
                    self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
                    return
                self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
                self.wfile.flush()
                pipe(self.connection, upstream)

        class Server(socketserver.ThreadingTCPServer):
            daemon_threads = True

        self.server = Server(("127.0.0.1", 0), Tunnel)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def release(self):
        pass

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def pipe(a, b):
    """Copies both ways until either side closes."""

    def copy(source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    other = threading.Thread(target=copy, args=(b, a), daemon=True)
    other.start()
    copy(a, b)
    other.join()
    b.close()


def unused_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def serve(state, certificate, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    instances = {}
    lock = threading.Lock()

    def handle(command):
        op = command["op"]
        if op == "create":
            # A given port stands in for a server whose address a program has compiled in.
            instance = Instance(context, command.get("port", 0))
            with lock:
                instances[instance.port] = instance
            return {"port": instance.port}
        if op == "unused_port":
            return {"port": unused_port()}
        if op == "create_proxy":
            instance = Proxy()
            with lock:
                instances[instance.port] = instance
            return {"port": instance.port}
        with lock:
            instance = instances.get(command["port"])
        if instance is None:
            return {"error": "no server on port %s" % command.get("port")}
        if op == "tunnels":
            with instance.lock:
                return {"targets": list(instance.targets)}
        if op == "answer":
            with instance.lock:
                instance.answers[command["path"]] = Answer(command["answer"])
            return {}
        if op == "requests":
            with instance.lock:
                return {"requests": list(instance.requests)}
        if op == "release":
            instance.release()
            return {}
        if op == "destroy":
            with lock:
                instances.pop(instance.port, None)
            instance.stop()
            return {}
        return {"error": "unknown operation " + op}

    class Control(socketserver.StreamRequestHandler):
        def handle(self):
            for line in self.rfile:
                try:
                    reply = handle(json.loads(line))
                except Exception as error:  # the test sees the reason
                    reply = {"error": repr(error)}
                self.wfile.write(json.dumps(reply).encode() + b"\n")
                self.wfile.flush()

    class ControlServer(socketserver.ThreadingTCPServer):
        daemon_threads = True
        allow_reuse_address = True

    control = ControlServer(("127.0.0.1", 0), Control)
    fixture_service.publish_port(state, control.server_address[1])
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    control.serve_forever()


def start(state, certificate, key):
    return fixture_service.start(state, __file__, [certificate, key], "server.log",
                                 "the test server")


def stop(state):
    return fixture_service.stop(state)


if __name__ == "__main__":
    action = sys.argv[1] if len(sys.argv) > 1 else ""
    if action == "start" and len(sys.argv) == 5:
        sys.exit(start(*sys.argv[2:]))
    if action == "serve" and len(sys.argv) == 5:
        serve(*sys.argv[2:])
    elif action == "stop" and len(sys.argv) == 3:
        sys.exit(stop(sys.argv[2]))
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
