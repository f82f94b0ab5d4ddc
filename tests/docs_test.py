"""The manual against the code: README.md and docs/*.md.

Runs every fenced block marked `sh example` against the built school-story and compares what it
prints (stdout and stderr together) with the `output` block after it, where a line `...` stands
for any number of lines. Then checks the names the pages give: every --option is one that
`school-story --help` (or the script it is given to) knows, every `school-story WORD` is one of
its subcommands, every path into the tree exists, every link between the pages leads to a page
and a heading that exist, the headless commands, advertising events and check findings that the
tables list are ones the code knows, the architecture picture is the one Graphviz draws from its
source, and every page is in its index and opens with who it is for.

Usage: docs_test.py SOURCE_DIR SCHOOL_STORY_BINARY
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

ROOT, BINARY = sys.argv[1], os.path.abspath(sys.argv[2])
failures = []


def fail(where, message):
    failures.append(f"{where}: {message}")


def pages():
    found = [os.path.join(ROOT, "README.md")]
    for folder, _, files in os.walk(os.path.join(ROOT, "docs")):
        found += [os.path.join(folder, f) for f in sorted(files) if f.endswith(".md")]
    return found


def rel(path):
    return os.path.relpath(path, ROOT)


# ---- the pages' parts: fenced blocks (with their info string) and the prose between them ------

FENCE = re.compile(r"^(```+)\s*(.*)$")


def blocks(text):
    """Yields (kind, info, first_line, lines): kind 'code' for a fenced block, 'prose' otherwise."""
    lines = text.split("\n")
    i, prose, prose_start = 0, [], 1
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            prose.append(lines[i])
            i += 1
            continue
        if prose:
            yield "prose", "", prose_start, prose
        fence, info, start, body = m.group(1), m.group(2).strip(), i + 1, []
        i += 1
        while i < len(lines) and not lines[i].startswith(fence):
            body.append(lines[i])
            i += 1
        yield "code", info, start, body
        i += 1
        prose, prose_start = [], i + 1
    if prose:
        yield "prose", "", prose_start, prose


def code_spans(line):
    return re.findall(r"`([^`]+)`", line)


# ---- the examples ----------------------------------------------------------------------------


def matches(expected, got):
    """Whole-line match with `...` standing for any number of lines."""
    if not expected:
        return not got
    if expected[0] == "...":
        return any(matches(expected[1:], got[k:]) for k in range(len(got) + 1))
    return bool(got) and expected[0] == got[0] and matches(expected[1:], got[1:])


def run_example(where, command, expected):
    work = tempfile.mkdtemp(prefix="docs-example-")
    try:
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(HOME=os.path.join(work, "home"), XDG_DATA_HOME=os.path.join(work, "data"),
                   LC_ALL="C.UTF-8")
        # The pages name the binary as it lies in a build tree: build/school-story.
        script = re.sub(r"(?<![\w/.-])build/school-story(?![\w-])", shlex.quote(BINARY), command)
        done = subprocess.run(["sh", "-c", script], cwd=work, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        got = done.stdout.decode("utf-8", "replace").rstrip("\n").split("\n")
        if got == [""]:
            got = []
        if not matches(expected, got):
            fail(where, "the example's output differs\n  $ " + command +
                 "\n  expected:\n    " + "\n    ".join(expected) +
                 "\n  got (status " + str(done.returncode) + "):\n    " + "\n    ".join(got))
    except subprocess.TimeoutExpired:
        fail(where, "the example did not end within 120 s: " + command)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def examples(path, parts):
    count = 0
    for n, (kind, info, start, body) in enumerate(parts):
        if kind != "code" or info.split()[:2] != ["sh", "example"]:
            continue
        where = f"{rel(path)}:{start}"
        following = [p for p in parts[n + 1:] if not (p[0] == "prose" and not "".join(p[3]).strip())]
        if not following or following[0][0] != "code" or following[0][1] != "output":
            fail(where, "an example needs an ```output block right after it")
            continue
        run_example(where, "\n".join(body), following[0][3])
        count += 1
    return count


# ---- names: options, subcommands, paths, links -----------------------------------------------

OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z0-9_-]*|-[a-zA-Z](?![\w-]))")
help_text = subprocess.run([BINARY, "--help"], stdout=subprocess.PIPE, check=True,
                           env=dict(os.environ, LC_ALL="C.UTF-8")).stdout.decode()
HELP_OPTIONS = set(OPTION.findall(help_text))
SUBCOMMANDS = set(re.findall(r"^\s*school-story ([a-z][a-z-]*) ", help_text, re.M))
SUBCOMMANDS |= set(re.findall(r"^  ([a-z][a-z-]*)  ", help_text, re.M))
SCRIPTS = {}
for name in os.listdir(os.path.join(ROOT, "scripts")):
    with open(os.path.join(ROOT, "scripts", name), errors="replace") as f:
        SCRIPTS[name] = f.read()
SCRIPT_OPTIONS = set()
for text in SCRIPTS.values():
    SCRIPT_OPTIONS |= set(OPTION.findall(text))
# Other programs' own options, where a page shows their command line.
OTHER_PROGRAMS = {"ctest", "cmake", "node", "npm", "dot", "rsvg-convert", "python3", "clang-format",
                  "printf", "head", "tail", "git"}


def check_options(where, text):
    """text is one command line or one code span."""
    for piece in re.split(r"\s*(?:\||&&|;)\s*", text):
        words = piece.split()
        while words and re.match(r"^[A-Z_]+=", words[0]):
            words.pop(0)  # the command's environment
        if not words:
            continue
        piece = " ".join(words)
        first = words[0]
        if first.startswith("scripts/"):
            script = SCRIPTS.get(first[len("scripts/"):])
            if script is None:
                fail(where, f"no script {first}")
                continue
            for option in OPTION.findall(piece):
                if option not in OPTION.findall(script):
                    fail(where, f"{first} takes no {option}")
        elif os.path.basename(first) in OTHER_PROGRAMS or (
                first.startswith("build") and os.path.basename(first) != "school-story"):
            continue  # another program, or a test binary, with options of its own
        else:
            for option in OPTION.findall(piece):
                known = HELP_OPTIONS
                if os.path.basename(first) != "school-story":
                    known = HELP_OPTIONS | SCRIPT_OPTIONS  # a span that names an option alone
                if option not in known:
                    fail(where, f"{option} is not an option of school-story or the scripts")
        for word in re.findall(r"(?<![\w-])school-story ([a-z][a-z-]*)\b", piece):
            if word not in SUBCOMMANDS:
                fail(where, f"school-story has no subcommand {word!r}")


TOP = {"src", "tests", "scripts", "web", "docs", "bench", "assets", "cmake", ".ci"}
SRC = {d for d in os.listdir(os.path.join(ROOT, "src"))}
TREE_SUFFIXES = (".cpp", ".h", ".py", ".mjs", ".js", ".sh", ".dot", ".scenes", ".presentation",
                 ".md", ".txt", ".cmake")
PLACEHOLDER = re.compile(r"[*<>$~{}]|\b[A-Z][A-Z_]{1,}\b|\bN\b")
PATH = re.compile(r"(?<![\w/.:-])((?:\.?[\w-]+/)+(?:[\w.-]+)?|[\w-]+\.[a-z]+)(?![\w/-])")


def tree_files():
    try:
        listed = subprocess.run(["git", "-C", ROOT, "ls-files", "--cached", "--others",
                                 "--exclude-standard"], stdout=subprocess.PIPE,
                                check=True).stdout.decode().split("\n")
    except (OSError, subprocess.CalledProcessError):
        listed = [rel(os.path.join(d, f)) for d, _, fs in os.walk(ROOT) for f in fs]
    return {os.path.basename(p) for p in listed if p}


BASENAMES = tree_files()


def check_paths(where, text):
    for word in text.split():
        word = word.strip("`'\"(),;:")
        if PLACEHOLDER.search(word) or "://" in word or word.startswith("/"):
            continue
        for path in PATH.findall(word):
            path = path.rstrip(".")
            head = path.split("/")[0]
            if "/" in path:
                if head.startswith("build"):
                    continue  # a build tree's output
                if re.match(r"assets/(frames|sounds|ads)/", path):
                    continue  # an art pack's own files, present only in a real pack
                if head in TOP:
                    candidate = os.path.join(ROOT, path)
                elif head in SRC:
                    candidate = os.path.join(ROOT, "src", path)
                else:
                    continue  # relative to something else (an art pack, a content folder)
                if not os.path.exists(candidate):
                    fail(where, f"{path} is not in the tree")
            elif path.endswith(TREE_SUFFIXES) and path not in BASENAMES:
                fail(where, f"no file {path} in the tree")


def slug(heading):
    s = heading.strip().lower()
    s = re.sub(r"[^\w\- ]", "", s)
    return s.replace(" ", "-")


def anchors(path):
    with open(path) as f:
        text = f.read()
    found = set()
    for kind, _, _, body in blocks(text):
        if kind == "prose":
            found |= {slug(re.sub(r"`", "", m)) for m in re.findall(r"^#+\s+(.*)$", "\n".join(body), re.M)}
    return found


def check_links(path, where, line):
    for target in re.findall(r"\]\(([^)\s]+)\)", line):
        if "://" in target or target.startswith("mailto:"):
            continue
        file_part, _, anchor = target.partition("#")
        dest = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
        if not os.path.exists(dest):
            fail(where, f"the link {target} leads nowhere")
        elif anchor and dest.endswith(".md") and anchor not in anchors(dest):
            fail(where, f"the link {target}: no heading #{anchor} in {rel(dest)}")


def names(path, parts):
    for kind, info, start, body in parts:
        if kind == "code" and info == "output":
            continue  # compared whole with what the example prints
        for k, line in enumerate(body):
            where = f"{rel(path)}:{start + k + (1 if kind == 'code' else 0)}"
            if kind == "code":
                if line.startswith("#"):
                    continue
                command = line.split("  #")[0]
                check_options(where, command)
                check_paths(where, command)
            elif k == 0 or not body[k - 1].strip():
                # A paragraph as Markdown reads it: a code span or a link may wrap onto the next
                # line.
                end = k
                while end < len(body) and body[end].strip():
                    end += 1
                paragraph = " ".join(l.strip() for l in body[k:end])
                check_links(path, where, paragraph)
                for span in code_spans(paragraph):
                    check_options(where, span)
                    check_paths(where, span)


def tables(parts):
    """Yields (header cells, rows of cells, first line) for each table in the prose."""
    for kind, _, start, body in parts:
        if kind != "prose":
            continue
        k = 0
        while k < len(body):
            if body[k].startswith("|") and k + 1 < len(body) and re.match(r"^\|[-| :]+\|$", body[k + 1]):
                header = [c.strip() for c in body[k].strip("|").split("|")]
                rows, j = [], k + 2
                while j < len(body) and body[j].startswith("|"):
                    rows.append([c.strip() for c in re.split(r"(?<!\\)\|", body[j].strip("|"))])
                    j += 1
                yield header, rows, start + k
                k = j
            else:
                k += 1


def headless_says(script):
    work = tempfile.mkdtemp(prefix="docs-command-")
    try:
        done = subprocess.run([BINARY, "--headless", "--data-dir", work], input=script.encode(),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        return done.returncode, done.stderr.decode("utf-8", "replace")
    finally:
        shutil.rmtree(work, ignore_errors=True)


TOOLS_SOURCE = ""
for folder, _, files in os.walk(os.path.join(ROOT, "src", "tools")):
    for f in files:
        with open(os.path.join(folder, f), errors="replace") as text:
            TOOLS_SOURCE += text.read()


def vocabularies(path, parts):
    """The headless commands and the check's findings that the pages' tables list."""
    for header, rows, start in tables(parts):
        where = f"{rel(path)}:{start}"
        if header[0] == "Command":
            for row in rows:
                spans = code_spans(row[0])
                if not spans:
                    continue
                verb = spans[0].split()[0]
                status, said = headless_says(verb + "\n")
                if f"unknown command '{verb}'" in said:
                    fail(where, f"the headless mode has no command {verb!r}")
                if verb == "ad":  # each advertising event the row lists
                    for event in re.findall(r"`([a-z][A-Za-z]+)`", " ".join(row[1:])):
                        status, said = headless_says(f"ad {event}\n")
                        if status != 0:
                            fail(where, f"ad {event}: {said.strip()}")
        elif header[0] == "Finding":
            for row in rows:
                for kind in code_spans(row[0]):
                    if f'"{kind}"' not in TOOLS_SOURCE:
                        fail(where, f"check reports no finding {kind!r}")


def index_and_openings():
    """Every page is in its index (README.md for docs/, docs/decisions/README.md for the notes)
    and opens, under its title, with the line saying who it is for."""
    with open(os.path.join(ROOT, "README.md")) as f:
        readme = f.read()
    decisions = os.path.join(ROOT, "docs", "decisions")
    with open(os.path.join(decisions, "README.md")) as f:
        notes = f.read()
    for page in pages()[1:]:
        name = os.path.relpath(page, os.path.join(ROOT, "docs"))
        if os.path.dirname(page) == decisions:
            if name != "decisions/README.md" and f"({os.path.basename(page)})" not in notes:
                fail(rel(page), "is not listed in docs/decisions/README.md")
        elif f"(docs/{name})" not in readme:
            fail(rel(page), "is not in the README's index")
        if os.path.dirname(page) == decisions and name != "decisions/README.md":
            continue  # a note opens with its date instead
        with open(page) as f:
            lines = [l for l in f.read().split("\n")[1:] if l.strip()]
        if not lines or not lines[0].startswith("For "):
            fail(rel(page), "does not open with who it is for (a line \"For ...\" under its title)")


def architecture_picture():
    dot = shutil.which("dot")
    source = os.path.join(ROOT, "docs", "architecture.dot")
    if not dot or not os.path.exists(source):
        fail("docs/architecture.svg", "cannot check the picture: Graphviz's dot is not installed")
        return
    done = subprocess.run([dot, "-Tsvg", source], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        fail("docs/architecture.dot", "Graphviz cannot draw it: " + done.stderr.decode().strip())
        return
    drawn = done.stdout
    with open(os.path.join(ROOT, "docs", "architecture.svg"), "rb") as f:
        if f.read() != drawn:
            fail("docs/architecture.svg", "is not what docs/architecture.dot draws: run "
                 "dot -Tsvg docs/architecture.dot -o docs/architecture.svg")


ran = 0
for page in pages():
    with open(page) as f:
        parts = list(blocks(f.read()))
    ran += examples(page, parts)
    names(page, parts)
    vocabularies(page, parts)
architecture_picture()
index_and_openings()
if ran == 0:
    fail("README.md", "no examples found")
for failure in failures:
    print("FAIL:", failure)
print(f"{ran} examples run, {len(failures)} failures")
sys.exit(1 if failures else 0)
