# SPDX-License-Identifier: MIT
"""A static file server for the web tests: serves a folder on 127.0.0.1, on
a port it picks itself and names on standard error, with the extra response
headers given, and logs each request there.

    static_server.py FOLDER ['Name: value' ...]
"""
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extra_headers = []

    def end_headers(self):
        for header in self.extra_headers:
            name, _, value = header.partition(":")
            self.send_header(name.strip(), value.strip())
        super().end_headers()


def main():
    folder, headers = sys.argv[1], sys.argv[2:]
    Handler.extra_headers = headers
    handler = functools.partial(Handler, directory=folder)
    with http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler) as server:
        print(f"serving on port {server.server_address[1]}", file=sys.stderr, flush=True)
        server.serve_forever()


if __name__ == "__main__":
    main()
