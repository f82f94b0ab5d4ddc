"""Serves the built site (build-web/site) as a static server would, with the types a browser
wants for WebAssembly and the manifest: serve.py DIR PORT [HOST].

Implements: GET and HEAD of the site's regular files ("/" and a folder are its index.html),
If-Modified-Since, 400 for a path that cannot name a file (a NUL, "..", bytes that are not
UTF-8). Does not: follow a symbolic link (a path through one is 404, wherever it points), list
a folder, serve a device, FIFO or socket, keep a connection that sends no request within
IDLE_SECONDS, or run more than WORKERS requests at once."""
import email.utils
import http.server
import os
import queue
import selectors
import socket
import stat
import sys
import threading
import time
import urllib.parse

IDLE_SECONDS = 10  # a connection's wait for its request, and for each read of it
WORKERS = 16  # requests handled at once, each on a thread of its own for the server's life
WAITING = 512  # connections accepted and waiting for their request; past it the oldest goes
QUEUED = 64  # requests arrived while every worker is busy; past it a connection is closed
TYPES = {".html": "text/html", ".js": "text/javascript", ".json": "application/json",
         ".wasm": "application/wasm", ".webmanifest": "application/manifest+json",
         ".png": "image/png", ".webp": "image/webp", ".ogg": "audio/ogg", ".wav": "audio/wav",
         ".txt": "text/plain; charset=utf-8"}


class BadPath(Exception):
    pass


def path_parts(target):
    """The folders and file a request's target names, from the site's root."""
    path = urllib.parse.urlsplit(target).path
    try:
        path = urllib.parse.unquote_to_bytes(path).decode("utf-8")
    except UnicodeDecodeError:
        raise BadPath("not UTF-8")
    if not path.startswith("/") or "\0" in path:
        raise BadPath("not a path")
    parts = [p for p in path.split("/") if p not in ("", ".")]
    if ".." in parts:
        raise BadPath("a path out of the site")
    return parts


def open_in_site(root, parts):
    """A regular file of the site opened for reading, with its status and name, or None. Each
    step is opened without following a link, so no path leaves the folder it names."""
    opened = []
    try:
        at = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
        opened.append(at)
        for folder in parts[:-1]:
            at = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=at)
            opened.append(at)
        # Nothing but a file or folder is opened (a device's open can act), and that without
        # blocking: a FIFO put there since would wait for a writer.
        if parts:
            mode = os.stat(parts[-1], dir_fd=at, follow_symlinks=False).st_mode
            if not (stat.S_ISREG(mode) or stat.S_ISDIR(mode)):
                return None
        flags = os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK
        fd = os.open(parts[-1], flags, dir_fd=at) if parts else os.dup(at)
        name = parts[-1] if parts else ""
        info = os.fstat(fd)
        if stat.S_ISDIR(info.st_mode):
            name = "index.html"
            inside = fd
            try:
                fd = os.open("index.html", flags, dir_fd=inside)
            finally:
                os.close(inside)
            info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode):
            os.close(fd)
            return None
        os.set_blocking(fd, True)
        return os.fdopen(fd, "rb"), info, name
    except OSError:
        return None
    finally:
        for folder_fd in opened:
            os.close(folder_fd)


class Handler(http.server.BaseHTTPRequestHandler):
    timeout = IDLE_SECONDS
    root = "."

    def do_GET(self):
        self.answer(body=True)

    def do_HEAD(self):
        self.answer(body=False)

    def answer(self, body):
        try:
            parts = path_parts(self.path)
        except BadPath as why:
            self.send_error(400, str(why))
            return
        found = open_in_site(self.root, parts)
        if not found:
            self.send_error(404)
            return
        f, info, name = found
        with f:
            if self.unchanged_since(info.st_mtime):
                self.send_response(304)
                self.end_headers()
                return
            self.send_response(200)
            kind = TYPES.get(os.path.splitext(name)[1], "application/octet-stream")
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(info.st_size))
            self.send_header("Last-Modified", self.date_time_string(info.st_mtime))
            self.end_headers()
            if body:
                while chunk := f.read(64 * 1024):
                    self.wfile.write(chunk)

    def unchanged_since(self, mtime):
        since = self.headers.get("If-Modified-Since")
        if not since or "If-None-Match" in self.headers:
            return False
        try:
            when = email.utils.parsedate_to_datetime(since)
        except (TypeError, ValueError, IndexError, OverflowError):
            return False
        return when.tzinfo is not None and int(mtime) <= when.timestamp()

    def log_message(self, *args):
        pass  # quiet: the page is what a player watches


class SiteServer(http.server.HTTPServer):
    """Accepts connections on one thread, which also holds each one until its request arrives
    (a connection that sends nothing costs no thread), and hands requests to WORKERS threads."""

    def __init__(self, address, handler):
        super().__init__(address, handler)
        self.requests = queue.Queue(QUEUED)
        for _ in range(WORKERS):
            threading.Thread(target=self.work, daemon=True).start()

    def work(self):
        while True:
            request, address = self.requests.get()
            try:
                self.finish_request(request, address)
            except OSError:
                pass  # the client went away or fell silent
            except Exception:
                self.handle_error(request, address)
            finally:
                self.shutdown_request(request)

    def serve_forever(self, poll_interval=1):
        waiting = {}  # socket -> (address, when it must have spoken)
        with selectors.DefaultSelector() as selector:
            selector.register(self.socket, selectors.EVENT_READ)
            while True:
                for key, _ in selector.select(poll_interval):
                    if key.fileobj is self.socket:
                        try:
                            request, address = self.socket.accept()
                        except OSError:
                            continue
                        if len(waiting) >= WAITING:
                            oldest = min(waiting, key=lambda s: waiting[s][1])
                            selector.unregister(oldest)
                            del waiting[oldest]
                            self.shutdown_request(oldest)
                        waiting[request] = (address, time.monotonic() + IDLE_SECONDS)
                        selector.register(request, selectors.EVENT_READ)
                    else:
                        request = key.fileobj
                        selector.unregister(request)
                        address = waiting.pop(request)[0]
                        try:
                            self.requests.put_nowait((request, address))
                        except queue.Full:
                            self.shutdown_request(request)
                now = time.monotonic()
                for request in [s for s, (_, due) in waiting.items() if due <= now]:
                    selector.unregister(request)
                    del waiting[request]
                    self.shutdown_request(request)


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
    handler = type("SiteHandler", (Handler,), {"root": os.path.abspath(folder)})
    server = SiteServer((host, port), handler)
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
