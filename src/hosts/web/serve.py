"""Serves the built site (build-web/site) as any static server would, with the types a browser
wants for WebAssembly and the manifest: serve.py DIR PORT [HOST]."""
import functools
import http.server
import socket
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".webmanifest": "application/manifest+json",
                      ".js": "text/javascript", ".json": "application/json"}

    def log_message(self, *args):
        pass  # quiet: the page is what a player watches


def addresses():
    """This machine's IPv4 addresses other than loopback, for a server on every interface."""
    found = set()
    try:
        for info in socket.getaddrinfo(socket.gethostname(), None, socket.AF_INET):
            found.add(info[4][0])
    except OSError:
        pass
    try:  # the address of the default route (a datagram socket sends nothing to connect)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            probe.connect(("192.0.2.1", 9))
            found.add(probe.getsockname()[0])
    except OSError:
        pass
    return sorted(a for a in found if not a.startswith("127."))


def main():
    folder, port = sys.argv[1], int(sys.argv[2])
    host = sys.argv[3] if len(sys.argv) > 3 else "127.0.0.1"
    server = http.server.ThreadingHTTPServer((host, port),
                                             functools.partial(Handler, directory=folder))
    port = server.server_address[1]
    if host in ("0.0.0.0", ""):
        # 0.0.0.0 is where the server listens, not an address a phone can open.
        urls = [f"http://{a}:{port}/" for a in ["127.0.0.1", *addresses()]]
        print("school-story: the story is on " + ", ".join(urls) + " (Ctrl-C to stop)", flush=True)
        print("school-story: over plain http a phone on the network gets no service worker "
              "(no offline play, no install): serve it over https for that (docs/web.md)", flush=True)
    else:
        print(f"school-story: the story is on http://{host}:{port}/ (Ctrl-C to stop)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
