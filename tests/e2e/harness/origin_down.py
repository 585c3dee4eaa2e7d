"""The remote origin going down, as the program meets it.

`ClosedDoor`: the stand-in's port takes connections but serves nothing. Each connection is
counted, so a test can wait for the start page's next probe instead of sleeping through its retry
interval. With `stall` the connections are held open unanswered (a server that hangs) until the
door is shut; otherwise each is closed at once.

`StandInThatGoesDown`: the stand-in, whose open connections end with it, so that a page the
window asks for afterwards cannot come through a kept-alive connection of the stopped server.

`StandInThatBreaks`: the stand-in, which on demand breaks off the connection of every page the
window asks for, in one of `BREAKS` (as a server restart, a proxy or a deploy does), or stops
sending on it in one of `STALLS` (a server that hangs), while it goes on answering the start
page's probe and the agent page's own requests; or answers every page and the probe with one
status, as a proxy in front of a service that is down does (502), or the service itself (503).
"""

import socket
import socketserver
import threading
from urllib.parse import urlsplit

from harness.serving import Served
from harness.standin import AGENT_PAGE, StandIn

BREAKS = ("before answering", "after the headers", "in the body")
# The connection held open until the way changes: with nothing sent, or after half a page.
STALLS = ("no answer", "half a body")
# A page announced larger than what is sent of it.
_BROKEN_HEAD = b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 65536\r\n\r\n"
_BROKEN_BODY_PART = b"<!doctype html><title>broken</title>" + b"<p>cut off</p>" * 256


class ClosedDoor(Served):
    def __init__(self, port, stall=False):
        door = self
        self._lock = threading.Lock()
        self._knocks = 0
        self._shut = threading.Event()

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                with door._lock:
                    door._knocks += 1
                if stall:
                    door._shut.wait()

        class Server(socketserver.ThreadingTCPServer):
            allow_reuse_address = True
            daemon_threads = True

        self._server = Server(("127.0.0.1", port), Handler)

    def knocks(self):
        """How many connections have reached the port."""
        with self._lock:
            return self._knocks

    def __exit__(self, *exc):
        self._shut.set()
        return super().__exit__(*exc)


class StandInThatGoesDown(StandIn):
    def __init__(self, port):
        super().__init__(port)
        self._connections_lock = threading.Lock()
        self._connections = []
        process = self._server.process_request

        def keep_track(request, client_address):
            with self._connections_lock:
                self._connections.append(request)
            process(request, client_address)

        self._server.process_request = keep_track

    def __exit__(self, *exc):
        result = super().__exit__(*exc)
        with self._connections_lock:
            for connection in self._connections:
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass  # closed already
        return result


class StandInThatBreaks(StandIn):
    def __init__(self, port):
        super().__init__(port)
        self._way = None
        stand_in = self
        answers = self._server.RequestHandlerClass

        class Breaking(answers):
            def do_GET(self):
                way = stand_in._way
                path = urlsplit(self.path).path
                probe = path in ("/manifest.webmanifest", "/favicon.ico")
                if way is None or (probe and not isinstance(way, int)) or path.startswith("/__agent"):
                    super().do_GET()
                    return
                stand_in._record("GET", self.path)
                if isinstance(way, int):
                    self._answer(way, "text/html; charset=utf-8", AGENT_PAGE)
                    return
                self.close_connection = True
                if way not in ("before answering", "no answer"):
                    self.wfile.write(_BROKEN_HEAD + (b"" if way == "after the headers" else _BROKEN_BODY_PART))
                    self.wfile.flush()
                if way in STALLS:
                    stand_in._hold_while(way)

        self._server.RequestHandlerClass = Breaking

    def break_pages(self, way):
        """From now on every page breaks off or stalls in `way`, one of BREAKS or STALLS, or is
        answered with the status `way` (an int; the probe too); None: pages are answered. The
        connections of a stall are closed when the way changes."""
        if way is not None and way not in BREAKS + STALLS and not isinstance(way, int):
            raise ValueError(way)
        with self._lock:
            self._way = way
            self._lock.notify_all()

    def _hold_while(self, way):
        with self._lock:
            self._lock.wait_for(lambda: self._way != way)

    def back_at_start_page_after(self, path, since):
        """Whether a request for `path` came after the first `since` requests and the start page
        probed after it: the window went back to the start page once that page broke off."""
        seen = [target for _, target in self.requests()[since:]]
        paths = [urlsplit(target).path for target in seen]
        return path in paths and "/manifest.webmanifest" in paths[paths.index(path) + 1:]
