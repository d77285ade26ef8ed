#!/usr/bin/env python3
"""Loopback picture server of the mail binding's tests (Python's http.server, a second and
independent HTTP implementation). Prints "PORT <n>" and serves until stdin closes.

  /png            200, image/png, a small PNG
  /falschtyp      200, text/plain, the same PNG bytes
  /genau          200, image/png, exactly 5 242 880 bytes
  /zuviel         200, image/png, 5 242 881 bytes
  /fehlt          404
  /langsam        waits 4 s, then the PNG
  /zudatei        302 to file:///etc/hostname
  /kette/<n>      302 to /kette/<n-1>; /kette/0 is the PNG
  /zaehler        how many requests came in (text)
  /cookie         the PNG with a Set-Cookie; /cookiepruefen answers 200 only without a Cookie header
"""
import sys, threading, time
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler

PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c6360000002000154a24f5d0000000049454e44ae426082")
GROSS = 5242880
zaehler = 0
sperre = threading.Lock()


def png_der_laenge(n):
    return PNG + b"\0" * (n - len(PNG))


class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def senden(self, status, typ, daten, kopf=()):
        self.send_response(status)
        self.send_header("Content-Type", typ)
        self.send_header("Content-Length", str(len(daten)))
        for k, v in kopf:
            self.send_header(k, v)
        self.end_headers()
        try:
            self.wfile.write(daten)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def weiter(self, ziel):
        self.send_response(302)
        self.send_header("Location", ziel)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        global zaehler
        with sperre:
            zaehler += 1
        p = self.path.split("?")[0]
        if p == "/png":
            self.senden(200, "image/png", PNG)
        elif p == "/falschtyp":
            self.senden(200, "text/plain", PNG)
        elif p == "/genau":
            self.senden(200, "image/png", png_der_laenge(GROSS))
        elif p == "/zuviel":
            self.senden(200, "image/png", png_der_laenge(GROSS + 1))
        elif p == "/langsam":
            time.sleep(4)
            self.senden(200, "image/png", PNG)
        elif p == "/zudatei":
            self.weiter("file:///etc/hostname")
        elif p.startswith("/kette/"):
            n = int(p[7:])
            if n <= 0:
                self.senden(200, "image/png", PNG)
            else:
                self.weiter("/kette/%d" % (n - 1))
        elif p == "/zaehler":
            self.senden(200, "text/plain", str(zaehler).encode())
        elif p == "/cookie":
            self.senden(200, "image/png", PNG, [("Set-Cookie", "spur=1; Path=/")])
        elif p == "/cookiepruefen":
            if self.headers.get("Cookie"):
                self.senden(403, "text/plain", b"cookie")
            else:
                self.senden(200, "image/png", PNG)
        else:
            self.senden(404, "text/plain", b"fehlt")


s = ThreadingHTTPServer(("127.0.0.1", 0), H)
s.daemon_threads = True
threading.Thread(target=s.serve_forever, daemon=True).start()
print("PORT %d" % s.server_address[1], flush=True)
sys.stdin.read()
