"""The player layer builds for any platform: every file it compiles (src/player and the art pack,
engine, shell and content below it) includes only the C++ standard library and those folders' own
headers; no SDL, no SQLite, no POSIX header is reached from the project's own code. Each source
is compiled for real with its own flags (from compile_commands.json) and -H, which prints the
tree of included files."""
import json
import os
import shlex
import subprocess
import sys

BUILD, SOURCE = sys.argv[1], os.path.realpath(sys.argv[2])
LAYERS = [os.path.join(SOURCE, "src", d) + os.sep for d in ("player", "artpack", "shell", "engine", "content")]
GENERATED = os.path.join(os.path.realpath(BUILD), "generated") + os.sep


def ours(path):
    return any(path.startswith(layer) for layer in LAYERS) or path.startswith(GENERATED)


def standard(path):
    # libstdc++'s headers (and the compiler's own), which may include the C library themselves.
    return "/c++/" in path or "/include/c++" in path or "/lib/gcc/" in path


def main():
    with open(os.path.join(BUILD, "compile_commands.json")) as f:
        commands = json.load(f)
    failures, checked = [], 0
    for entry in commands:
        source = os.path.realpath(entry["file"])
        if not ours(source):
            continue
        args = shlex.split(entry["command"])
        if "-o" in args:
            i = args.index("-o")
            del args[i:i + 2]
        args = [a for a in args if a not in ("-c",) and not a.startswith(("-MD", "-MF", "-MT"))]
        run = subprocess.run(args + ["-H", "-fsyntax-only"], cwd=entry["directory"],
                             capture_output=True, text=True)
        if run.returncode != 0:
            failures.append(f"{source}: does not compile:\n{run.stderr[-2000:]}")
            continue
        checked += 1
        parents = [source]  # parents[d] is the file at include depth d
        for line in run.stderr.splitlines():
            dots = len(line) - len(line.lstrip("."))
            if dots == 0 or not line[dots:].startswith(" "):
                continue
            path = os.path.realpath(line[dots + 1:].strip())
            del parents[dots:]
            includer = parents[-1]
            parents.append(path)
            if (ours(includer) or includer == source) and not (ours(path) or standard(path)):
                failures.append(f"{includer} includes {path}")
    for f in sorted(set(failures)):
        print("FAIL:", f)
    if checked == 0:
        print("FAIL: no source of the player layer was found in compile_commands.json")
        return 1
    print(f"portable player: {checked} sources checked" if not failures else "")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
