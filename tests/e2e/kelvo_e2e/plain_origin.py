"""A plain-http origin on the loopback (no TLS), for pages that must come from the hub's host
without https. Serves fixed pages from memory on a free port of 127.0.0.1."""

import http.server
import threading


class PlainOrigin:
    def __init__(self, pages, host="127.0.0.1"):
        """pages: path -> (content type, body text). host: the address to listen on; loopback
        addresses count as secure to the engine, another of the machine's addresses does not."""
        self.pages = pages
        self.host = host
        self.requests = []
        origin = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                origin.requests.append(self.path)
                page = origin.pages.get(self.path.split("?", 1)[0])
                body = (page[1] if page else "Nicht gefunden\n").encode()
                self.send_response(200 if page else 404)
                self.send_header("Content-Type", page[0] if page else "text/plain")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer((host, 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def start(self):
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
