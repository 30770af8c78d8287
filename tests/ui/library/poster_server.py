"""A loopback HTTP server of poster images for the video player's tests.

Prints its port, then serves until it is killed:
  /poster      a PNG with its length
  /unknown     the same PNG without a length (HTTP/1.0, ends at close)
  /big         a length past 32 MiB
  /slow        a length, then one byte a second
"""
import http.server
import socketserver
import struct
import time
import zlib


def png(width, height):
    raw = b"".join(b"\x00" + b"\x20\x80\xff" * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


POSTER = png(64, 32)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path == "/poster":
            self.send_response(200)
            self.send_header("Content-Length", str(len(POSTER)))
            self.end_headers()
            self.wfile.write(POSTER)
        elif self.path == "/unknown":
            self.send_response(200)
            self.end_headers()
            self.wfile.write(POSTER)
        elif self.path == "/big":
            self.send_response(200)
            self.send_header("Content-Length", str(33 * 1024 * 1024))
            self.end_headers()
            try:
                self.wfile.write(b"\x00" * 65536)
            except OSError:
                pass
        elif self.path == "/slow":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            try:
                for _ in range(100000):
                    self.wfile.write(b"\x00" * 16)
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass
        else:
            self.send_error(404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
