"""The desktop player's figures, measured on real runs of the window under Xvfb: launch to the
first frame presented, CPU on a held frame and during a play segment, the frame intervals of
the title sequence, tap to the next frame presented, and peak memory. With --pack, the same
player on a full art pack: frames lost in the first title sequence, a launch resuming at hub
691 against one without the pack, tap to the next frame, and peak memory over a long walk.

usage: window_figures.py BINARY [LAUNCHES] [--pack DIR] [--walk TAPS]"""
import os
import random
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from xvfb import start_xvfb  # noqa: E402

ARGS = sys.argv[1:]
PACK = ARGS[ARGS.index("--pack") + 1] if "--pack" in ARGS else None
WALK = int(ARGS[ARGS.index("--walk") + 1]) if "--walk" in ARGS else 800
for flag in ("--pack", "--walk"):
    if flag in ARGS:
        del ARGS[ARGS.index(flag):ARGS.index(flag) + 2]
APP = ARGS[0]
LAUNCHES = int(ARGS[1]) if len(ARGS) > 1 else (10 if PACK else 5)
# Controls a walk never taps: the outside links (they start a browser) and the adverts.
LINKS = {"facebook", "instagram", "twitter", "Clker", "JewelBeat"}
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime + stime


def peak_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def read_log(path):
    presents, taps, targets = [], [], {}
    with open(path) as f:
        for line in f:
            w = line.split()
            if w[0] == "present":
                # The picture drawn (a sixth field, when the player writes it): the frame whose
                # own picture it was, or 0 for the storyboard art.
                art = int(w[5]) if len(w) > 5 else -1
                presents.append((int(w[1]), int(w[2]), int(w[3]), art))
            elif w[0] == "tap":
                taps.append(int(w[1]))
            elif w[0] == "targets":
                targets = {}
                for item in w[2:]:
                    name, rect = item.rsplit(":", 1)
                    targets[name] = tuple(int(v) for v in rect.split(","))
    return presents, taps, targets


