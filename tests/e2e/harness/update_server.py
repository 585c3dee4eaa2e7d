"""The maker's update host, played over HTTPS on 127.0.0.1 with a test certificate authority.

`TestAuthority` makes a CA and a server certificate for 127.0.0.1 with openssl; the program
trusts it through SSL_CERT_FILE. `UpdateServer` answers the manifest request with what the test
set (a manifest, or a bare status) and serves packages; every request is recorded. Packages are
signed with the real `minisign` and the test key pair whose public half the e2e build carries.
"""

import base64
import json
import ssl
import subprocess
import threading
import zipfile
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import urlsplit

from harness.serving import Served


class TestAuthority:
    def __init__(self, folder):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.ca = self.folder / "ca.pem"
        self.cert = self.folder / "server.pem"
        self.key = self.folder / "server.key"
        ca_key = self.folder / "ca.key"
        request = self.folder / "server.csr"
        extensions = self.folder / "server.ext"
        extensions.write_text("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                              "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        self._openssl("req", "-x509", *ec, "-keyout", ca_key, "-out", self.ca, "-days", "2",
                      "-subj", "/CN=Halvoran E2E test CA",
                      "-addext", "basicConstraints=critical,CA:TRUE",
                      "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        self._openssl("req", *ec, "-keyout", self.key, "-out", request, "-subj", "/CN=127.0.0.1")
        self._openssl("x509", "-req", "-in", request, "-CA", self.ca, "-CAkey", ca_key, "-CAcreateserial",
                      "-out", self.cert, "-days", "2", "-extfile", extensions)

    @staticmethod
    def _openssl(*args):
        subprocess.run(["openssl", *map(str, args)], check=True, capture_output=True)


def sign(package, secret_key):
    """Base64 of the minisign signature file of `package`, as a manifest carries it."""
    signature = Path(f"{package}.minisig")
    subprocess.run(["minisign", "-S", "-s", str(secret_key), "-m", str(package), "-x", str(signature)],
                   check=True, capture_output=True, stdin=subprocess.DEVNULL)
    return base64.b64encode(signature.read_bytes()).decode()


def fake_installer_zip(folder, record):
    """A ZIP holding one "installer": a script that writes its arguments (JSON) to `record`."""
    script = ("#!/usr/bin/python3\nimport json, sys\n"
              f"with open({str(record)!r}, 'w') as out:\n    json.dump(sys.argv[1:], out)\n")
    package = Path(folder) / "halvoran-0.2.0.zip"
    with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("README.txt", "Halvoran 0.2.0\n")
        entry = zipfile.ZipInfo("Halvoran-0.2.0-setup.exe")
        entry.external_attr = 0o755 << 16
        archive.writestr(entry, script)
    return package


class UpdateServer(Served):
    MANIFEST_PATH = "/desktop/latest.json"

    def __init__(self, authority):
        self._lock = threading.Lock()
        self._requests = []
        self._files = {}
        self.manifest_status = 204
        self.manifest = None
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                path = urlsplit(self.path).path
                with server._lock:
                    server._requests.append({"path": self.path, "accept": self.headers.get("Accept"),
                                             "user_agent": self.headers.get("User-Agent")})
                    manifest_status, manifest = server.manifest_status, server.manifest
                    package = server._files.get(path)
                if path == UpdateServer.MANIFEST_PATH:
                    body = json.dumps(manifest).encode() if manifest is not None else b""
                    self._answer(manifest_status, "application/json", body)
                elif package is not None:
                    self._answer(200, "application/octet-stream", package)
                else:
                    self._answer(404, "text/plain", b"not found")

            def _answer(self, status, content_type, body):
                self.send_response(status)
                if status != 204:
                    self.send_header("Content-Type", content_type)
                    self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if body and status != 204:
                    self.wfile.write(body)

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(authority.cert, authority.key)

        class Server(ThreadingHTTPServer):
            daemon_threads = True

            def get_request(self):
                sock, address = super().get_request()
                return context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

        self._server = Server(("127.0.0.1", 0), Handler)
        self.port = self._server.server_address[1]
        self.base = f"https://127.0.0.1:{self.port}"

    def endpoint(self):
        """The manifest URL with the template variables the updater fills in."""
        return f"{self.base}{self.MANIFEST_PATH}?version={{{{current_version}}}}&target={{{{target}}}}"

    def offer(self, version, package=None, secret_key=None):
        """Answers the manifest request with `version`; with a package, also serves it signed."""
        manifest = {"version": version, "notes": "end-to-end test", "pub_date": "2026-01-01T00:00:00Z",
                    "url": f"{self.base}/packages/none.zip", "signature": ""}
        if package is not None:
            data = Path(package).read_bytes()
            with self._lock:
                self._files["/packages/" + Path(package).name] = data
            manifest["url"] = f"{self.base}/packages/{Path(package).name}"
            manifest["signature"] = sign(package, secret_key)
        with self._lock:
            self.manifest_status, self.manifest = 200, manifest

    def answer_status(self, status):
        """Answers the manifest request with a bare status and no manifest."""
        with self._lock:
            self.manifest_status, self.manifest = status, None

    def requests(self, path=None):
        with self._lock:
            return [r for r in self._requests if path is None or urlsplit(r["path"]).path == path]
