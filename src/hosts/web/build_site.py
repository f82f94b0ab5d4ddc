"""Makes the static site from the compiled module and the page's files:
build_site.py --site DIR --module DIR [--assets DIR [--pack-files LIST]] [--pack-code] [--preview]
  [--link-host NAME=HOST]... [--banner-unit ID] [--interstitial-unit ID]

The page's scripts are minified (terser, pinned in package-lock.json) and go inline into
index.html, so that the page runs them as soon as it is parsed with no download before the
story starts, and makes its workers from the same text. The service worker lists every file of
the build, under a version made from their contents.

A site without an art pack leaves out the scripts' code for one (what fetches, checks, holds
and stores the pack's files: a packless site has no pack to fetch), unless --pack-code keeps it
for a pack put in afterwards; the code of a maker's preview goes in only with --preview (the
makers' build). The scripts read SITE_PACK and SITE_PREVIEW, which terser is given as constants,
so that what they guard goes with them; the scripts only the pack's code reads are not put in
at all. The site's module is then the players' (MODULE/school-story.wasm, without the pack's and
the preview's exports), or the full one in MODULE/full/ where either is in."""
import argparse
import hashlib
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = os.path.join(HERE, "page")
TERSER = os.path.join(HERE, "node_modules", ".bin", "terser")
sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, HERE)
import make_icons  # noqa: E402  (beside this file)

# The page's scripts in index.html, with what each one is: the story's loop is the module's
# loader followed by story.js, after the scripts the page and the workers share (messages.js's).
SCRIPTS = ["checkpoint.js", "preview.js", "messages.js", "first_frames.js", "boot.js", "render.js", "story.js", "test_interface.js", "audio.js",
           "controls.js", "input.js", "handover.js", "main.js"]


def check_abi():
    """The story's loop calls only what web_abi.h lists (the module exports nothing else)."""
    with open(os.path.join(HERE, "web_abi.h")) as f:
        listed = set(re.findall(r"^\s*X\([^,]+,\s*(story_\w+),", f.read(), re.M))
    with open(os.path.join(PAGE, "story.js")) as f:
        called = set(re.findall(r"\b_?(story_\w+)\b", f.read()))
    if called - listed:
        sys.exit(f"build_site: story.js calls {sorted(called - listed)}, which web_abi.h does not list")


def canvas_ops_script(folder):
    """The renderer's constants, from the drawing commands web_canvas.h declares: a file in
    `folder` that defines CANVAS_OPS, name -> [code, how many numbers it has]."""
    with open(os.path.join(HERE, "web_canvas.h")) as f:
        ops = re.findall(r'^\s*X\((\w+), (\d+), "([^"]*)"\)', f.read(), re.M)
    if not ops:
        sys.exit("build_site: web_canvas.h declares no drawing commands")
    table = {name: [int(code), len(numbers.split())] for name, code, numbers in ops}
    path = os.path.join(folder, "canvas_ops.js")
    with open(path, "w") as f:
        f.write("// Made by the site's build from web_canvas.h.\nvar CANVAS_OPS = " + json.dumps(table) + ";\n")
    return path


def limits_script(folder, variable, names):
    """Limits of the art pack's own (src/artpack/limits.h) for a page's script: a file in
    `folder` that defines `variable` as { key: value } for each key and constant in `names`."""
    with open(os.path.join(HERE, "..", "..", "artpack", "limits.h")) as f:
        text = f.read()
    limits = {}
    for key, name in names:
        found = re.search(name + r"\s*=\s*([\d\s*]+);", text)
        if not found:
            sys.exit(f"build_site: src/artpack/limits.h declares no {name}")
        limits[key] = 1
        for factor in found.group(1).split("*"):
            limits[key] *= int(factor)
    path = os.path.join(folder, variable.lower() + ".js")
    with open(path, "w") as f:
        f.write(f"// Made by the site's build from src/artpack/limits.h.\nvar {variable} = " + json.dumps(limits) + ";\n")
    return path


