"""A small HTTP server on 127.0.0.1 for the firmware service tests. Usage:

    update_server.py FOLDER PORT_FILE

Serves the files of FOLDER and writes the port it listens on to PORT_FILE once it accepts
connections. Paths that misbehave on purpose:

    /missing/...      404
    /truncated/NAME   the Content-Length of the file, then half its bytes, then closes
    /stall/NAME       the headers of the file, then nothing (until the test stops the server)
    /redirect/TARGET  302 to TARGET, percent-decoded (an address, or a path on this server)

Every request path is appended to FOLDER/requests.log. The server stops by itself after ten
minutes, so a test that dies cannot leave it running for long."""

import http.server
import os
import sys
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        folder = self.server.folder
        with open(os.path.join(folder, "requests.log"), "a") as log:
            log.write(self.path + "\n")

        kind, _, name = self.path.lstrip("/").partition("/")
        if kind == "redirect":
            self.send_response(302)
            self.send_header("Location", urllib.parse.unquote(name))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if kind not in ("truncated", "stall"):
            kind, name = "plain", self.path.lstrip("/")

        path = os.path.join(folder, os.path.basename(name))
        if kind == "plain" and self.path.startswith("/missing/") or not os.path.isfile(path):
            self.send_error(404)
            return

        with open(path, "rb") as f:
            body = f.read()

        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.flush()

        if kind == "stall":
            time.sleep(600)
            return

        self.wfile.write(body[:len(body) // 2] if kind == "truncated" else body)
        self.wfile.flush()
        self.close_connection = True


def main():
    folder, port_file = sys.argv[1], sys.argv[2]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.folder = folder
    threading.Timer(600, server.shutdown).start()

    with open(port_file + ".part", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".part", port_file)

    server.serve_forever()


if __name__ == "__main__":
    main()
