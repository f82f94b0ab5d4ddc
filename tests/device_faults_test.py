"""Broken assets and missing devices, in the window on its own Xvfb: a missing, empty or corrupt
picture or sound falls back to the generated one with one warning each; so do picture bombs,
other formats named .png, a sound file too large and a layout file too large; with no audio
device the story runs silent; with no link opener a link is one warning; a burst of taps on a
link starts one opener, which inherits none of the app's files; the story goes on each time."""
import os
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_test as w  # noqa: E402

ASSETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")


def warnings(app):
    return [l for l in app.lines if l.startswith("school-story: warning:")]


def broken_assets(work):
    """A copy of the art pack with one broken file of every kind."""
    pack = os.path.join(work, "assets")
    shutil.copytree(ASSETS, pack)
    broken = {
        "frames/0081.png": b"not a picture",
        "frames/0085.png": b"",
        "sounds/betul.wav": b"",
        "sounds/navigate.ogg": b"OggS but nothing after it",
        "ads/banner.png": b"\x89PNG\r\n\x1a\n truncated",
    }
    for name, content in broken.items():
        os.makedirs(os.path.dirname(os.path.join(pack, name)), exist_ok=True)
        with open(os.path.join(pack, name), "wb") as f:
            f.write(content)
    return pack, broken