def picture_limits_script(folder):
    """The limits the renderer checks a picture against before decoding it: PICTURE_LIMITS
    { side, bytes, layout }, the last layout.txt's bound, which the story's loop reads it within."""
    return limits_script(folder, "PICTURE_LIMITS", (("side", "kMaxPictureSide"), ("bytes", "kMaxPictureBytes"),
                                                    ("layout", "kMaxLayoutBytes")))


def sound_limits_script(folder):
    """The limits the page checks a sound against before decoding it: SOUND_LIMITS { bytes,
    seconds }."""
    return limits_script(folder, "SOUND_LIMITS", (("bytes", "kMaxSoundFileBytes"), ("seconds", "kMaxSoundSeconds")))


def module_loader(module_dir, folder):
    """The module's loader (page/loader.js) in a file in `folder`, with what it takes from the
    loader emscripten wrote beside the module (in `module_dir`): the functions the module imports from JavaScript
    (EM_JS and JS_MATH ones, each a function of its own there), the import object by the minified
    names the module asks for, and the minified names of the module's exports. The build stops
    at anything there it does not know."""
    with open(os.path.join(module_dir, "school-story.js")) as f:
        glue = f.read()
    imports = re.search(r"var asmLibraryArg=\{([^}]*)\}", glue)
    table = re.search(r"var info=\{\"([\w$]+)\":asmLibraryArg\}", glue)
    memory = re.search(r'wasmMemory=Module\["asm"\]\["([\w$]+)"\]', glue)
    constructors = re.search(r'addOnInit\(Module\["asm"\]\["([\w$]+)"\]\)', glue)
    if not (imports and table and memory and constructors):
        sys.exit("build_site: emscripten's loader is not as the module's loader expects it")
    pairs = re.findall(r'"([\w$]+)":(\w+)', imports.group(1))
    functions = []
    for _, name in pairs:
        if name in ("_abort", "_emscripten_resize_heap"):
            continue  # the loader's own
        if not re.fullmatch(r"js[A-Z]\w*|JS_\w+", name):
            sys.exit(f"build_site: the module imports {name}, which its loader does not give it")
        start = glue.find(f"function {name}(")
        if start < 0:
            sys.exit(f"build_site: emscripten's loader has no function {name}")
        depth, end = 0, glue.index("{", start)
        while True:
            depth += {"{": 1, "}": -1}.get(glue[end], 0)
            end += 1
            if depth == 0:
                break
        functions.append(glue[start:end])
    exports = dict(re.findall(r'Module\["(\w+)"\]=function\(\)\{return\(\w+=Module\["\w+"\]=Module\["asm"\]\["([\w$]+)"\]\)',
                              glue))
    if "_story_start" not in exports or "stackAlloc" not in exports:
        sys.exit("build_site: emscripten's loader lists none of the module's exports")
    exports.pop("___wasm_call_ctors", None)
    names = ("\n".join(functions) + "\nconst IMPORTS = {" + json.dumps(table.group(1)) + ": {"
             + ",".join(f"{json.dumps(short)}: {name}" for short, name in pairs) + "}};\n"
             + f"const EXPORTS = {json.dumps(exports)}, MEMORY = {json.dumps(memory.group(1))}, "
             + f"CONSTRUCTORS = {json.dumps(constructors.group(1))};")
    with open(os.path.join(PAGE, "loader.js")) as f:
        template = f.read()
    if template.count("  MODULE_IMPORTS;\n") != 1:
        sys.exit("build_site: page/loader.js has no place for the module's imports")
    path = os.path.join(folder, "loader.js")
    with open(path, "w") as f:
        f.write(template.replace("  MODULE_IMPORTS;\n", names + "\n"))
    return path


