#!/usr/bin/env python3
"""Fails when a file of src/ includes a room it may not.

The allowed directions are read from the `layering` block of ARCHITECTURE.md,
so they are written down once. Also checked: toolkit (DCMTK) headers only where
the map says `dcmtk`, widget headers only where it says `widgets-headers`.
Every include form the compiler accepts is resolved the way it would be:
quoted ones against the including file's folder first, then src/; angle ones
against src/; "../room/x.h", <room/x.h> and a quoted "dcmtk/..." count as well.
Usage: check_layering.py [ROOT [MAP]]   (ROOT holds src/; MAP defaults to
ROOT/ARCHITECTURE.md)
"""
import os
import posixpath
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
map_file = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "ARCHITECTURE.md")
text = open(map_file, encoding="utf-8").read()
block = re.search(r"```layering\n(.*?)```", text, re.S)
if not block:
    sys.exit("ARCHITECTURE.md has no layering block")

allowed = {}  # room -> set of rooms, files or the words dcmtk / widgets-headers
for line in block.group(1).splitlines():
    line = line.split("#", 1)[0].strip()
    if not line:
        continue
    room, _, deps = line.partition(":")
    allowed[room.strip()] = set(deps.split())

rooms = sorted(allowed, key=len, reverse=True)  # helpers/ui before helpers
top_names = {r.split("/", 1)[0] for r in rooms}


def room_of(path):
    for r in rooms:
        if path == r or path.startswith(r + "/"):
            return r
    return None


# Widget headers are the ones Qt's Widgets module installs.
widget_headers = set()
for d in ("/usr/include/x86_64-linux-gnu/qt6/QtWidgets", "/usr/include/qt6/QtWidgets"):
    if os.path.isdir(d):
        widget_headers |= {f for f in os.listdir(d) if not f.endswith(".h") or f.startswith("q")}

src = os.path.join(root, "src")


def resolve(kind, target, rel_dir):
    """The path below src/ that an include names, or None for an outside header."""
    if kind == '"':
        near = posixpath.normpath(posixpath.join(rel_dir, target))
        if target.startswith(("./", "../")) or os.path.exists(os.path.join(src, near)):
            return near
    path = posixpath.normpath(target)
    if path.startswith("../"):
        return path  # leaves src/: named as it stands, so the map decides
    if os.path.exists(os.path.join(src, path)) or path.split("/", 1)[0] in top_names:
        return path
    return None


include = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
faults = []
for dirpath, dirnames, files in os.walk(src):
    dirnames.sort()
    for name in sorted(files):
        if not name.endswith((".h", ".cpp", ".in")):
            continue
        full = os.path.join(dirpath, name)
        rel = os.path.relpath(full, src).replace(os.sep, "/")
        room = room_of(rel)
        if room is None:
            faults.append(f"src/{rel}: its room is not in the map")
            continue
        ok = allowed[room]
        rel_dir = posixpath.dirname(rel)
        for n, line in enumerate(open(full, encoding="utf-8", errors="replace"), 1):
            m = include.match(line)
            if not m:
                continue
            kind, target = m.groups()
            where = f"src/{rel}:{n}"
            shown = f"<{target}>" if kind == "<" else f'"{target}"'
            top = posixpath.normpath(target).split("/", 1)[0]
            if top == "dcmtk":
                if "dcmtk" not in ok:
                    faults.append(f"{where}: {room} may not include toolkit header {shown}")
                continue
            if top == "QtWidgets" or target in widget_headers:
                if "widgets-headers" not in ok:
                    faults.append(f"{where}: {room} may not include widget header {shown}")
                continue
            path = resolve(kind, target, rel_dir)
            if path is None:
                continue  # a system or generated header outside the rooms
            if path.startswith("../"):
                faults.append(f"{where}: {room} may not include {shown}, which lies outside src/")
                continue
            other = room_of(path)
            if other is None or other == room or other in ok or path in ok:
                continue
            faults.append(f"{where}: {room} may not include {shown} (room {other})")

for f in faults:
    print(f, file=sys.stderr)
if faults:
    sys.exit(f"layering check: {len(faults)} forbidden include(s)")
print("layering check: every include follows the map")