def wait(cond, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = cond()
        if value:
            return value
        time.sleep(0.005)
    raise RuntimeError("timed out")


def first_presents(presents):
    """The first time each new frame was put on screen, in order."""
    out, last = [], None
    for p in presents:
        if p[0] != last:
            out.append(p)
        last = p[0]
    return out


def launch(display, work, name, args=(), resume=None):
    """Starts the player with a store of its own (holding `resume` as the checkpoint if given);
    returns the process, its frame log and when it was started."""
    data = os.path.join(work, name)
    if resume is not None:
        os.makedirs(data, exist_ok=True)
        store = sqlite3.connect(os.path.join(data, "lastFrame.sqlite"))
        store.execute("CREATE TABLE IF NOT EXISTS entries (key TEXT PRIMARY KEY, value)")
        store.execute("INSERT OR REPLACE INTO entries VALUES ('gotoLastFrame', ?)", (resume,))
        store.commit()
        store.close()
    log = os.path.join(work, name + ".log")
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
    start = time.monotonic_ns()
    proc = subprocess.Popen([APP, "--window", "--data-dir", data, "--frame-log", log, *args],
                            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    return proc, log, start


def quit_app(display, proc):
    xenv = dict(os.environ, DISPLAY=display)
    win = subprocess.run(["xdotool", "search", "--sync", "--name", "^school-story$"], env=xenv,
                         capture_output=True, text=True).stdout.split()[0]
    subprocess.run(["xdotool", "key", "--window", win, "q"], env=xenv, check=True)
    proc.wait(timeout=30)


def resume_ms(display, work, name, args):
    """Launch to the first picture presented, for a launch resuming at hub 691 (which cues its
    music as it is entered)."""
    proc, log, start = launch(display, work, name, args, resume=691)
    presents = wait(lambda: os.path.exists(log) and read_log(log)[0])
    ms = (presents[0][1] - start) / 1e6
    if presents[0][0] != 691:
        raise RuntimeError(f"the resumed launch presented {presents[0][0]} first")
    quit_app(display, proc)
    return ms


def walk(display, work, taps):
    """A player's walk of `taps` taps with the pack, each on a control chosen at random among those
    on screen once the story holds: tap to the next frame presented, the share of held frames
    drawn with their own picture at once and soon after, and the peak memory."""
    proc, log, _ = launch(display, work, "walk", ("--assets", PACK))
    xenv = dict(os.environ, DISPLAY=display)
    win = subprocess.run(["xdotool", "search", "--sync", "--name", "^school-story$"], env=xenv,
                         capture_output=True, text=True).stdout.split()[0]
    rng = random.Random(22)
    tap_ms, own_at_once, own_soon, held = [], 0, 0, 0

    def settled():
        """The latest targets, once no picture has been presented for 150 ms (a held frame)."""
        presents, _, targets = read_log(log)
        if presents and time.monotonic_ns() - presents[-1][1] > 150e6 and targets:
            return targets
        return None

    for n in range(taps):
        targets = wait(settled, 60)
        # The sound switch is left alone: it would keep its setting in the player's config.
        names = [t for t in targets if t not in LINKS and t != "sound:switch" and
                 (not t.startswith("ad:") or t == "ad:close")]
        if "ad:close" in names:
            names = ["ad:close"]
        name = rng.choice(names)
        x, y, w, h = targets[name]
        presents, taps_seen, _ = read_log(log)
        presents_before, taps_before, frame_before = len(presents), len(taps_seen), presents[-1][0]
        subprocess.run(["xdotool", "mousemove", "--window", win, str(x + w // 2),
                        str(y + h // 2), "click", "1"], env=xenv, check=True)

        def moved():
            presents, tapped, _ = read_log(log)
            later = [p for p in presents[presents_before:] if p[0] != frame_before]
            return (later[0], tapped[taps_before]) if later and len(tapped) > taps_before else None

        try:
            first, tapped = wait(moved, 5)
        except RuntimeError:  # a tap that moves nothing (a control bound to nothing here)
            continue
        if name == "ad:close":
            continue
        tap_ms.append((first[1] - tapped) / 1e6)
        settled_targets = wait(settled, 60)
        presents = read_log(log)[0]
        last = presents[-1]
        if any(t for t in settled_targets if not t.startswith("ad:")) and last[3] >= 0:
            held += 1
            own_at_once += first[0] == last[0] and first[3] == first[0]
            own_soon += any(p[0] == last[0] and p[3] == p[0] and p[1] - first[1] < 1e9
                            for p in presents[presents_before:])
    peak = peak_mb(proc.pid)
    quit_app(display, proc)
    return tap_ms, peak, held, own_at_once, own_soon


def pack_figures():
    xvfb, display = start_xvfb()
    xenv = dict(os.environ, DISPLAY=display)
    lost, own, peaks, first_ms = [], [], [], []
    try:
        with tempfile.TemporaryDirectory() as work:
            for n in range(LAUNCHES):
                proc, log, start = launch(display, work, f"title{n}", ("--assets", PACK))
                wait(lambda: os.path.exists(log) and read_log(log)[0])
                wait(lambda: any(p[0] == 81 for p in read_log(log)[0]))
                presents = read_log(log)[0]
                first_ms.append((presents[0][1] - start) / 1e6)
                shown = {p[0] for p in presents if 1 <= p[0] <= 81}
                lost.append(81 - len(shown))
                own.append(len({p[0] for p in presents if 1 <= p[0] <= 81 and p[3] == p[0]})
                           if presents[0][3] >= 0 else -1)
                peaks.append(peak_mb(proc.pid))
                quit_app(display, proc)
            without = [resume_ms(display, work, f"plain{n}", ()) for n in range(LAUNCHES)]
            with_pack = [resume_ms(display, work, f"packed{n}", ("--assets", PACK))
                         for n in range(LAUNCHES)]
            tap_ms, walk_peak, held, at_once, soon = walk(display, work, WALK)
    finally:
        xvfb.terminate()
        xvfb.wait()
    ratio = statistics.median(with_pack) / statistics.median(without)
    print(f"window figures with the art pack {PACK}, {LAUNCHES} launches under Xvfb")
    print(f"  frames lost in the first title sequence (of 81): median {statistics.median(lost)}, "
          f"max {max(lost)}, per launch {lost} (goal 0)")
    if min(own) >= 0:
        print(f"  title frames drawn with their own picture: median {statistics.median(own)} "
              f"of 81, per launch {own}")
    print(f"  launch to first frame presented: median {statistics.median(first_ms):.1f} ms")
    print(f"  peak memory over the title sequence (VmHWM): max {max(peaks):.1f} MB")
    print(f"  launch resuming at hub 691 to its first frame: median "
          f"{statistics.median(with_pack):.1f} ms with the pack, "
          f"{statistics.median(without):.1f} ms without: {ratio:.2f}x (goal <= 1.3x)")
    print(f"  walk of {WALK} taps: tap to next frame presented median "
          f"{statistics.median(tap_ms):.2f} ms, p90 "
          f"{sorted(tap_ms)[int(len(tap_ms) * 0.9)]:.2f} ms, max {max(tap_ms):.2f} ms "
          f"(goal < 16 ms)")
    print(f"  walk: peak memory (VmHWM) {walk_peak:.1f} MB (goal < 100 MB)")
    if held and at_once + soon:
        print(f"  walk: held frames with their own picture at once {at_once} of {held}, "
              f"within 1 s {soon} of {held}")


def main():
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
    xenv = dict(os.environ, DISPLAY=display)
    launch_ms, intervals, play_cpu, held_cpu, tap_ms, peaks = [], [], [], [], [], []
    replay_intervals, replay_cpu = [], []
    try:
        for n in range(LAUNCHES):
            with tempfile.TemporaryDirectory() as work:
                log = os.path.join(work, "frames.log")
                start = time.monotonic_ns()
                proc = subprocess.Popen([APP, "--window", "--data-dir", os.path.join(work, "d"),
                                         "--frame-log", log], env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
                wait(lambda: os.path.exists(log) and read_log(log)[0])
                wait(lambda: any(p[0] == 81 for p in read_log(log)[0]))
                presents = first_presents(read_log(log)[0])
                launch_ms.append((presents[0][1] - start) / 1e6)
                title = [p for p in presents if 1 <= p[0] <= 81]
                frames = [p[0] for p in title]
                if frames != list(range(1, 82)):
                    raise RuntimeError(f"the title sequence presented {frames}")
                intervals += [(b[1] - a[1]) / 1e6 for a, b in zip(title, title[1:])]
                seg = [p for p in title if p[0] >= 2]
                play_cpu.append((seg[-1][2] - seg[0][2]) / (seg[-1][1] - seg[0][1]))
                win = subprocess.run(["xdotool", "search", "--sync", "--name", "^school-story$"],
                                     env=xenv, capture_output=True, text=True).stdout.split()[0]

                def click(name):
                    x, y, w, h = wait(lambda: read_log(log)[2].get(name))
                    subprocess.run(["xdotool", "mousemove", "--window", win, str(x + w // 2),
                                    str(y + h // 2), "click", "1"], env=xenv, check=True)

                # The interstitial covers the menu: close it, then sit on the held menu.
                click("ad:close")
                wait(lambda: "ButtonPlay" in read_log(log)[2])
                time.sleep(0.5)
                if n == 0:
                    before = cpu_seconds(proc.pid)
                    time.sleep(10)
                    held_cpu.append((cpu_seconds(proc.pid) - before) / 10)
                # Taps, each waiting for the frame it shows; restart on 96 replays the title
                # sequence, now with the sounds prepared and no advertisement over it.
                for control, frame in [("ButtonPlay", 85), ("button", 91), ("button", 96),
                                       ("restart", 81), ("ButtonPlay", 85), ("button", 91),
                                       ("button", 96),
                                       ("button", 111), ("button", 112), ("buttontest", 113),
                                       ("button", 114), ("button", 115), ("button", 116),
                                       ("button", 117), ("one2", 123)]:
                    presents_before, taps_before = len(read_log(log)[0]), len(read_log(log)[1])
                    click(control)
                    wait(lambda: any(p[0] == frame for p in read_log(log)[0][presents_before:]))
                    presents, taps, _ = read_log(log)
                    tapped = taps[taps_before]
                    later = first_presents(presents[presents_before:])
                    if control == "restart":  # a play segment: frames 2 to 81 on the clock
                        replay = [p for p in later if 2 <= p[0] <= 81]
                        replay_intervals.extend(
                            (b[1] - a[1]) / 1e6 for a, b in zip(replay, replay[1:]))
                        replay_cpu.append((replay[-1][2] - replay[0][2]) /
                                          (replay[-1][1] - replay[0][1]))
                        tap_ms.append((later[0][1] - tapped) / 1e6)
                        continue
                    shown = next(p[1] for p in later if p[0] == frame)
                    tap_ms.append((shown - tapped) / 1e6)
                peaks.append(peak_mb(proc.pid))
                subprocess.run(["xdotool", "key", "--window", win, "q"], env=xenv, check=True)
                proc.wait(timeout=30)
    finally:
        xvfb.terminate()
        xvfb.wait()

    intervals.sort()
    p99 = intervals[min(len(intervals) - 1, int(len(intervals) * 0.99))]
    print(f"window figures, {LAUNCHES} launches under Xvfb (sound mixed on SDL's dummy driver)")
    print(f"  launch to first frame presented: median {statistics.median(launch_ms):.1f} ms, "
          f"max {max(launch_ms):.1f} ms (goal < 150 ms)")
    print(f"  CPU on the held main menu over 10 s: {100 * held_cpu[0]:.2f}% of a core "
          f"(goal < 1%)")
    print(f"  CPU during a play segment (the title sequence replayed by restart): mean "
          f"{100 * statistics.mean(replay_cpu):.1f}%, max {100 * max(replay_cpu):.1f}% of a core "
          f"(goal < 10%)")
    print(f"  CPU during the first title sequence, while the sounds are prepared beside it: mean "
          f"{100 * statistics.mean(play_cpu):.1f}%, max {100 * max(play_cpu):.1f}% of a core")
    print(f"  title sequence frame intervals: mean {statistics.mean(intervals):.2f} ms, "
          f"p99 {p99:.2f} ms, min {intervals[0]:.2f}, max {intervals[-1]:.2f} over "
          f"{len(intervals)} intervals (goal: mean 41.67, p99 within 4 ms of it)")
    replay_intervals.sort()
    rp99 = replay_intervals[min(len(replay_intervals) - 1, int(len(replay_intervals) * 0.99))]
    print(f"  replayed title sequence frame intervals: mean "
          f"{statistics.mean(replay_intervals):.2f} ms, p99 {rp99:.2f} ms, "
          f"max {replay_intervals[-1]:.2f} over {len(replay_intervals)} intervals")
    print(f"  tap to next frame presented: median {statistics.median(tap_ms):.2f} ms, "
          f"max {max(tap_ms):.2f} ms over {len(tap_ms)} taps (goal < 16 ms)")
    print(f"  peak memory (VmHWM): max {max(peaks):.1f} MB (goal < 100 MB)")


if __name__ == "__main__":
    if PACK:
        pack_figures()
    else:
        main()
