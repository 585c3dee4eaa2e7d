"""The remote origin going down, as the program meets it.

`ClosedDoor`: the stand-in's port takes connections but serves nothing. Each connection is
counted, so a test can wait for the start page's next probe instead of sleeping through its retry
interval. With `stall` the connections are held open unanswered (a server that hangs) until the
door is shut; otherwise each is closed at once.

`StandInThatGoesDown`: the stand-in, whose open connections end with it, so that a page the
window asks for afterwards cannot come through a kept-alive connection of the stopped server.
"""

import socket
import socketserver
import threading

from harness.serving import Served
from harness.standin import StandIn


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
