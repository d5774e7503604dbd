#!/usr/bin/env python3
"""Keeps the maps of the services whole.

  scripts/check_maps.py [ROOT]

Every folder of the services, ROOT/src/services/obrant and each folder below
it, has a README.md that maps its components. A component is a file pair
x.h and x.cpp, or a header or source that stands alone (x.h, x.cpp, x.inc),
named by x. The map gives it a line of its own, a list item that begins with
its name as a code span, `x`, `x.h`, `x.cpp` or `x.inc`, and a colon:
  - `x`: what it is. Used by: who uses it.
A name elsewhere in the text (among the users of another entry) maps nothing.

Each folder without a README.md and each component missing from its folder's
map is printed as a line of its own; the exit status is 1 when there is one
and 0 when there is none.
"""
import os
import re
import sys

SERVICES = os.path.join("src", "services", "obrant")
SOURCE = re.compile(r"^(?P<name>.+)\.(h|cpp|inc)$")
ENTRY = re.compile(r"^\s*[-*]\s+`([^`\n]+)`:")


def components(folder):
    names = set()
    for entry in os.listdir(folder):
        match = SOURCE.match(entry)
        if match and os.path.isfile(os.path.join(folder, entry)):
            names.add(match.group("name"))
    return names


def mapped(readme):
    names = set()
    with open(readme, encoding="utf-8") as text:
        for line in text:
            entry = ENTRY.match(line)
            if entry:
                source = SOURCE.match(entry.group(1))
                names.add(source.group("name") if source else entry.group(1))
    return names


def findings(root):
    found = []
    top = os.path.join(root, SERVICES)
    for folder, subfolders, _ in os.walk(top):
        subfolders.sort()
        names = components(folder)
        if not names:
            continue
        where = os.path.relpath(folder, root)
        readme = os.path.join(folder, "README.md")
        if not os.path.isfile(readme):
            found.append("%s: no README.md maps its components" % where)
            continue
        for name in sorted(names - mapped(readme)):
            found.append("%s/README.md: component %s is not on the map" % (where, name))
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    found = findings(root)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
