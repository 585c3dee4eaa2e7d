"""Another web site on the loopback address 127.0.0.2 (a free port), foreign to the stand-in's
origin: `/frame.html` tells the page that embeds it that it has loaded; every other path is a
plain page. Every request is recorded."""

import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

from harness.serving import Served

FRAME_PAGE = b"<!doctype html><script>parent.postMessage('foreign', '*')</script>"
OTHER_PAGE = b"<!doctype html><p>a foreign page</p>"


class ForeignSite(Served):
    def __init__(self):
        site = self
        self._lock = threading.Lock()
        self._paths = []

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                path = urlsplit(self.path).path
                with site._lock:
                    site._paths.append(path)
                body = FRAME_PAGE if path == "/frame.html" else OTHER_PAGE
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        class Server(ThreadingHTTPServer):
            daemon_threads = True

        self._server = Server(("127.0.0.2", 0), Handler)
        self.origin = f"http://127.0.0.2:{self._server.server_address[1]}"

    def paths(self):
        with self._lock:
            return list(self._paths)