def png_claiming(width, height):
    """A PNG whose header claims width x height, with a few bytes of pixels: a picture bomb."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"\0" * 4096)) + chunk(b"IEND", b""))


def wav_of(seconds):
    """A silent 16-bit stereo WAV at 44100 Hz."""
    data = 44100 * 4 * seconds
    return (b"RIFF" + struct.pack("<I", 36 + data) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 2, 44100, 44100 * 4, 4, 16) + b"data" +
            struct.pack("<I", data) + bytes(data))


def hostile_assets(work):
    """A copy of the art pack full of bombs: pictures that would decode to gigabytes, other
    formats named .png, a 20 MB WAV, and a 1 GB layout file (sparse, so the test stays small)."""
    pack = os.path.join(work, "hostile")
    shutil.copytree(ASSETS, pack)
    bmp = b"BM" + struct.pack("<IHHIIiiHHIIiiII", 54 + 30000 * 30000 * 3, 0, 0, 54, 40, 30000, 30000,
                              1, 24, 0, 0, 0, 0, 0, 0)
    svg = (b'<svg xmlns="http://www.w3.org/2000/svg" width="30000" height="30000">'
           b'<rect width="30000" height="30000" fill="red"/></svg>')
    bombs = {
        "frames/0001.png": png_claiming(30000, 30000),
        "frames/0081.png": bmp,
        "frames/0085.png": svg,
        "ads/interstitial.png": png_claiming(16000, 16000),
        "ads/banner.png": png_claiming(30000, 30000),
        "sounds/betul.wav": wav_of(120),  # 21 MB
    }
    for name, content in bombs.items():
        os.makedirs(os.path.dirname(os.path.join(pack, name)), exist_ok=True)
        with open(os.path.join(pack, name), "wb") as f:
            f.write(content)
    with open(os.path.join(pack, "layout.txt"), "wb") as f:
        f.write(b"button 1 2 3 4\n")
        f.truncate(1 << 30)
    return pack, list(bombs) + ["layout.txt"]


def fake_opener(work):
    """An xdg-open that notes each start and its process id, then waits to be let go."""
    folder = os.path.join(work, "fakebin")
    os.makedirs(folder)
    script = os.path.join(folder, "xdg-open")
    with open(script, "w") as f:
        f.write('#!/bin/sh\nd=$(dirname "$0")\nprintf "%s\\n" "$1" >> "$d/starts"\n'
                'echo $$ > "$d/pid.tmp" && mv "$d/pid.tmp" "$d/pid"\n'
                'while [ ! -f "$d/go" ]; do sleep 0.01; done\n')
    os.chmod(script, 0o755)
    return folder, script


def wait_until(done):
    deadline = time.monotonic() + w.WAIT
    while time.monotonic() < deadline and not done():
        time.sleep(0.02)
    return done()


def hostile_launch(display, work):
    pack, names = hostile_assets(work)
    fakebin, script = fake_opener(work)
    app = w.App(display, os.path.join(work, "data4"), os.path.join(work, "d.log"),
                args=("--assets", pack), env_extra={"PATH": fakebin + ":" + os.environ["PATH"]})
    w.check(app.wait_for("enter 81"), "picture bombs: the title sequence did not reach the menu")
    app.dismiss_interstitial()
    shot = w.screenshot(display, "picture-bombs")
    w.check(len(w.xshot.colours(shot)) > 10, "picture bombs: the storyboard was not drawn")

    # A burst of taps on one link: one opener, which has /dev/null and nothing of the app's.
    rect = app.wait_for_target("facebook")
    if w.check(rect is not None, "picture bombs: no facebook control"):
        x, y, wd, ht = rect
        subprocess.run(["xdotool", "mousemove", "--window", app.window(), str(x + wd // 2),
                        str(y + ht // 2), "click", "--repeat", "8", "--delay", "40", "1"],
                       env=dict(os.environ, DISPLAY=display), check=True)
    url = "open https://www.facebook.com/brightvale/?ref=br_rs"
    w.check(wait_until(lambda: app.lines.count(url) >= 8), "a burst of taps was not all seen")
    pid_file = os.path.join(fakebin, "pid")
    w.check(wait_until(lambda: os.path.exists(pid_file)), "the fake opener never started")
    if os.path.exists(pid_file):
        with open(pid_file) as f:
            pid = f.read().strip()
        fds = {}
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                fds[int(fd)] = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                pass
        w.check([fds.get(n) for n in (0, 1, 2)] == ["/dev/null"] * 3,
                f"the opener's standard streams are not /dev/null: {fds}")
        extra = {n: t for n, t in fds.items() if n > 2 and t != os.path.realpath(script)}
        w.check(not extra, f"the opener inherited the app's files: {extra}")
    with open(os.path.join(fakebin, "starts")) as f:
        starts = f.read().splitlines()
    w.check(len(starts) == 1, f"a burst of 8 taps started {len(starts)} openers")
    with open(os.path.join(fakebin, "go"), "w"):
        pass

    app.click("ButtonPlay")  # the cue of the 21 MB betul.wav
    w.check(app.wait_for("enter 85"), "picture bombs: Play did not show 85")
    w.check(app.wait_for("cue betul channelPlay 0 0"), "picture bombs: no betul cue")
    app.click("button")
    w.check(app.wait_for("enter 91"), "picture bombs: Next did not show 91")
    app.key()
    w.check(app.finish() == 0, "picture bombs: the app did not exit cleanly: " +
            " / ".join(app.lines[-5:]))
    seen = warnings(app)
    for name in names:
        hits = [l for l in seen if name in l]
        w.check(len(hits) == 1, f"{name}: expected one warning, got {hits or seen}")
    too_large = [l for l in seen if "betul.wav" in l]
    w.check(bool(too_large) and "larger than 16 MB" in too_large[0],
            f"betul.wav: not refused for its size: {too_large}")


def main():
    xvfb, display = w.start_xvfb()
    try:
        with tempfile.TemporaryDirectory() as work:
            pack, broken = broken_assets(work)
            app = w.App(display, os.path.join(work, "data1"), os.path.join(work, "a.log"),
                        args=("--assets", pack))
            w.check(app.wait_for("enter 81"), "broken assets: the menu was not reached")
            app.dismiss_interstitial()
            app.click("ButtonPlay")
            w.check(app.wait_for("enter 85"), "broken assets: Play did not show 85")
            app.click("button")
            w.check(app.wait_for("enter 91"), "broken assets: Next did not show 91")
            shot = w.screenshot(display, "broken-assets")
            w.check(len(w.xshot.colours(shot)) > 10, "broken assets: the screenshot is blank")
            app.key()
            w.check(app.finish() == 0, "broken assets: the app did not exit cleanly")
            # Hub 691's music is the broken navigate.ogg.
            data = os.path.join(work, "data1")
            store = sqlite3.connect(os.path.join(data, "lastFrame.sqlite"))
            store.execute("INSERT OR REPLACE INTO entries VALUES ('gotoLastFrame', 691)")
            store.commit()
            store.close()
            hub = w.App(display, data, os.path.join(work, "a2.log"), args=("--assets", pack))
            w.check(hub.wait_for("cue navigate channelAsh 0 100000"), "broken assets: no hub 691")
            hub.dismiss_interstitial()
            hub.wait_for_target("navigation3")
            hub.click("navigation3")
            w.check(hub.wait_for("enter 696"), "broken assets: the hub did not go on")
            hub.key()
            w.check(hub.finish() == 0, "broken assets: the hub launch did not exit cleanly")
            for launch, names in ((app, [n for n in broken if "navigate" not in n]),
                                  (hub, ["sounds/navigate.ogg"])):
                seen = warnings(launch)
                for name in names:
                    hits = [l for l in seen if os.path.basename(name) in l]
                    w.check(len(hits) == 1, f"{name}: expected one warning, got {hits or seen}")

            silent = w.App(display, os.path.join(work, "data2"), os.path.join(work, "b.log"),
                           env_extra={"SDL_AUDIODRIVER": "no-such-driver"})
            w.check(silent.wait_for("enter 81"), "no audio device: the menu was not reached")
            silent.dismiss_interstitial()
            silent.click("ButtonPlay")
            w.check(silent.wait_for("cue betul channelPlay 0 0"), "no audio device: Play failed")
            silent.key()
            w.check(silent.finish() == 0,
                    "no audio device: the app did not exit cleanly: " + " / ".join(silent.lines[-5:]))
            sound = [l for l in warnings(silent) if "silent" in l]
            w.check(len(sound) == 1, f"no audio device: expected one warning, got {warnings(silent)}")

            empty_path = os.path.join(work, "bin")
            os.makedirs(empty_path)
            nolinks = w.App(display, os.path.join(work, "data3"), os.path.join(work, "c.log"),
                            env_extra={"PATH": empty_path})
            w.check(nolinks.wait_for("enter 81"), "no link opener: the menu was not reached")
            nolinks.dismiss_interstitial()
            nolinks.click("facebook")
            w.check(nolinks.wait_for("open https://www.facebook.com/brightvale/?ref=br_rs"),
                    "no link opener: the link was not opened")
            nolinks.click("ButtonCredit")
            w.check(nolinks.wait_for("enter 83"), "no link opener: the story did not go on")
            nolinks.key()
            w.check(nolinks.finish() == 0, "no link opener: the app did not exit cleanly")
            opener = [l for l in warnings(nolinks) if "facebook" in l or "xdg-open" in l]
            w.check(len(opener) == 1, f"no link opener: expected one warning, got {warnings(nolinks)}")

            hostile_launch(display, work)
    finally:
        xvfb.terminate()
        xvfb.wait()
    print("device faults: all checks passed" if not w.failures else
          f"device faults: {len(w.failures)} failed")
    return 1 if w.failures else 0


if __name__ == "__main__":
    sys.exit(main())
