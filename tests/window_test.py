"""The window as a player uses it, on its own Xvfb: a first launch plays the title sequence into
the main menu, the interstitial is closed, Play and the prelude are tapped with real pointer
events into frame 96, a key press exits, and a relaunch resumes at 96, where the sound switch
mutes the mixer (SDL's dummy audio driver) without changing the trace, and the setting is kept in
the config folder for the next launch."""
import os
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xshot  # noqa: E402
from xvfb import start_xvfb  # noqa: E402,F401 (also used by the other window tests)

APP = sys.argv[1]
SHOTS = os.environ.get("SCHOOL_STORY_SCREENSHOTS")  # a folder to keep the screenshots in
WAIT = 60  # seconds: generous, for the sanitizer build
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return ok


class App:
    """One launch: its trace (stderr) and frame log read as they come."""

    def __init__(self, display, data, log, args=(), env_extra=None):
        self.log = log
        # The mixer runs for real on SDL's dummy audio driver. SDL's own software renderer draws
        # (as the app chooses on a processor-only OpenGL); forcing it keeps Mesa's driver, which
        # leaks and is unloaded before the leak check can name it, out of the process.
        env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy",
                   SDL_RENDER_DRIVER="software", SDL_FRAMEBUFFER_ACCELERATION="0")
        env.update(env_extra or {})
        self.proc = subprocess.Popen([APP, "--window", "--trace", "--data-dir", data,
                                      "--frame-log", log, *args], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.display = display

    def _read(self):
        for raw in self.proc.stderr:
            self.lines.append(raw.decode(errors="replace").rstrip("\n"))

    def wait_for(self, line):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if line in self.lines:
                return True
            if self.proc.poll() is not None and not self.reader.is_alive():
                break
            time.sleep(0.02)
        return line in self.lines

    def sound_lines(self):
        """The frame log's "sound on|off VOLUME" lines so far."""
        with open(self.log) as f:
            return [line.split()[1:] for line in f if line.startswith("sound ")]

    def wait_sound(self, state):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            lines = self.sound_lines()
            if lines and lines[-1][0] == state:
                return lines[-1]
            time.sleep(0.02)
        return None

    def targets(self):
        """The latest on-screen places of the controls: name -> (x, y, w, h)."""
        latest = {}
        with open(self.log) as f:
            for line in f:
                if line.startswith("targets "):
                    latest = {}
                    for item in line.split()[2:]:
                        name, rect = item.rsplit(":", 1)
                        latest[name] = tuple(int(v) for v in rect.split(","))
        return latest

    def presented(self):
        """The frames of the pictures put on screen so far, in order."""
        with open(self.log) as f:
            return [int(line.split()[1]) for line in f if line.startswith("present ")]

    def presents(self):
        return len(self.presented())

    def wait_present(self, seen, frame=None):
        """Waits until a picture after the first `seen` ones (of `frame`, if given) is on
        screen: the next `present` line of the frame log."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            later = self.presented()[seen:]
            if later and (frame is None or frame in later):
                return True
            time.sleep(0.02)
        return False

    def wait_for_target(self, name):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if name in self.targets():
                return self.targets()[name]
            time.sleep(0.02)
        return None

    def window(self):
        out = subprocess.run(["xdotool", "search", "--sync", "--name", "^school-story$"],
                             env=dict(os.environ, DISPLAY=self.display), capture_output=True,
                             text=True, timeout=WAIT).stdout.split()
        return out[0]

    def click(self, name):
        rect = self.wait_for_target(name)
        if not check(rect is not None, f"{name} never came on screen"):
            return
        x, y, w, h = rect
        subprocess.run(["xdotool", "mousemove", "--window", self.window(), str(x + w // 2),
                        str(y + h // 2), "click", "1"],
                       env=dict(os.environ, DISPLAY=self.display), check=True)

    def dismiss_interstitial(self):
        """Waits for the interstitial and closes it, so that later clicks reach the story."""
        if check(self.wait_for("ad show"), "the interstitial was never shown"):
            self.click("ad:close")
            check(self.wait_for("log interstitialClosed house interstitial"),
                  "the interstitial did not close")

    def key(self):
        # A real key press (XTEST) with the pointer over the window, which has the focus then.
        env = dict(os.environ, DISPLAY=self.display)
        subprocess.run(["xdotool", "mousemove", "--window", self.window(), "20", "20"], env=env,
                       check=True)
        subprocess.run(["xdotool", "key", "q"], env=env, check=True)

    def finish(self):
        try:
            return self.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return None


def screenshot(display, name):
    """The window's part of the screen, where the window manager-less server put it."""
    win = subprocess.run(["xdotool", "search", "--name", "^school-story$"],
                         env=dict(os.environ, DISPLAY=display), capture_output=True,
                         text=True).stdout.split()[0]
    geometry = dict(line.split("=") for line in subprocess.run(
        ["xdotool", "getwindowgeometry", "--shell", win], env=dict(os.environ, DISPLAY=display),
        capture_output=True, text=True).stdout.split())
    image = xshot.grab(display, int(geometry["X"]), int(geometry["Y"]), int(geometry["WIDTH"]),
                       int(geometry["HEIGHT"]))
    if SHOTS:
        xshot.save_png(os.path.join(SHOTS, name + ".png"), image)
    return image


def letterbox_strays(image):
    """The pixels of a screenshot that are not black outside the picture (9:16, centred, as
    fitPicture places it)."""
    w, h, rows = image
    scale = min(w / 540, h / 960)
    pw, ph = round(540 * scale), round(960 * scale)
    px, py = (w - pw) // 2, (h - ph) // 2
    strays = []
    for y, row in enumerate(rows):
        for x in range(w):
            if not (px <= x < px + pw and py <= y < py + ph) and row[3 * x:3 * x + 3] != b"\0\0\0":
                strays.append((x, y))
    return strays


def resize(app, w, h):
    """The window moved to the screen's corner (so that it is all on screen) and resized; waits
    for the picture drawn at the new size."""
    seen = app.presents()
    subprocess.run(["xdotool", "windowmove", app.window(), "0", "0", "windowsize", app.window(),
                    str(w), str(h)], env=dict(os.environ, DISPLAY=app.display), check=True)
    return app.wait_present(seen)


def main():
    xvfb, display = start_xvfb()
    try:
        with tempfile.TemporaryDirectory() as work:
            data = os.path.join(work, "data")
            # The sound switch's setting, kept apart from the player's own.
            os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "config")
            settings = os.path.join(work, "config", "school-story", "settings")
            first = App(display, data, os.path.join(work, "first.log"))
            check(first.wait_for("enter 81"), "the title sequence did not reach the menu")
            entered = [int(l.split()[1]) for l in first.lines if l.startswith("enter ")]
            check(entered[:81] == list(range(1, 82)), f"the title sequence entered {entered[:90]}")
            check(first.wait_for("ad show"), "the interstitial was never shown")
            check(first.wait_for("log interstitialShown house interstitial"),
                  "no interstitialShown line")
            shot = screenshot(display, "interstitial")
            check(len(xshot.colours(shot)) > 3, "the interstitial screenshot is blank")
            seen = first.presents()
            first.click("ad:close")
            check(first.wait_for("log interstitialClosed house interstitial"),
                  "the interstitial did not close")
            check(first.wait_present(seen), "the menu was not drawn again without the ad")
            shot = screenshot(display, "main-menu")
            check(len(xshot.colours(shot)) > 20, "the menu screenshot is blank")
            check("enter 82" not in first.lines, "the menu did not hold")
            # Letterboxed in other shapes, the bars black: the night sky's stars reach past the
            # picture's edge.
            for w, h in [(700, 500), (333, 777), (701, 395), (540, 960)]:
                check(resize(first, w, h), f"the menu was not drawn at {w}x{h}")
                strays = letterbox_strays(screenshot(display, f"menu-{w}x{h}"))
                check(not strays, f"{w}x{h}: {len(strays)} pixels on the bars, first {strays[:3]}")
            # A press on one control released on another is no tap.
            play, credit = first.wait_for_target("ButtonPlay"), first.wait_for_target("ButtonCredit")
            env = dict(os.environ, DISPLAY=display)
            win = first.window()
            seen = first.presents()
            subprocess.run(["xdotool", "mousemove", "--window", win, str(play[0] + 5),
                            str(play[1] + 5), "mousedown", "1", "mousemove", "--window", win,
                            str(credit[0] + 5), str(credit[1] + 5), "mouseup", "1"],
                           env=env, check=True)
            # The press and the release draw the menu again; nothing else happens.
            check(first.wait_present(seen, 81), "the press and release were not drawn")
            check("enter 83" not in first.lines and "enter 85" not in first.lines,
                  "a press and release on different controls tapped one")
            first.click("ButtonPlay")
            check(first.wait_for("enter 85"), "Play did not show frame 85")
            first.click("button")
            check(first.wait_for("enter 91"), "Next did not show frame 91")
            seen = first.presents()
            first.click("button")
            check(first.wait_for("save 96"), "the prelude did not reach checkpoint 96")
            check(first.wait_present(seen, 96), "frame 96 was not drawn")
            shot = screenshot(display, "episode-1")
            check(len(xshot.colours(shot)) > 20, "the frame 96 screenshot is blank")
            first.key()
            check(first.wait_for("exit"), "a key press did not exit")
            check(first.finish() == 0, f"the first launch ended with {first.proc.returncode}")
            after = first.lines[first.lines.index("exit") + 1:] if "exit" in first.lines else []
            effects = ("enter ", "silence", "cue ", "end ", "save ", "open ", "log ", "ad ")
            check(not [l for l in after if l.startswith(effects)],
                  f"something ran after exit: {after[:3]}")

            again = App(display, data, os.path.join(work, "again.log"))
            check(again.wait_for("enter 96"), "the relaunch did not resume at frame 96")
            check("enter 2" not in again.lines, "the relaunch played the title sequence")
            again.dismiss_interstitial()
            # The sound switch mutes the mixer itself and adds nothing to the trace.
            traced = len(again.lines)
            again.click("sound:switch")
            off = again.wait_sound("off")
            check(off == ["off", "0"], f"the switch did not mute the mixer: {again.sound_lines()}")
            check(again.lines[traced:] == [], f"the switch changed the trace: {again.lines[traced:]}")
            screenshot(display, "sound-off")
            check(os.path.exists(settings) and "sound off" in open(settings).read().split("\n"),
                  "the sound setting was not kept in the config folder")
            check(not any("sound" in n for n in os.listdir(data)),
                  "the sound setting went into the data folder")
            # On through episode 1 to choice point 1, muted: a muted cue is still a cue.
            for control, frame in [("button", 111), ("button", 112), ("buttontest", 113),
                                   ("button", 114), ("button", 115), ("button", 116),
                                   ("button", 117)]:
                again.click(control)
                if not check(again.wait_for(f"enter {frame}"), f"{control} did not show {frame}"):
                    break
            check(again.wait_for("cue TrackRoom channel 0 100000"), "no room music at 112")
            check(again.sound_lines()[-1][0] == "off", "the sound came back on by itself")
            check(again.wait_present(0, 117), "choice point 1 was not drawn")
            screenshot(display, "choice-point")
            again.key()
            check(again.finish() == 0, "the relaunch did not exit on a key press")

            # A stored checkpoint at hub 691: the hub is shown at once, its music cued.
            store = sqlite3.connect(os.path.join(data, "lastFrame.sqlite"))
            store.execute("UPDATE entries SET value = 691 WHERE key = 'gotoLastFrame'")
            store.commit()
            store.close()
            hub = App(display, data, os.path.join(work, "hub.log"))
            check(hub.wait_for("cue navigate channelAsh 0 100000"), "hub 691 was not resumed")
            check(hub.wait_sound("off") is not None, "the next launch forgot the sound switch")
            hub.dismiss_interstitial()
            hub.click("sound:switch")
            check(hub.wait_sound("on") == ["on", "128"], f"the switch did not unmute: {hub.sound_lines()}")
            # A place visited and back at the hub: it shows as visited.
            hub.click("navigation1")
            check(hub.wait_for("enter 693"), "a tap on a hub place did not open it")
            seen = hub.presents()
            for frame in (694, 691):
                hub.click("button")
                check(hub.wait_for(f"enter {frame}"), f"the sub-scene did not go on to {frame}")
            check(hub.wait_present(seen, 691), "the hub was not drawn again")
            shot = screenshot(display, "hub")
            check(len(xshot.colours(shot)) > 20, "the hub screenshot is blank")
            hub.click("navigation3")
            check(hub.wait_for("enter 696"), "the hub's way on did not lead on")
            hub.key()
            check(hub.finish() == 0, "the hub launch did not exit on a key press")
            for launch in (first, again, hub):
                leaks = [l for l in launch.lines if "LeakSanitizer" in l or "ERROR:" in l]
                check(not leaks, "sanitizer report: " + " / ".join(launch.lines[-20:]))
    finally:
        xvfb.terminate()
        xvfb.wait()
    print("window: all checks passed" if not failures else f"window: {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
