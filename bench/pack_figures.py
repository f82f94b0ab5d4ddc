"""The art pack's figures on the full generated pack: `check --assets` from the headers (with the
files in the page cache and with none of them there), `pack` lossless and lossy with the sizes
before and after, and a second `pack` of the unchanged pack. The pack is written under /tmp by
`make-pack` when it is not there yet (about 2.3 GB, a minute on 15 cores).

Usage: pack_figures.py SCHOOL_STORY [PACK_DIR]
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

BINARY = sys.argv[1]
PACK = sys.argv[2] if len(sys.argv) > 2 else "/tmp/school-story-pack"


def run(*args):
    start = time.monotonic()
    done = subprocess.run([BINARY, *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)
    seconds = time.monotonic() - start
    if done.returncode != 0:
        sys.exit(f"pack_figures: {' '.join(args)} failed:\n{done.stdout[-2000:]}")
    return seconds, done.stdout


def size(folder):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(folder) for f in fs
               if not f.startswith("."))


def files(folder):
    return sum(len([f for f in fs if not f.startswith(".")]) for _, _, fs in os.walk(folder))


def evict(folder):
    """Drops the pack's files (only them) from the page cache, as after a reboot."""
    for d, _, fs in os.walk(folder):
        for f in fs:
            fd = os.open(os.path.join(d, f), os.O_RDONLY)
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            os.close(fd)


def main():
    if not os.path.exists(os.path.join(PACK, "frames", "5185.png")):
        seconds, _ = run("make-pack", "-o", PACK)
        print(f"make-pack: {files(PACK)} files, {size(PACK) / 2**20:.0f} MB in {seconds:.1f} s")
    warm = [run("check", "--assets", PACK)[0] for _ in range(5)]
    cold = []
    for _ in range(3):
        evict(PACK)
        cold.append(run("check", "--assets", PACK)[0])
    rows = [("check --assets, files cached (5 runs)", f"median {statistics.median(warm):.2f} s"),
            ("check --assets, no file cached (3 runs)", f"median {statistics.median(cold):.2f} s")]
    for label, extra in (("lossless", []), ("--quality 80", ["--quality", "80"])):
        out = PACK + ("-packed" if not extra else "-lossy")
        shutil.rmtree(out, ignore_errors=True)
        seconds, _ = run("pack", PACK, "-o", out, *extra)
        rows.append((f"pack, {label}", f"{seconds:.1f} s on {os.cpu_count()} cores, "
                     f"{size(PACK) / 2**20:.0f} MB -> {size(out) / 2**20:.0f} MB"))
        again, said = run("pack", PACK, "-o", out, *extra)
        rows.append((f"pack again, {label}", f"{again:.2f} s: " +
                     ("nothing to do" if "nothing to do" in said else said.strip())))
    print(f"The art pack's figures on {PACK} ({files(PACK)} files):")
    print("| Figure | Measured |\n|---|---|")
    for label, value in rows:
        print(f"| {label} | {value} |")


if __name__ == "__main__":
    main()
