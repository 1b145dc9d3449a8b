#!/usr/bin/env python3
"""Update server of the download tests: serves a folder on 127.0.0.1 at a
free port and prints the port. A file whose name contains "cut" is announced
at its full length but only its first half is sent before the connection
closes, as a server that dies half-way would. A file whose name contains
"nolen" is sent without a Content-Length, its end marked only by the closed
connection; with "cut" as well only its first half is sent."""
import functools
import http.server
import os
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        path = self.translate_path(self.path)
        name = os.path.basename(path)
        if ("cut" in name or "nolen" in name) and os.path.isfile(path):
            with open(path, "rb") as f:
                data = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if "nolen" not in name:
                self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2] if "cut" in name else data)
            self.wfile.flush()
            self.close_connection = True
            return
        super().do_GET()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=sys.argv[1]))
print(server.server_address[1], flush=True)
server.serve_forever()
