"""The preview as a maker uses it, on its own Xvfb: the story played from a copy of the scene
files, driven with real pointer events to choice point 1; an edit under it goes on at the same
frame and says what changed; a planted error shows its finding over the picture while the last
good story plays on; the mended files reload; a carried binding survives a reload; the polling
fallback sees an edit too; and no data folder but the preview's own throwaway one is used."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xshot  # noqa: E402
from xvfb import start_xvfb  # noqa: E402

APP, SOURCE = sys.argv[1], sys.argv[2]
WAIT = 60  # seconds: generous, for the sanitizer build
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return ok


class Preview:
    """One preview: its standard error (trace and preview lines) and frame log, read as they
    come."""

    def __init__(self, display, work, name, args=()):
        self.log = os.path.join(work, name + ".log")
        self.display = display
        env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy",
                   SDL_RENDER_DRIVER="software", SDL_FRAMEBUFFER_ACCELERATION="0",
                   XDG_DATA_HOME=os.path.join(work, "xdg"), HOME=os.path.join(work, "home"))
        self.proc = subprocess.Popen([APP, "preview", "--trace", "--frame-log", self.log, *args],
                                     env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stderr:
            self.lines.append(raw.decode(errors="replace").rstrip("\n"))

    def count(self, line):
        return self.lines.count(line)

    def wait_for(self, line, times=1):
        return self.wait_until(lambda: self.count(line) >= times)

    def wait_until(self, ready):
        """Whether `ready()` came true before the preview ended or WAIT ran out."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline and not ready():
            if self.proc.poll() is not None and not self.reader.is_alive():
                break
            time.sleep(0.01)
        return ready()

    def targets(self):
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
        with open(self.log) as f:
            return [int(line.split()[1]) for line in f if line.startswith("present ")]

    def wait_present(self, seen, frame):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if frame in self.presented()[seen:]:
                return True
            time.sleep(0.01)
        return False

    def window(self):
        return subprocess.run(["xdotool", "search", "--sync", "--name", "^school-story$"],
                              env=dict(os.environ, DISPLAY=self.display), capture_output=True,
                              text=True, timeout=WAIT).stdout.split()[0]

    def click(self, name):
        deadline = time.monotonic() + WAIT
        while name not in self.targets() and time.monotonic() < deadline:
            time.sleep(0.01)
        if not check(name in self.targets(), f"{name} never came on screen"):
            return
        x, y, w, h = self.targets()[name]
        subprocess.run(["xdotool", "mousemove", "--window", self.window(), str(x + w // 2),
                        str(y + h // 2), "click", "1"],
                       env=dict(os.environ, DISPLAY=self.display), check=True)

    def dismiss_interstitial(self, times=1):
        """Each session (the first and each reload's) shows the interstitial once: closed so
        that later clicks reach the story."""
        if check(self.wait_for("ad show", times), "the interstitial was never shown"):
            self.click("ad:close")
            check(self.wait_for("log interstitialClosed house interstitial", times),
                  "the interstitial did not close")

    def screenshot(self):
        win = self.window()
        env = dict(os.environ, DISPLAY=self.display)
        geometry = dict(line.split("=") for line in subprocess.run(
            ["xdotool", "getwindowgeometry", "--shell", win], env=env, capture_output=True,
            text=True).stdout.split())
        return xshot.grab(self.display, int(geometry["X"]), int(geometry["Y"]),
                          int(geometry["WIDTH"]), int(geometry["HEIGHT"]))

    def quit(self):
        env = dict(os.environ, DISPLAY=self.display)
        subprocess.run(["xdotool", "mousemove", "--window", self.window(), "20", "20"], env=env,
                       check=True)
        subprocess.run(["xdotool", "key", "q"], env=env, check=True)
        try:
            return self.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return None


def edit(path, old, new):
    text = open(path).read()
    assert old in text, old
    # As an editor saves: a new file renamed over the old one.
    with open(path + ".new", "w") as f:
        f.write(text.replace(old, new))
    os.replace(path + ".new", path)


def red_box(image):
    """Whether the findings' dark red box is drawn near the top of the picture."""
    w, h, rows = image
    row = rows[h // 8]
    reds = sum(1 for x in range(0, 3 * w, 3) if row[x] > 110 and row[x + 1] < 60 and row[x + 2] < 60)
    return reds > w // 3


def main():
    xvfb, display = start_xvfb()
    try:
        with tempfile.TemporaryDirectory() as work:
            story = os.path.join(work, "story")
            shutil.copytree(os.path.join(SOURCE, "src", "content"), story)
            episode = os.path.join(story, "story", "episode01.scenes")
            p = Preview(display, work, "preview", ["--scenes", story])
            check(p.wait_for("enter 81"), "the preview did not play the title sequence")
            folder = next((re.search(r"progress is kept in (\S+)", l).group(1) for l in p.lines
                           if "progress is kept in" in l), None)
            check(folder and os.path.isdir(folder), f"no throwaway data folder: {p.lines[:3]}")
            p.dismiss_interstitial()
            for control, frame in [("ButtonPlay", 85), ("button", 91), ("button", 96),
                                   ("button", 111), ("button", 112), ("buttontest", 113),
                                   ("button", 114), ("button", 115), ("button", 116),
                                   ("button", 117)]:
                p.click(control)
                if not check(p.wait_for(f"enter {frame}"), f"{control} did not show {frame}"):
                    break

            # An option taken out under the running preview: the same frame, with the news.
            seen = len(p.presented())
            begun = time.monotonic()
            edit(episode, "one1: show 119; one2: show 123; one3: show 127",
                 "one1: show 119; one2: show 123")
            check(p.wait_for("preview: reloaded; going on at frame 117"), "the edit was not seen")
            check(p.wait_present(seen, 117), "frame 117 was not drawn again after the edit")
            print(f"preview: the edit was on screen at frame 117 {time.monotonic() - begun:.2f} s"
                  " after the file was saved", flush=True)
            check(p.wait_for("  frame 117: 3 options \u2192 2"), f"no change note: {p.lines[-3:]}")
            p.dismiss_interstitial(2)
            check("one3" not in p.targets(), "the option taken out is still on screen")

            # A reload on a frame whose control carries its binding keeps it: 120 steps on by
            # the advance carried from 119.
            p.click("one1")
            check(p.wait_for("enter 119"), "option 1 did not show 119")
            p.click("button")
            check(p.wait_for("enter 120"), "119's advance did not show 120")
            edit(episode, "124 | - | button: show 125", "124 | - | button: show 127")
            check(p.wait_for("preview: reloaded; going on at frame 120"), "the second edit")
            p.dismiss_interstitial(3)
            p.click("button")
            check(p.wait_for("enter 121"), "the carried advance was lost in the reload")

            # A soft-lock planted: the findings over the picture, the old story still playing.
            edit(episode, "123 | - | button: advance", "123 | - | button: open facebookLink")
            check(p.wait_for("preview: the files have errors; the last good story plays on:"),
                  "the planted error was not reported")
            # The findings follow their heading, each a line of its own.
            finding = r"  .*/story/episode01\.scenes:14: error: soft-lock: frame 123 holds .*"
            check(p.wait_until(lambda: any(re.fullmatch(finding, l) for l in p.lines)),
                  f"the finding's words: {p.lines[-3:]}")
            check(p.wait_until(lambda: red_box(p.screenshot())),
                  "the findings are not drawn over the picture")
            p.click("button")
            check(p.wait_for("enter 131"), "the last good story does not play on")

            # Mended: the story reloads at the frame the player is on.
            edit(episode, "123 | - | button: open facebookLink", "123 | - | button: advance")
            check(p.wait_for("preview: reloaded; going on at frame 131"), "the mend was not seen")
            p.dismiss_interstitial(4)
            check(p.wait_until(lambda: not red_box(p.screenshot())),
                  "the findings stay up after the mend")
            p.click("button")
            check(p.wait_for("enter 132"), "the mended story does not play")
            check(p.quit() == 0, "the preview did not end on a key press")
            check(folder and not os.path.exists(folder), "the throwaway data folder is left")
            check(not os.path.exists(os.path.join(work, "xdg", "school-story")),
                  "the preview used the player's data folder")

            # Where the kernel's events are not used, the files' times are looked at.
            q = Preview(display, work, "polling", ["--scenes", story, "--poll"])
            check(q.wait_for("enter 81"), "the polling preview did not start")
            check(any("(polling)" in l for l in q.lines), "the preview is not polling")
            time.sleep(1.1)  # file times in whole seconds on some file systems
            edit(os.path.join(story, "front", "title.scenes"), "85 | silence;", "85 | silence; hold;")
            check(q.wait_for("preview: reloaded; going on at frame 81"), "polling missed the edit")
            check(q.quit() == 0, "the polling preview did not end on a key press")
            for run in (p, q):
                leaks = [l for l in run.lines if "LeakSanitizer" in l or "ERROR:" in l]
                check(not leaks, "sanitizer report: " + " / ".join(run.lines[-20:]))
    finally:
        xvfb.terminate()
        xvfb.wait()
    print("preview: all checks passed" if not failures else f"preview: {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