def messages_script(folder):
    """messages.js in a file in `folder` without what each message means: the table's last text
    of each row is for its readers, and nothing at run time reads it."""
    with open(os.path.join(PAGE, "messages.js")) as f:
        text = f.read()
    party = r'"(?:page|loop|renderer)"'
    row = re.compile(r"(\[\s*" + party + r",\s*" + party + r',\s*\[[^\]]*\]),\s*"(?:[^"\\]|\\.)*"\s*\]')
    stripped, rows = row.subn(r"\1]", text)
    if rows != len(re.findall(r"^\s*\w+: \[" + party, text, re.M)):
        sys.exit("build_site: a row of page/messages.js is not [sender, receiver, [fields], what it means]")
    path = os.path.join(folder, "messages.js")
    with open(path, "w") as f:
        f.write(stripped)
    return path


FIRST_FRAMES_ELEMENT = re.compile(r'(<script id="first-frames" type="application/json">)(.*?)(</script>)', re.S)


def with_first_frames(page, data):
    """The page with its first pictures (first_frames.js) set to `data`, as story-first-frames
    wrote it, or to none (None)."""
    text = "null" if data is None else json.dumps(data, separators=(",", ":")).replace("</", "<\\/")
    page, found = FIRST_FRAMES_ELEMENT.subn(lambda m: m.group(1) + text + m.group(3), page, count=1)
    if not found:
        sys.exit("build_site: index.html has no first-frames element")
    return page


def pack_draws_frame_one(site):
    """Whether the site's art pack has frame 1's picture, which the first pictures' storyboard
    art would not match."""
    return any(os.path.exists(os.path.join(site, "frames", "0001." + ext)) for ext in ("png", "webp"))


FIRST_PICTURE_ELEMENT = re.compile(r'(<script id="first-picture" type="application/json">)(.*?)(</script>)', re.S)


def first_picture_file(site):
    """The art pack's file of frame 1's picture, as assets.json lists it, or None."""
    for ext in ("webp", "png"):
        if os.path.exists(os.path.join(site, "frames", "0001." + ext)):
            return "frames/0001." + ext
    return None


def relist(site, minify=False, pack=True):
    """What the site's files decide, made again from them: assets.json, the page without its
    first pictures where the art pack draws frame 1, and the service worker's list (`minify`:
    as write_service_worker). `pack`: the site was built with the art pack's code; one without
    it has no assets.json nor first-picture element, and only its service worker is made again."""
    if not pack:
        write_service_worker(site, minify, pack)
        return
    with open(os.path.join(site, "assets.json"), "w") as f:
        json.dump(asset_list(site), f)
    with open(os.path.join(site, "index.html")) as f:
        page = f.read()
    if pack_draws_frame_one(site):
        page = with_first_frames(page, None)
    # Frame 1's own picture, which the page asks for beside the module (boot.js).
    page, found = FIRST_PICTURE_ELEMENT.subn(lambda m: m.group(1) + json.dumps(first_picture_file(site)) + m.group(3),
                                             page, count=1)
    if not found:
        sys.exit("build_site: index.html has no first-picture element")
    with open(os.path.join(site, "index.html"), "w") as f:
        f.write(page)
    write_service_worker(site, minify, pack)


def minified(sources, *options, mangle=""):
    return subprocess.run([TERSER, *sources, "--compress", "--mangle", *([mangle] if mangle else []), *options], check=True,
                          capture_output=True, text=True).stdout


# The module's properties that the loop's script alone reads, mangled (Module._malloc and
# Module.asm stay: the browser tests plant faults through them).
MODULE_NAMES = r"regex=/^(_story_\w+|UTF8ToString|ccall|HEAP32|HEAPU8|HEAPF32|host)$/"

# The page's own top-level names that the browser tests read of the page.
READ_BY_TESTS = ["firstFrames", "firstPicture"]


# The scripts of a maker's preview alone, which a players' site leaves out.
PREVIEW_SCRIPTS = {"preview.js"}


def defines(pack, preview):
    """terser's option giving the scripts' build-time constants."""
    return "--define", f"SITE_PACK={str(pack).lower()},SITE_PREVIEW={str(preview).lower()}"


