"""Headless start-up of the real binary: time to the first "enter 1" and peak memory."""
import statistics
import subprocess
import sys
import tempfile
import time

app = sys.argv[1]
runs = 50
times = []
peaks_kb = []


def peak_kb(pid):
    """VmHWM: the peak resident memory of the process itself (not of the forking parent)."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


with tempfile.TemporaryDirectory() as data:
    for _ in range(runs):
        start = time.perf_counter()
        proc = subprocess.Popen([app, "--headless", "--data-dir", data],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        # The trace is flushed once the first frame has been entered; read up to "enter 1".
        for line in proc.stdout:
            if line.strip() == b"enter 1":
                times.append((time.perf_counter() - start) * 1000)
                peaks_kb.append(peak_kb(proc.pid))
                break
        proc.stdin.close()
        proc.wait()
print(f"headless start-up to 'enter 1': median {statistics.median(times):.2f} ms, "
      f"max {max(times):.2f} ms over {runs} launches (process start included)")
print(f"peak memory after start-up (VmHWM): max {max(peaks_kb) / 1024:.1f} MB")
