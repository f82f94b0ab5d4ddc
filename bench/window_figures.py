"""The desktop player's figures, measured on real runs of the window under Xvfb: launch to the
first frame presented, CPU on a held frame and during a play segment, the frame intervals of
the title sequence, tap to the next frame presented, and peak memory.

usage: window_figures.py BINARY [LAUNCHES]"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from xvfb import start_xvfb  # noqa: E402

APP = sys.argv[1]
LAUNCHES = int(sys.argv[2]) if len(sys.argv) > 2 else 5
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
                presents.append((int(w[1]), int(w[2]), int(w[3])))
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
    for frame, t, cpu in presents:
        if frame != last:
            out.append((frame, t, cpu))
        last = frame
    return out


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
    main()
