"""The build graph keeps to the layers docs/architecture.md lists: every project target a
folder's CMakeLists.txt links (directly) lies in the folder itself or in one the table says it
may use. The table is read from the page, so the page and the build cannot drift apart."""
import os
import re
import sys

SOURCE = os.path.realpath(sys.argv[1])
PAGE = os.path.join(SOURCE, "docs", "architecture.md")


def may_use():
    """{folder: set of folders or target names it may link}, from the page's layer table."""
    table, inside = {}, False
    with open(PAGE, encoding="utf-8") as f:
        for line in f:
            if line.startswith("| Folder | May use"):
                inside = True
                continue
            if inside and not line.startswith("|"):
                break
            if inside and line.startswith("| `src/"):
                folder_cell, uses_cell = line.split("|")[1:3]
                folder = folder_cell.strip().strip("`").rstrip("/")
                uses = {u.rstrip("/") for u in re.findall(r"`([^`]+)`", uses_cell)}
                table[folder] = {"any"} if "every folder" in uses_cell else uses
    return table


def targets():
    """{target: folder} and [(folder, target, [linked names])] for every CMakeLists.txt in src/."""
    where, links = {}, []
    for root, _, files in os.walk(os.path.join(SOURCE, "src")):
        if "CMakeLists.txt" not in files or "node_modules" in root:
            continue
        folder = os.path.relpath(root, SOURCE)
        with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        for name in re.findall(r"add_(?:library|executable)\(\s*([\w-]+)", text):
            where[name] = folder
        for target, body in re.findall(r"target_link_libraries\(\s*([\w-]+)([^)]*)\)", text):
            names = [w for w in body.split() if w not in ("PUBLIC", "PRIVATE", "INTERFACE")]
            links.append((folder, target, names))
    return where, links


def main():
    table = may_use()
    where, links = targets()
    failures = []
    if not table:
        failures.append(f"{PAGE}: no layer table (| Folder | May use |)")
    for folder in sorted(set(where.values())):
        if folder not in table:
            failures.append(f"{folder}: a folder with targets that the layer table does not list")
    for folder, target, names in links:
        allowed = table.get(folder, set())
        if "any" in allowed:  # the programs put the layers together
            continue
        for name in names:
            if name not in where:
                continue  # a library from outside the project (SDL, SQLite, ...)
            other = where[name]
            if other == folder or other in allowed or name in allowed:
                continue
            failures.append(f"{folder}: {target} links {name} of {other}, which the layer table "
                            f"does not let {folder} use")
    for f in failures:
        print("FAIL:", f)
    if not failures:
        print(f"layers: {len(links)} links of {len(where)} targets keep to the table")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
