"""The stand-in for the remote web application, on the test build's compiled-in origin.

Serves `manifest.webmanifest` (what the start page probes) and, for every other path (a form's
POST too), the agent page of fixtures/agent.html. The agent page reports each load of itself and then asks the server
for steps: the test queues a step (a command call through the platform's script API, a read of
the page globals, ...), the page carries it out and posts the answer back. Steps are numbered per
page load and the page asks for them by number, so a step whose answer never reached the page (a
request that the window cut) is handed out again. `/__agent/hold` is a request the server holds
open until the test releases it, watching whether the page keeps it open. Every request is
recorded with its cookies, so a test can also see which routes the window loaded. A test may have
a path answered with a file of its own (`serve`), also one whose body breaks off halfway.
"""

import json
import select
import socket
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import parse_qs, urlsplit

from harness.roads import wait_until
from harness.serving import Served

AGENT_PAGE = (Path(__file__).resolve().parent.parent / "fixtures" / "agent.html").read_bytes()
MANIFEST = json.dumps({"name": "Halvoran (stand-in)", "start_url": "/"}).encode()


class StandIn(Served):
    def __init__(self, port):
        self.port = port
        self.origin = f"http://127.0.0.1:{port}"
        self._lock = threading.Condition()
        self._requests = []
        self._bodies = []  # the body of each request, b"" for none
        self._headers = []  # the header fields of each request
        self._served = {}  # path -> (content type, body, more headers, whether the body breaks off)
        self._reports = []
        self._steps = {}  # page load -> its steps, the first one numbered 1
        self._holds = []  # {"open": bool}, one per held request
        self._released = False
        stand_in = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                path = urlsplit(self.path).path
                stand_in._record("GET", self.path, headers=self.headers)
                if path in stand_in._served:
                    self._answer(200, *stand_in._served[path])
                elif path == "/manifest.webmanifest":
                    self._answer(200, "application/manifest+json", MANIFEST)
                elif path == "/__agent/next":
                    query = parse_qs(urlsplit(self.path).query)
                    load = query.get("load", [""])[0]
                    number = int(query.get("step", ["1"])[0])
                    step = stand_in._next_step(load, number, timeout=1.0)
                    if step is None:
                        self._answer(204, "text/plain", b"")
                    else:
                        self._answer(200, "application/json", json.dumps(step).encode())
                elif path == "/__agent/hold":
                    released = stand_in._hold(self.connection)
                    if released:
                        self._answer(200, "text/plain", b"released")
                    else:
                        self.close_connection = True
                elif path == "/__agent/redirect":
                    self.send_response(302)
                    self.send_header("Location", parse_qs(urlsplit(self.path).query)["to"][0])
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                elif path == "/favicon.ico":
                    self._answer(404, "text/plain", b"")
                else:
                    self._answer(200, "text/html; charset=utf-8", AGENT_PAGE)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                stand_in._record("POST", self.path, body)
                if urlsplit(self.path).path == "/__agent/report":
                    stand_in._add_report(json.loads(body.decode("utf-8")))
                    self._answer(204, "text/plain", b"")
                else:
                    self._answer(200, "text/html; charset=utf-8", AGENT_PAGE)

            def _answer(self, status, content_type, body, headers=(), breaks_off=False):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Cache-Control", "no-store")
                self.send_header("Content-Length", str(len(body)))
                for name, value in headers:
                    self.send_header(name, value)
                self.end_headers()
                if breaks_off:  # half the body, then the connection ends
                    self.wfile.write(body[: len(body) // 2])
                    self.wfile.flush()
                    self.connection.shutdown(socket.SHUT_RDWR)
                    self.close_connection = True
                elif body:
                    self.wfile.write(body)

        class Server(ThreadingHTTPServer):
            allow_reuse_address = True
            daemon_threads = True

            def handle_error(self, request, client_address):
                # The window cuts the page's requests when a script sends it to another site.
                if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
                    super().handle_error(request, client_address)

        self._server = Server(("127.0.0.1", port), Handler)

    # --- what the server saw -----------------------------------------------------------------
    def _record(self, method, target, body=b"", headers=None):
        with self._lock:
            self._requests.append((method, target))
            self._bodies.append(body)
            self._headers.append({name.lower(): value for name, value in (headers or {}).items()})
            self._lock.notify_all()

    def serve(self, path, content_type, body, headers=(), breaks_off=False):
        """Answers GET `path` with `body` and the extra `headers`; with `breaks_off`, the
        connection ends halfway through the body."""
        with self._lock:
            self._served[path] = (content_type, body, list(headers), breaks_off)

    def cookies(self, path):
        """The Cookie header of each GET of `path`, in the order they came (None for none)."""
        return [h.get("cookie") for h in self.headers(path)]

    def requests(self, path=None):
        with self._lock:
            return [r for r in self._requests if path is None or urlsplit(r[1]).path == path]

    def bodies(self, path):
        """The bodies of the requests to `path`, in the order they came."""
        with self._lock:
            return [b for r, b in zip(self._requests, self._bodies) if urlsplit(r[1]).path == path]

    def headers(self, path):
        """The header fields (names in lower case) of the GET requests to `path`, in the order they came."""
        with self._lock:
            return [h for r, h in zip(self._requests, self._headers) if r[0] == "GET" and urlsplit(r[1]).path == path]

    def _add_report(self, report):
        with self._lock:
            self._reports.append(report)
            self._lock.notify_all()

    def reports(self, kind=None):
        with self._lock:
            return [r for r in self._reports if kind is None or r.get("kind") == kind]

    def loads(self, path=None):
        """The agent page's reports of its own loads, optionally of one path."""
        return [r for r in self.reports("loaded") if path is None or r["page"] == path]

    # --- a request held open -----------------------------------------------------------------
    def _hold(self, connection):
        """Holds the request until the test releases it (True) or the page closes it (False)."""
        hold = {"open": True}
        with self._lock:
            self._holds.append(hold)
            self._lock.notify_all()
        while True:
            with self._lock:
                if self._lock.wait_for(lambda: self._released, 0.05):
                    return True
            readable, _, _ = select.select([connection], [], [], 0)
            if readable and not connection.recv(1, socket.MSG_PEEK):
                with self._lock:
                    hold["open"] = False
                    self._lock.notify_all()
                return False

    def holds(self):
        """Whether each held request is still open at the server, in the order they came."""
        with self._lock:
            return [hold["open"] for hold in self._holds]

    def release_holds(self):
        with self._lock:
            self._released = True
            self._lock.notify_all()

    # --- steps for the page ------------------------------------------------------------------
    def _next_step(self, load, number, timeout):
        """Step `number` of the page load `load`; None after `timeout` s without it. Asking for
        a step says the page has the ones before it; until then a step is handed out again."""
        with self._lock:
            self._lock.wait_for(lambda: len(self._steps.get(load, [])) >= number, timeout)
            steps = self._steps.get(load, [])
            return steps[number - 1] if len(steps) >= number else None

    def queue_step(self, road, label, timeout=20, **step):
        """Has the page last loaded in the window carry out one step, without waiting for its
        answer (which a page that starts to show in its place may cut).

        The step goes to that load alone: a page that the window has just left may still be
        asking for steps, and would take it to nowhere."""
        loads = wait_until(self.loads, timeout, road, "a page of the stand-in loaded in the window")
        step.update(label=label)
        with self._lock:
            self._steps.setdefault(loads[-1]["load"], []).append(step)
            self._lock.notify_all()

    def run_step(self, road, label, timeout=20, **step):
        """queue_step, then the page's answer."""
        self.queue_step(road, label, timeout, **step)

        def answered():
            found = [r for r in self.reports("answer") if r.get("label") == label]
            return found[-1] if found else None

        return wait_until(answered, timeout, road, f"the page's answer to step {label!r}")

    def invoke(self, road, label, command, args=None, timeout=20):
        """A command call from the page; gives (ok, JSON text of the answer or of the error)."""
        answer = self.run_step(road, label, timeout, kind="invoke", cmd=command, args=args)
        return answer["ok"], answer["value"]