def inline_scripts(page, module_dir, pack=True, preview=True):
    """The page with its scripts minified in place. Their top-level names (the functions and
    constants one script reads of another, and the workers of the scripts they share) are
    mangled alike in every script, through terser's name cache: a first pass learns them all, in
    the page's order, and the second writes each script with every one, so that a script that
    reads a name of a later one has it mangled as the later one declares it."""
    mangle = "toplevel,reserved=" + json.dumps(READ_BY_TESTS)
    with tempfile.TemporaryDirectory() as folder:
        names = os.path.join(folder, "names.json")
        for _ in range(2):
            # The module's own names too (Module._story_start ..., its views, UTF8ToString, ccall
            # and the host it calls), which only the loop's script reads.
            written = inline_scripts_once(page, module_dir, folder, pack, preview, "--name-cache", names, "--mangle-props",
                                          MODULE_NAMES, *defines(pack, preview), mangle=mangle)
    return written


def inline_scripts_once(page, module_dir, folder, pack, preview, *options, mangle=""):
    """inline_scripts' pass: the scripts made from the module's and the sources' declarations
    written in `folder` (the build's own: two builds from one module may run at once)."""
    for name in SCRIPTS:
        element = f'<script src="{name}"></script>\n'
        if name in PREVIEW_SCRIPTS and not preview:
            if page.count(element) != 1:
                sys.exit(f"build_site: index.html has no script {name}")
            page = page.replace(element, "")
            continue
        sources = [os.path.join(PAGE, name)]
        # What the page and both workers read, once in the page: the message table, the
        # painter's commands and their drawer (the renderer's and the first pictures'), and the
        # pictures' limits and check (frame 1's picture is fetched and checked as the page is
        # read). The workers' scripts are this one followed by their own (handover.js). What
        # reads the art pack alone (its pictures' and sounds' limits and checks, the renderer's
        # fetches and cache, its layout, offline by episode) only where the site may have one.
        if name == "messages.js":
            sources = [messages_script(folder), canvas_ops_script(folder), os.path.join(PAGE, "picture_draw.js")]
            if pack:
                sources += [picture_limits_script(folder), os.path.join(PAGE, "picture_check.js")]
        if name == "render.js" and pack:
            sources[:0] = [os.path.join(PAGE, "picture_cache.js"), os.path.join(PAGE, "picture_fetch.js")]
        if name == "audio.js":
            # Where a late cue is by now, in its own file for its test (tests/web); before it the
            # pack's sounds' limits and check, where the site may have one.
            sources.insert(0, os.path.join(PAGE, "cue_position.js"))
            if pack:
                sources[:0] = [sound_limits_script(folder), os.path.join(PAGE, "sound_check.js")]
        if name == "main.js" and pack:
            sources.insert(0, os.path.join(PAGE, "offline.js"))
        if name == "story.js":
            sources[:0] = [module_loader(module_dir, folder)] + ([os.path.join(PAGE, "pack_layout.js")] if pack else [])
        script = minified(sources, *options, mangle=mangle)
        if "</script" in script:
            sys.exit(f"build_site: {name} cannot be inlined as it stands")
        start = page.find(f' src="{name}"></script>')
        if start < 0:
            sys.exit(f"build_site: index.html has no script {name}")
        page = page[:start] + ">" + script + "</script>" + page[start + len(f' src="{name}"></script>'):]
    return page


def minified_style(page):
    """The page's style without its comments and the spaces around its braces, semicolons and
    commas, and after a declaration's colon (not a selector's, which may stand for a descendant,
    as in `nav :focus`). It holds no
    quoted text, whose spaces this would change: the build stops if it ever does."""
    def squeeze(found):
        style = re.sub(r"/\*.*?\*/", "", found.group(1), flags=re.S)
        if '"' in style or "'" in style:
            sys.exit("build_site: the page's style quotes a text, which its minifying would change")
        style = re.sub(r"\s*([{};,])\s*", r"\1", re.sub(r"\s+", " ", style))
        # Inside a rule's braces a colon is a declaration's, whose spaces go too.
        style = re.sub(r"\{[^{}]*\}", lambda rule: re.sub(r":\s+", ":", rule.group(0)), style)
        return "<style>" + style.replace(";}", "}").strip() + "</style>"

    return re.sub(r"<style>(.*?)</style>", squeeze, page, flags=re.S)


