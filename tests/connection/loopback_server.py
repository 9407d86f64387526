#!/usr/bin/env python3
"""Loopback HTTP test server: ordinary routes, byte-level faults, a forwarding proxy
(open and with Basic authentication), and TLS with a certificate made at start.

Prints one JSON line with the ports and the CA file, then serves until stdin closes
or it is terminated. Listens on 127.0.0.1 only and forwards only to 127.0.0.1."""

import base64
import hashlib
import re
import json
import os
import select
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import threading
import time
import urllib.parse

BLOCK = bytes((i % 251) for i in range(65536))
LOG_LOCK = threading.Lock()
REQUEST_HEADERS = {}
PROXY_LOG = []
DOCROOT = "."
PORTS = {}


def pattern(offset, size):
    out = bytearray()
    while size > 0:
        start = offset % len(BLOCK)
        piece = BLOCK[start:start + size]
        out += piece
        offset += len(piece)
        size -= len(piece)
    return bytes(out)


def wait_for_client_gone(sock, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        r, _, _ = select.select([sock], [], [], 0.2)
        if r:
            try:
                if not sock.recv(4096):
                    return
            except OSError:
                return


class Request:
    def __init__(self, method, target, version, headers, raw_lines):
        self.method = method
        self.target = target
        self.version = version
        self.headers = headers
        self.raw_lines = raw_lines

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None


def read_request(rfile):
    line = rfile.readline(65536)
    if not line:
        return None
    parts = line.decode("latin-1").rstrip("\r\n").split(" ")
    if len(parts) != 3:
        return None
    headers, raw = [], []
    while True:
        h = rfile.readline(65536)
        if not h or h in (b"\r\n", b"\n"):
            break
        text = h.decode("latin-1").rstrip("\r\n")
        raw.append(text)
        name, _, value = text.partition(":")
        headers.append((name.strip(), value.strip()))
    return Request(parts[0], parts[1], parts[2], headers, raw)


class Handler(socketserver.StreamRequestHandler):
    def send_head(self, code, reason, headers):
        lines = ["HTTP/1.1 %d %s" % (code, reason)] + ["%s: %s" % h for h in headers]
        self.wfile.write(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))

    def simple(self, code, reason, body=b"", headers=()):
        self.send_head(code, reason, [("Content-Length", str(len(body))), ("Connection", "close")] + list(headers))
        self.wfile.write(body)

    def handle(self):
        req = read_request(self.rfile)
        if req is None:
            return
        url = urllib.parse.urlsplit(req.target)
        path = urllib.parse.unquote(url.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        with LOG_LOCK:
            REQUEST_HEADERS[path] = req.raw_lines
        try:
            self.route(req, path, query)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def route(self, req, path, query):
        seg = path.strip("/").split("/")
        head = seg[0] if seg else ""
        if head == "_log":
            with LOG_LOCK:
                lines = REQUEST_HEADERS.get(query.get("path", ""), [])
            return self.simple(200, "OK", "\n".join(lines).encode("latin-1"))
        if head == "_proxylog":
            with LOG_LOCK:
                body = json.dumps(PROXY_LOG).encode()
                if query.get("clear"):
                    PROXY_LOG.clear()
            return self.simple(200, "OK", body)
        if head == "data":
            return self.data(int(seg[1]), query.get("mode", ""))
        if head == "empty":
            return self.simple(200, "OK")
        if head == "headers":
            return self.simple(200, "OK", "\n".join(req.raw_lines).encode("latin-1"))
        if head == "short":
            claimed, sent = int(seg[1]), int(seg[2])
            self.send_head(200, "OK", [("Content-Length", str(claimed)), ("Connection", "close")])
            self.wfile.write(pattern(0, sent))
            self.wfile.flush()
            return
        if head == "reset":
            sent = int(seg[1])
            self.send_head(200, "OK", [("Content-Length", str(sent * 4 + 100000))])
            self.wfile.write(pattern(0, sent))
            self.wfile.flush()
            time.sleep(0.05)
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            return
        if head == "stall":
            sent = int(seg[1])
            headers = [("Connection", "close")]
            if "cl" in query:
                headers.append(("Content-Length", query["cl"]))
            self.send_head(200, "OK", headers)
            self.wfile.write(pattern(0, sent))
            self.wfile.flush()
            wait_for_client_gone(self.connection, float(query.get("for", "60")))
            return
        if head == "noanswer":
            wait_for_client_gone(self.connection, 60)
            return
        if head == "status":
            code = int(seg[1])
            return self.simple(code, "Status", b"status body")
        if head == "redirect":
            code = int(query.get("code", "302"))
            return self.simple(code, "Moved", b"", [("Location", query["to"])])
        if head == "chain":
            left = int(seg[1])
            if left == 0:
                return self.data(1000, "")
            return self.simple(302, "Found", b"", [("Location", "/chain/%d" % (left - 1))])
        if head == "noloc":
            return self.simple(302, "Found", b"moved somewhere")
        if head == "loop":
            return self.simple(302, "Found", b"", [("Location", "/loop")])
        if head == "auth":
            want = "Basic " + base64.b64encode(b"user:secret").decode()
            if seg[1] == "weird":
                return self.simple(401, "Unauthorized", b"", [("WWW-Authenticate", 'Weird realm="t"')])
            if req.header("Authorization") == want:
                return self.simple(200, "OK", b"welcome")
            return self.simple(401, "Unauthorized", b"", [("WWW-Authenticate", 'Basic realm="t"')])
        if head == "blankline":
            # A header line of only blanks after a field.
            body = pattern(0, 100)
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n \t \r\nConnection: close\r\n\r\n" + body)
            return
        if head == "chunkedlength":
            # Chunked framing together with a Content-Length that disagrees with it;
            # "cut" ends the connection after the first chunk.
            size = int(seg[1])
            self.send_head(200, "OK", [("Content-Length", query.get("cl", str(size // 2))),
                                       ("Transfer-Encoding", "chunked"), ("Connection", "close")])
            offset = 0
            while offset < size:
                n = min(40000, size - offset)
                self.wfile.write(b"%x\r\n" % n + pattern(offset, n) + b"\r\n")
                offset += n
                if "cut" in query:
                    return
            self.wfile.write(b"0\r\n\r\n")
            return
        if head == "static":
            return self.static(os.path.join(DOCROOT, *seg[1:]))
        return self.simple(404, "Not Found", b"no such route")

    def data(self, size, mode):
        if mode == "chunked":
            self.send_head(200, "OK", [("Transfer-Encoding", "chunked"), ("Connection", "close")])
            offset = 0
            while offset < size:
                n = min(40000, size - offset)
                self.wfile.write(b"%x\r\n" % n + pattern(offset, n) + b"\r\n")
                offset += n
            self.wfile.write(b"0\r\n\r\n")
            return
        headers = [("Connection", "close")]
        if mode != "nolength":
            headers.insert(0, ("Content-Length", str(size)))
        self.send_head(200, "OK", headers)
        offset = 0
        while offset < size:
            n = min(len(BLOCK), size - offset)
            self.wfile.write(pattern(offset, n))
            offset += n

    def static(self, path):
        real = os.path.realpath(path)
        if not real.startswith(os.path.realpath(DOCROOT) + os.sep) or not os.path.isfile(real):
            return self.simple(404, "Not Found", b"no such file")
        size = os.path.getsize(real)
        self.send_head(200, "OK", [("Content-Length", str(size)), ("Connection", "close")])
        self.wfile.flush()
        with open(real, "rb") as f:
            self.connection.sendfile(f)


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def digest_ok(header, method):
    if not header or not header.startswith("Digest "):
        return False
    params = dict(re.findall(r'(\w+)="?([^",]*)"?', header[7:]))
    if params.get("username") != "puser" or params.get("nonce") != "loopbacknonce":
        return False
    ha1 = md5("puser:proxy:psecret")
    ha2 = md5("%s:%s" % (method, params.get("uri", "")))
    if params.get("qop"):
        expected = md5(":".join([ha1, params["nonce"], params.get("nc", ""), params.get("cnonce", ""),
                                 params["qop"], ha2]))
    else:
        expected = md5("%s:%s:%s" % (ha1, params["nonce"], ha2))
    return params.get("response") == expected


class ProxyHandler(socketserver.StreamRequestHandler):
    def handle(self):
        req = read_request(self.rfile)
        if req is None:
            return
        auth = req.header("Proxy-Authorization")
        if self.server.scheme == "Digest":
            authorised = digest_ok(auth, req.method)
            challenge = b'Digest realm="proxy", nonce="loopbacknonce", qop="auth", algorithm=MD5'
        else:
            authorised = auth == "Basic " + base64.b64encode(b"puser:psecret").decode()
            challenge = b'Basic realm="proxy"' 
        with LOG_LOCK:
            PROXY_LOG.append({"proxy": self.server.name, "method": req.method, "target": req.target,
                              "auth": authorised, "headers": req.raw_lines})
        if self.server.needs_auth and not authorised:
            body = b"proxy authentication required"
            self.wfile.write(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                             b"Proxy-Authenticate: " + challenge + b"\r\n"
                             b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
            return
        if req.method == "CONNECT":
            host, _, port = req.target.rpartition(":")
            if host not in ("127.0.0.1", "localhost"):
                self.wfile.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
                return
            upstream = socket.create_connection(("127.0.0.1", int(port)))
            self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
            self.wfile.flush()
            self.relay(self.connection, upstream)
            return
        url = urllib.parse.urlsplit(req.target)
        if url.hostname not in ("127.0.0.1", "localhost"):
            self.wfile.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            return
        upstream = socket.create_connection(("127.0.0.1", url.port or 80))
        target = url.path + ("?" + url.query if url.query else "")
        lines = ["%s %s HTTP/1.1" % (req.method, target or "/")]
        for key, value in req.headers:
            if key.lower() in ("proxy-authorization", "proxy-connection", "connection"):
                continue
            lines.append("%s: %s" % (key, value))
        lines.append("Connection: close")
        upstream.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))
        self.relay(self.connection, upstream)

    def relay(self, client, upstream):
        sockets = [client, upstream]
        try:
            while True:
                r, _, _ = select.select(sockets, [], [], 60)
                if not r:
                    return
                for s in r:
                    data = s.recv(262144)
                    if not data:
                        return
                    (upstream if s is client else client).sendall(data)
        except OSError:
            pass
        finally:
            upstream.close()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64


class TlsServer(Server):
    def __init__(self, address, handler, context):
        super().__init__(address, handler)
        self.context = context

    def get_request(self):
        sock, addr = super().get_request()
        return self.context.wrap_socket(sock, server_side=True), addr


def make_certificates(workdir):
    ca_key, ca_crt = os.path.join(workdir, "ca.key"), os.path.join(workdir, "ca.crt")
    key, csr, crt = (os.path.join(workdir, n) for n in ("server.key", "server.csr", "server.crt"))
    ext = os.path.join(workdir, "server.ext")
    run = lambda *args: subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca_crt,
        "-days", "2", "-subj", "/CN=Loopback Test CA")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    run("openssl", "x509", "-req", "-in", csr, "-CA", ca_crt, "-CAkey", ca_key, "-CAcreateserial",
        "-out", crt, "-days", "2", "-extfile", ext)
    return ca_crt, crt, key


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    global DOCROOT
    workdir = sys.argv[1]
    DOCROOT = os.path.join(workdir, "docroot")
    os.makedirs(DOCROOT, exist_ok=True)
    info = {"http": serve(Server(("127.0.0.1", 0), Handler)), "docroot": DOCROOT}
    if "--no-tls" not in sys.argv:
        ca, crt, key = make_certificates(workdir)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(crt, key)
        info["tls"] = serve(TlsServer(("127.0.0.1", 0), Handler, context))
        info["ca"] = ca
    for name, needs_auth, scheme in (("proxy", False, ""), ("authproxy", True, "Basic"),
                                     ("digestproxy", True, "Digest")):
        proxy = Server(("127.0.0.1", 0), ProxyHandler)
        proxy.name = name
        proxy.needs_auth = needs_auth
        proxy.scheme = scheme
        info[name] = serve(proxy)
    print(json.dumps(info), flush=True)
    try:
        sys.stdin.read()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
