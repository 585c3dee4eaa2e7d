"""A test server that serves on its own thread while it is used as a context (`with`)."""

import threading


class Served:
    """Give `self._server` (a socketserver) in __init__; `with` serves it, then shuts it down."""

    def __enter__(self):
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._server.shutdown()
        self._server.server_close()
        return False
