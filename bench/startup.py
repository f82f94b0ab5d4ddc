"""Headless start-up of the real binary: time to the first "enter 1" and peak memory."""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

app = sys.argv[1]
runs = 50
times = []
with tempfile.TemporaryDirectory() as data:
    for _ in range(runs):
        start = time.perf_counter()
        proc = subprocess.Popen([app, "--headless", "--data-dir", data],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        # The trace is flushed once the first frame has been entered; read up to "enter 1".
        for line in proc.stdout:
            if line.strip() == b"enter 1":
                times.append((time.perf_counter() - start) * 1000)
                break
        proc.stdin.close()
        proc.wait()
peak_kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print(f"headless start-up to 'enter 1': median {statistics.median(times):.2f} ms, "
      f"max {max(times):.2f} ms over {runs} launches (process start included)")
print(f"peak memory (max RSS of any launch): {peak_kb / 1024:.1f} MB")
