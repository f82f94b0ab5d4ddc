"""The phone site's build and server against hostile files: a pack holding symbolic links out of
it, a FIFO and a device is built into a site of its regular files only (the rest are findings,
and no link's target reaches the service worker's list or version); the server serves only the
site's regular files, never through a link, lists no folder, answers 400 to a path that cannot
name a file, and holds idle connections without a thread each, closing them when they stay
silent.
    python3 tests/web_site_test.py"""
import http.client
import json
import os
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
WEB = os.path.join(ROOT, "src", "hosts", "web")
sys.path.insert(0, WEB)
import build_site  # noqa: E402
import serve  # noqa: E402

SECRET = b"the machine's own file\n"


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def add_device(path):
    """A character device like /dev/null, where this user may make one (root may)."""
    try:
        os.mknod(path, stat.S_IFCHR | 0o600, os.makedev(1, 3))
        return True
    except PermissionError:
        return False


class HostilePack(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.dir = self.work.name
        self.secret = os.path.join(self.dir, "secret")
        write(self.secret, SECRET)

    def tearDown(self):
        self.work.cleanup()

    def pack(self, name, hostile):
        pack = os.path.join(self.dir, name)
        write(os.path.join(pack, "frames", "0001.png"), b"\x89PNG picture one")
        write(os.path.join(pack, "sounds", "betul.wav"), b"RIFF sound")
        write(os.path.join(pack, "ads", "banner.png"), b"\x89PNG banner")
        if not hostile:
            return pack, 0
        os.symlink(self.secret, os.path.join(pack, "frames", "0002.png"))
        os.symlink("/", os.path.join(pack, "frames", "root"))
        os.symlink(self.secret, os.path.join(pack, "layout.txt"))
        os.mkfifo(os.path.join(pack, "sounds", "salah.wav"))
        devices = int(add_device(os.path.join(pack, "sounds", "bell.wav")))
        # A whole part of the pack a link to elsewhere.
        os.rename(os.path.join(pack, "ads"), os.path.join(self.dir, "ads-elsewhere"))
        os.symlink(os.path.join(self.dir, "ads-elsewhere"), os.path.join(pack, "ads"))
        return pack, devices

    def build(self, pack):
        site = os.path.join(self.dir, "site-" + os.path.basename(pack))
        os.makedirs(site)
        write(os.path.join(site, "index.html"), b"<!doctype html>")
        findings = build_site.copy_assets(pack, site)
        build_site.write_service_worker(site)
        return site, findings

    def test_a_pack_is_built_into_its_regular_files_only(self):
        clean, _ = self.build(self.pack("clean", hostile=False)[0])
        pack, devices = self.pack("hostile", hostile=True)
        site, findings = self.build(pack)
        expected = {"ads: a symbolic link; not copied",
                    "frames/0002.png: a symbolic link; not copied",
                    "frames/root: a symbolic link; not copied",
                    "layout.txt: a symbolic link; not copied",
                    "sounds/salah.wav: a FIFO; not copied"}
        if devices:
            expected.add("sounds/bell.wav: a device; not copied")
        self.assertEqual(set(findings), expected)
        everything = []
        for folder, folders, names in os.walk(site):
            for n in folders + names:
                path = os.path.join(folder, n)
                everything.append(os.path.relpath(path, site))
                mode = os.lstat(path).st_mode
                self.assertTrue(stat.S_ISREG(mode) or stat.S_ISDIR(mode), path)
        self.assertEqual(sorted(everything), ["frames", "frames/0001.png", "index.html", "sounds",
                                              "sounds/betul.wav", "sw.js"])
        self.assertEqual(build_site.asset_list(site), ["frames/0001.png", "sounds/betul.wav"])
        # The service worker lists the same files, under the version the files alone make.
        with open(os.path.join(site, "sw.js")) as f:
            worker = f.read()
        self.assertNotIn("0002.png", worker)
        self.assertNotIn("layout.txt", worker)
        self.assertNotIn("root", worker)
        with open(os.path.join(clean, "sw.js")) as f:
            clean_worker = f.read()
        os.remove(os.path.join(clean, "ads", "banner.png"))
        os.rmdir(os.path.join(clean, "ads"))
        build_site.write_service_worker(clean)
        with open(os.path.join(clean, "sw.js")) as f:
            self.assertEqual(f.read(), worker)
        self.assertNotEqual(clean_worker, worker)


    def test_a_list_of_the_packs_files_is_copied_through_no_link(self):
        pack, _ = self.pack("listed", hostile=True)
        site = os.path.join(self.dir, "site-listed")
        os.makedirs(site)
        findings = build_site.copy_assets(pack, site, ["frames/0001.png", "frames/0002.png", "ads/banner.png",
                                                       "../secret", "sounds/salah.wav", "frames/root/etc/passwd"])
        self.assertEqual(findings, ["frames/0002.png: a symbolic link; not copied",
                                    "ads/banner.png: ads is a symbolic link; not copied",
                                    "../secret: not a name inside the pack; not copied",
                                    "sounds/salah.wav: a FIFO; not copied",
                                    "frames/root/etc/passwd: frames/root is a symbolic link; not copied"])
        self.assertEqual(build_site.site_files(site), ["frames/0001.png"])


    def test_the_first_pictures_go_in_the_page_unless_the_pack_draws_frame_one(self):
        page = ('<p></p><script id="first-frames" type="application/json">null</script>'
                '<script id="first-picture" type="application/json">null</script><script>go()</script>')
        frames = {"width": 540, "height": 960, "frames": [[[3, 0, 2, 0, 0, 20, 0, 0], "a</script>"]]}
        shown = build_site.with_first_frames(page, frames)
        element = build_site.FIRST_FRAMES_ELEMENT.search(shown)
        self.assertEqual(shown.count("</script>"), 3)  # a text of the story cannot end the element
        self.assertEqual(json.loads(element.group(2)), frames)
        self.assertEqual(build_site.with_first_frames(shown, None), page)
        site = os.path.join(self.dir, "site-first")
        os.makedirs(site)
        with open(os.path.join(site, "index.html"), "w") as f:
            f.write(shown)
        build_site.relist(site)
        with open(os.path.join(site, "index.html")) as f:
            self.assertEqual(f.read(), shown)
        write(os.path.join(site, "frames", "0001.webp"), b"RIFF")
        build_site.relist(site)
        # and names frame 1's picture, which the page asks for beside the module, as assets.json does
        with open(os.path.join(site, "index.html")) as f:
            self.assertEqual(f.read(), page.replace(">null</script><script>", '>"frames/0001.webp"</script><script>'))
        with open(os.path.join(site, "assets.json")) as f:
            self.assertEqual(json.load(f), ["frames/0001.webp"])


class Server(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        top = cls.work.name
        write(os.path.join(top, "secret"), SECRET)
        site = cls.site = os.path.join(top, "site")
        write(os.path.join(site, "index.html"), b"<!doctype html><title>story</title>")
        write(os.path.join(site, "school-story.wasm"), b"\0asm\1\0\0\0")
        write(os.path.join(site, "frames", "0001.png"), b"\x89PNG one")
        write(os.path.join(site, "sounds", "inner", "deep.wav"), b"RIFF deep")
        os.symlink(os.path.join(top, "secret"), os.path.join(site, "frames", "0002.png"))
        os.symlink("/", os.path.join(site, "ads"))
        os.symlink("0001.png", os.path.join(site, "frames", "0003.png"))  # a link inside
        os.symlink(os.path.join(site, "sounds"), os.path.join(site, "loud"))
        os.mkfifo(os.path.join(site, "frames", "0004.png"))
        cls.device = add_device(os.path.join(site, "frames", "0005.png"))
        cls.server = subprocess.Popen([sys.executable, os.path.join(WEB, "serve.py"), site, "0"],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = cls.server.stdout.readline()
        cls.port = int(line.split("http://127.0.0.1:")[1].split("/")[0])

    @classmethod
    def tearDownClass(cls):
        cls.server.kill()
        cls.server.wait()
        said = cls.server.stderr.read()
        cls.server.stdout.close()
        cls.server.stderr.close()
        cls.work.cleanup()
        # Nothing on its error stream: no traceback for a NUL, a client gone or a silent one.
        assert not said, said

    def get(self, target, method="GET", headers=None):
        """The answer to a request sent as it is written (http.client would refuse some)."""
        lines = [f"{method} {target} HTTP/1.0"] + [f"{k}: {v}" for k, v in (headers or {}).items()]
        with socket.create_connection(("127.0.0.1", self.port), timeout=5) as s:
            s.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))
            response = http.client.HTTPResponse(s, method=method)
            response.begin()
            return response.status, response.read(), response.headers

    def test_only_the_sites_regular_files_are_served(self):
        status, body, headers = self.get("/")
        self.assertEqual((status, body, headers["Content-Type"]),
                         (200, b"<!doctype html><title>story</title>", "text/html"))
        self.assertEqual(self.get("/?trace")[0:2], (200, body))
        status, body, headers = self.get("/school-story.wasm")
        self.assertEqual((status, headers["Content-Type"]), (200, "application/wasm"))
        self.assertEqual(self.get("/sounds/inner/deep.wav")[0:2], (200, b"RIFF deep"))
        self.assertEqual(self.get("/frames/0001.png", "HEAD")[0:2], (200, b""))
        cases = ["/frames/0002.png", "/ads/", "/ads", "/ads/etc/passwd", "/frames/0003.png",
                 "/loud/inner/deep.wav", "/frames/0004.png", "/frames/0005.png", "/frames/",
                 "/frames", "/sounds/inner/", "/nothing.js"]
        for target in cases:
            status, body, _ = self.get(target)
            self.assertEqual(status, 404, target)
            self.assertNotIn(SECRET, body, target)
            self.assertNotIn(b"0001.png", body, target)  # no folder listed
        # The FIFO held nothing up: the server still answers at once.
        self.assertEqual(self.get("/frames/0001.png")[0], 200)

    def test_an_unchanged_file_is_not_sent_again(self):
        _, _, headers = self.get("/frames/0001.png")
        status, body, _ = self.get("/frames/0001.png", headers={"If-Modified-Since": headers["Last-Modified"]})
        self.assertEqual((status, body), (304, b""))

    def test_a_path_that_cannot_name_a_file_is_400(self):
        for target in ["/%00", "/frames/0001.png%00.html", "/a\0b", "/../secret", "/frames/../../secret",
                       "/%2e%2e/secret", "/%ff.png", "no-slash"]:
            status, body, _ = self.get(target)
            self.assertEqual(status, 400, repr(target))
            self.assertNotIn(SECRET, body)
        self.assertEqual(self.get("/")[0], 200)

    def test_idle_connections_cost_no_thread_and_are_closed(self):
        def threads():
            with open(f"/proc/{self.server.pid}/status") as f:
                return int(next(l for l in f if l.startswith("Threads:")).split()[1])

        before = threads()
        idle = [socket.create_connection(("127.0.0.1", self.port)) for _ in range(100)]
        try:
            half = idle[0]
            half.sendall(b"GET / HTTP/1.0\r\n")  # a request begun, never finished
            time.sleep(1)
            self.assertLessEqual(threads(), max(before, serve.WORKERS + 1))
            started = time.monotonic()
            self.assertEqual(self.get("/")[0], 200)
            self.assertLess(time.monotonic() - started, 2, "the idle connections held up a request")
            time.sleep(serve.IDLE_SECONDS + 2)
            for s in idle:
                s.settimeout(5)
                self.assertEqual(s.recv(1024), b"", "an idle connection was kept")
        finally:
            for s in idle:
                s.close()
        self.assertLessEqual(threads(), max(before, serve.WORKERS + 1))


if __name__ == "__main__":
    unittest.main(verbosity=2)
