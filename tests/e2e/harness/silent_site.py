"""A web site on the loopback address 127.0.0.2 (a free port) that accepts every connection and
never answers: a request to it would wait for ever. It records each connection it accepted and
every byte that arrived on it."""

import select
import socket
import threading


class SilentSite:
    def __init__(self):
        self._listener = socket.create_server(("127.0.0.2", 0))
        self.origin = f"http://127.0.0.2:{self._listener.getsockname()[1]}"
        self._lock = threading.Lock()
        self._connections = []  # [bytearray of what arrived], one per connection
        self._stop = threading.Event()

    def __enter__(self):
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()
        self._listener.close()
        return False

    def _serve(self):
        received = {}  # open socket -> what arrived on it
        while not self._stop.is_set():
            readable, _, _ = select.select([self._listener, *received], [], [], 0.05)
            for sock in readable:
                if sock is self._listener:
                    client, _ = self._listener.accept()
                    received[client] = bytearray()
                    with self._lock:
                        self._connections.append(received[client])
                    continue
                data = sock.recv(65536)
                with self._lock:
                    received[sock] += data
                if not data:
                    del received[sock]
                    sock.close()
        for sock in received:
            sock.close()

    def connections(self):
        """What arrived on each accepted connection (bytes), in the order they came."""
        with self._lock:
            return [bytes(c) for c in self._connections]
