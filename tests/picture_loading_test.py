"""The art pack's pictures and sounds loaded along the story, in the window on its own Xvfb: a
pack with one frame picture missing, one cut short, one a header bomb and one a decompression bomb
within the limits (4096x4096 of nothing, 64 MB once decoded) plays the same trace as the whole
pack, each broken file is one warning, a broken picture is replaced by the storyboard art, and
the frame on screen is drawn again with its own picture once it has arrived. (How many frames
are presented, and how soon with their own pictures, are figures: bench/window_figures.py.)"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import wave
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_test as w  # noqa: E402

EFFECTS = ("enter ", "silence", "cue ", "end ", "save ", "open ", "exit")


def png(width, height, seed):
    """A small picture of stripes in a colour of its own: enough to tell frames apart."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    colour = bytes(((seed * 53) % 256, (seed * 97) % 256, (seed * 193) % 256))
    rows = b"".join(b"\0" + (colour if y % 8 else b"\xff\xff\xff") * width for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def write_wav(path, seconds, rate=8000):
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(rate)
        f.writeframes((struct.pack("<h", 3000) * 10 + struct.pack("<h", -3000) * 10) *
                      (rate * seconds // 20))


def make_pack(root):
    """Pictures for frames 1-130 (a few files, hard-linked), the ads, and the sounds as WAV: the
    stings short (decoded whole), the room music long (streamed)."""
    os.makedirs(os.path.join(root, "frames"))
    os.makedirs(os.path.join(root, "ads"))
    os.makedirs(os.path.join(root, "sounds"))
    for seed in range(8):
        with open(os.path.join(root, "frames", f"s{seed}.png"), "wb") as f:
            f.write(png(54, 96, seed + 1))
    for frame in range(1, 131):
        os.link(os.path.join(root, "frames", f"s{frame % 8}.png"),
                os.path.join(root, "frames", f"{frame:04d}.png"))
    for seed in range(8):
        os.remove(os.path.join(root, "frames", f"s{seed}.png"))
    with open(os.path.join(root, "ads", "banner.png"), "wb") as f:
        f.write(png(540, 84, 11))
    with open(os.path.join(root, "ads", "interstitial.png"), "wb") as f:
        f.write(png(54, 96, 12))
    for name, seconds in (("betul", 1), ("salah", 1), ("TrackRoom", 25)):
        write_wav(os.path.join(root, "sounds", name + ".wav"), seconds)


def damage(good, root):
    shutil.copytree(good, root, copy_function=shutil.copy)
    frames = os.path.join(root, "frames")
    os.remove(os.path.join(frames, "0040.png"))  # missing: the storyboard, no warning
    with open(os.path.join(frames, "0085.png"), "r+b") as f:  # cut short inside its pixels
        f.truncate(60)
    with open(os.path.join(frames, "0030.png"), "wb") as f:  # a header bomb, refused unread
        f.write(png(8, 8, 3)[:16] + struct.pack(">II", 30000, 30000) + png(8, 8, 3)[24:])
    with open(os.path.join(frames, "0020.png"), "wb") as f:  # 64 MB of nothing, within bounds
        f.write(png(4096, 4096, 0))
    return ["0085.png", "0030.png"]


def play(display, work, name, pack):
    """A first launch through the title sequence, the menu and the prelude into episode 1, on to
    choice point 1 (frame 112 cues the streamed room music)."""
    app = w.App(display, os.path.join(work, name), os.path.join(work, name + ".log"),
                args=("--assets", pack))
    w.check(app.wait_for("enter 81"), f"{name}: the title sequence did not reach the menu")
    app.dismiss_interstitial()
    for control, frame in [("ButtonPlay", 85), ("button", 91), ("button", 96), ("button", 111),
                           ("button", 112), ("buttontest", 113), ("button", 114)]:
        app.click(control)
        if not w.check(app.wait_for(f"enter {frame}"), f"{name}: {control} did not show {frame}"):
            break
    # The frame on screen drawn with its own picture once it has come.
    deadline = time.monotonic() + w.WAIT
    while time.monotonic() < deadline and not own_pictures(app, {114}):
        time.sleep(0.05)
    w.check(own_pictures(app, {114}), f"{name}: frame 114 never got its own picture")
    app.key()
    w.check(app.finish() == 0, f"{name}: the app did not exit cleanly: " + " / ".join(app.lines[-5:]))
    return app


def presents(app):
    with open(app.log) as f:
        return [line.split() for line in f if line.startswith("present ")]


def own_pictures(app, frames):
    """Whether each frame was presented with its own picture (the present line's last field)."""
    drawn = {int(p[1]) for p in presents(app) if len(p) > 5 and p[5] == p[1]}
    return frames <= drawn


def main():
    xvfb, display = w.start_xvfb()
    try:
        with tempfile.TemporaryDirectory() as work:
            good = os.path.join(work, "good")
            make_pack(good)
            broken_names = damage(good, os.path.join(work, "damaged"))
            whole = play(display, work, "whole", good)
            hurt = play(display, work, "damaged", os.path.join(work, "damaged"))
            trace = [l for l in whole.lines if l.startswith(EFFECTS)]
            w.check(trace == [l for l in hurt.lines if l.startswith(EFFECTS)],
                    "the damaged pack played another trace")
            w.check("cue TrackRoom channel 0 100000" in trace, "no room music at 112")
            for app in (whole, hurt):
                warnings = [l for l in app.lines if l.startswith("school-story: warning:")]
                expected = broken_names if app is hurt else []
                for name in expected:
                    hits = [l for l in warnings if name in l]
                    w.check(len(hits) == 1, f"{name}: expected one warning, got {hits or warnings}")
                w.check(len(warnings) == len(expected), f"unexpected warnings: {warnings}")
            drawn = {int(p[1]): int(p[5]) for p in presents(hurt) if len(p) > 5}
            w.check(drawn.get(85) == 0 and drawn.get(40, 0) != 40,
                    "a broken or missing picture was not replaced")
    finally:
        xvfb.terminate()
        xvfb.wait()
    print("picture loading: all checks passed" if not w.failures else
          f"picture loading: {len(w.failures)} failed")
    return 1 if w.failures else 0


if __name__ == "__main__":
    sys.exit(main())
