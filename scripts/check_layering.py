#!/usr/bin/env python3
"""Fails when a file of src/ includes a room it may not.

The allowed directions are read from the `layering` block of ARCHITECTURE.md,
so they are written down once. Also checked: toolkit (DCMTK) headers only where
the map says `dcmtk`, widget headers only where it says `widgets-headers`.
Usage: check_layering.py [ROOT [MAP]]   (ROOT holds src/; MAP defaults to
ROOT/ARCHITECTURE.md)
"""
import os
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

include = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
faults = []
src = os.path.join(root, "src")
for dirpath, _, files in os.walk(src):
    for name in files:
        if not name.endswith((".h", ".cpp", ".in")):
            continue
        full = os.path.join(dirpath, name)
        rel = os.path.relpath(full, src).replace(os.sep, "/")
        room = room_of(rel)
        if room is None:
            faults.append(f"src/{rel}: its room is not in the map")
            continue
        ok = allowed[room]
        for n, line in enumerate(open(full, encoding="utf-8", errors="replace"), 1):
            m = include.match(line)
            if not m:
                continue
            kind, target = m.groups()
            where = f"src/{rel}:{n}"
            if kind == "<":
                top = target.split("/", 1)[0]
                if top == "dcmtk" and "dcmtk" not in ok:
                    faults.append(f"{where}: {room} may not include toolkit header <{target}>")
                elif (top == "QtWidgets" or target in widget_headers) and "widgets-headers" not in ok:
                    faults.append(f"{where}: {room} may not include widget header <{target}>")
                continue
            other = room_of(target)
            if other is None or other == room or other in ok or target in ok:
                continue
            faults.append(f"{where}: {room} may not include {target} (room {other})")

for f in faults:
    print(f, file=sys.stderr)
if faults:
    sys.exit(f"layering check: {len(faults)} forbidden include(s)")
print("layering check: every include follows the map")