def copy_assets(assets, site, listed=None):
    """Copies the art pack's regular files into the site: those `listed` (as `school-story
    pack-files` lists the files the players read), or all of its parts. Anything else (a
    symbolic link, a device, a FIFO, a socket) is a finding and stays out: the site publishes
    only itself. Answers the findings, one line each."""
    findings = []

    def copy(source, target, name):
        info = os.lstat(source)
        if stat.S_ISDIR(info.st_mode):
            os.makedirs(target, exist_ok=True)
            for entry in sorted(os.listdir(source)):
                copy(os.path.join(source, entry), os.path.join(target, entry), f"{name}/{entry}")
        elif stat.S_ISREG(info.st_mode):
            # Opened without following a link or blocking, in case it changed since.
            fd = os.open(source, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
            with os.fdopen(fd, "rb") as f:
                if not stat.S_ISREG(os.fstat(fd).st_mode):
                    findings.append(f"{name}: not a regular file; not copied")
                    return
                os.set_blocking(fd, True)
                with open(target, "wb") as out:
                    shutil.copyfileobj(f, out)
        else:
            findings.append(f"{name}: {kind_of(info.st_mode)}; not copied")

    if listed is not None:
        for name in listed:
            parts = name.split("/")
            if ".." in parts or "" in parts:
                findings.append(f"{name}: not a name inside the pack; not copied")
                continue
            # Each folder on the way a folder, not a link to one.
            folders = ["/".join(parts[:i]) for i in range(1, len(parts))]
            modes = [os.lstat(os.path.join(assets, f)).st_mode for f in folders]
            through = next((i for i, mode in enumerate(modes) if not stat.S_ISDIR(mode)), None)
            if through is not None:
                findings.append(f"{name}: {folders[through]} is {kind_of(modes[through])}; not copied")
                continue
            os.makedirs(os.path.dirname(os.path.join(site, name)), exist_ok=True)
            copy(os.path.join(assets, name), os.path.join(site, name), name)
        return findings
    for part in ("frames", "sounds", "ads", "layout.txt"):
        source = os.path.join(assets, part)
        if os.path.lexists(source):
            copy(source, os.path.join(site, part), part)
    return findings


def kind_of(mode):
    if stat.S_ISLNK(mode):
        return "a symbolic link"
    if stat.S_ISCHR(mode) or stat.S_ISBLK(mode):
        return "a device"
    if stat.S_ISFIFO(mode):
        return "a FIFO"
    if stat.S_ISSOCK(mode):
        return "a socket"
    return "not a regular file"


def site_files(site, under=""):
    """The site's regular files below `under`, by their names in the site, sorted."""
    files = []
    for folder, folders, names in os.walk(os.path.join(site, under)):
        folders[:] = [d for d in folders if not os.path.islink(os.path.join(folder, d))]
        for n in names:
            path = os.path.join(folder, n)
            if stat.S_ISREG(os.lstat(path).st_mode):
                files.append(os.path.relpath(path, site))
    return sorted(files)


def asset_list(site):
    files = [f for part in ("frames", "sounds", "ads") for f in site_files(site, part)]
    if os.path.isfile(os.path.join(site, "layout.txt")):
        files.append("layout.txt")
    return sorted(files)


# A file's hash in the service worker's list: the first 128 bits of its SHA-256, in hex (as many
# as sw.js compares), which no other build's file has by chance.
HASH_DIGITS = 32


def write_service_worker(site, minify=False, pack=True):
    """sw.js: every file of the site with its hash (HASH_DIGITS), which the service worker checks what it
    caches against, under a version made from all of them. The page is cached once, as "./"
    (the address a player opens); sw.js answers "index.html" from it. `minify`: the script
    minified, its own names too (nothing outside it reads them), before the list goes in.
    `pack`: with the art pack's cache (SITE_PACK); minified without it, that is left out."""
    files = [f for f in site_files(site) if f != "sw.js"]
    hashes = {}
    digest = hashlib.sha256()
    for f in files:
        with open(os.path.join(site, f), "rb") as data:
            body = data.read()
        hashes[f] = hashlib.sha256(body).hexdigest()[:HASH_DIGITS]
        digest.update(f.encode() + b"\0" + body)
    if "index.html" in hashes:
        hashes = {"./": hashes.pop("index.html"), **hashes}
    if minify:
        text = minified([os.path.join(PAGE, "sw.js")], "--toplevel", *defines(pack, False))
        if text.count("__VERSION__") != 1 or text.count("__FILES__") != 1:
            sys.exit("build_site: sw.js minified does not keep its version and its list once each")
    else:
        with open(os.path.join(PAGE, "sw.js")) as template:
            text = (f"const SITE_PACK = {str(pack).lower()};\n"
                    + "".join(line for line in template if not line.lstrip().startswith("//")))
    with open(os.path.join(site, "sw.js"), "w") as out:
        out.write(text.replace("__VERSION__", digest.hexdigest()[:16])
                  .replace("__FILES__", json.dumps(hashes, indent=0)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--module", required=True, help="where the compiled module is")
    parser.add_argument("--assets")
    parser.add_argument("--pack-files", help="a list of the art pack's files to publish, one a line")
    parser.add_argument("--pack-code", action="store_true",
                        help="the art pack's code without a pack (for one put in the site afterwards)")
    parser.add_argument("--preview", action="store_true", help="a maker's preview's code (the makers' build)")
    parser.add_argument("--first-frames", help="the first pictures story-first-frames wrote (JSON)")
    parser.add_argument("--link-host", action="append", default=[], metavar="NAME=HOST")
    parser.add_argument("--banner-unit")
    parser.add_argument("--interstitial-unit")
    args = parser.parse_args()
    check_abi()
    site = args.site
    pack = bool(args.assets or args.pack_code)
    # The players' module has none of the exports the pack's and the preview's code call.
    module = os.path.join(args.module, "full") if pack or args.preview else args.module
    shutil.rmtree(site, ignore_errors=True)
    os.makedirs(site)
    shutil.copy(os.path.join(module, "school-story.wasm"), site)
    # The web app manifest without its spaces.
    with open(os.path.join(PAGE, "manifest.webmanifest")) as f:
        manifest = json.load(f)
    with open(os.path.join(site, "manifest.webmanifest"), "w") as f:
        json.dump(manifest, f, separators=(",", ":"), ensure_ascii=False)
    for size in (192, 512):
        with open(os.path.join(site, f"icon-{size}.png"), "wb") as f:
            f.write(make_icons.png(size))
    settings = dict(pair.split("=", 1) for pair in args.link_host)
    if args.banner_unit is not None:
        settings["bannerUnit"] = args.banner_unit
    if args.interstitial_unit is not None:
        settings["interstitialUnit"] = args.interstitial_unit
    with open(os.path.join(site, "settings.json"), "w") as f:
        json.dump(settings, f)
    # The art pack, in the desktop's format; pictures load as the story reaches them.
    if args.assets:
        listed = None
        if args.pack_files:
            with open(args.pack_files) as f:
                listed = [line.rstrip("\n") for line in f if line.strip()]
        for finding in copy_assets(args.assets, site, listed):
            print(f"build_site: {args.assets}/{finding}", file=sys.stderr)
    with open(os.path.join(PAGE, "index.html")) as f:
        page = minified_style(inline_scripts(f.read(), module, pack, args.preview))
    if not pack:  # no picture of frame 1 to fetch
        page, found = re.subn(FIRST_PICTURE_ELEMENT.pattern + r"\n?", "", page, count=1, flags=re.S)
        if not found:
            sys.exit("build_site: index.html has no first-picture element")
    frames = None
    if args.first_frames:
        with open(args.first_frames) as f:
            frames = json.load(f)
    with open(os.path.join(site, "index.html"), "w") as f:
        f.write(with_first_frames(page, frames))
    relist(site, minify=True, pack=pack)


if __name__ == "__main__":
    main()
