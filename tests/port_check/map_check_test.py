#!/usr/bin/env python3
"""The map check of scripts/check_maps.py on planted cases.

  map_check_test.py SOURCE_DIR

The check runs on a copy of src/services: clean, it must pass; then with each
case of CASES planted in turn, which it must refuse naming the component or
folder, or, for a case that keeps every component on its map, pass.
"""
import importlib.util
import os
import shutil
import sys
import tempfile

source_dir = os.path.abspath(sys.argv[1])
spec = importlib.util.spec_from_file_location("check_maps", os.path.join(source_dir, "scripts", "check_maps.py"))
check_maps = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_maps)

OBRANT = "src/services/obrant"
UNIT = OBRANT + "/divere3v"

# (what is planted, [(file, text appended)], the finding the check must
# print, or None where it must pass).
CASES = [
    ("a file pair missing from the map", [(UNIT + "/planted_pool.h", "#pragma once\n"),
                                          (UNIT + "/planted_pool.cpp", "\n")],
     UNIT + "/README.md: component planted_pool is not on the map"),
    ("a lone header missing from the map", [(OBRANT + "/graphics/planted_record.h", "#pragma once\n")],
     OBRANT + "/graphics/README.md: component planted_record is not on the map"),
    ("a lone source missing from the map", [(OBRANT + "/styles/planted_writers.cpp", "\n")],
     OBRANT + "/styles/README.md: component planted_writers is not on the map"),
    ("a lone .inc file missing from the map", [(OBRANT + "/input3d/planted_table.inc", "\n")],
     OBRANT + "/input3d/README.md: component planted_table is not on the map"),
    ("a name on the map in plain text only",
     [(UNIT + "/planted_pool.h", "#pragma once\n"), (UNIT + "/README.md", "\nplanted_pool: a pool.\n")],
     UNIT + "/README.md: component planted_pool is not on the map"),
    ("a name only among the users of another entry",
     [(UNIT + "/planted_pool.h", "#pragma once\n"), (UNIT + "/README.md", "- `planted_user`: uses `planted_pool`.\n")],
     UNIT + "/README.md: component planted_pool is not on the map"),
    ("a folder without a map", [(OBRANT + "/planted/planted_unit.h", "#pragma once\n")],
     OBRANT + "/planted: no README.md maps its components"),
    ("a file pair on the map by its name",
     [(UNIT + "/planted_pool.h", "#pragma once\n"), (UNIT + "/planted_pool.cpp", "\n"),
      (UNIT + "/README.md", "- `planted_pool`: a pool.\n")], None),
    ("a file pair on the map by its header",
     [(UNIT + "/planted_pool.h", "#pragma once\n"), (UNIT + "/planted_pool.cpp", "\n"),
      (UNIT + "/README.md", "- `planted_pool.h`: a pool.\n")], None),
    ("a lone source on the map with its suffix",
     [(OBRANT + "/planted_dump.cpp", "\n"), (OBRANT + "/README.md", "- `planted_dump.cpp`: a report.\n")], None),
    ("a folder of no sources needs no map", [(OBRANT + "/planted/notes.txt", "\n")], None),
]


def plant(work, files):
    for path, text in files:
        full = os.path.join(work, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "a") as f:
            f.write(text)


def main():
    failures = []
    scratch = tempfile.mkdtemp()
    try:
        clean = os.path.join(scratch, "clean")
        shutil.copytree(os.path.join(source_dir, "src", "services"), os.path.join(clean, "src", "services"))
        found = check_maps.findings(clean)
        if found:
            failures.append("the clean tree: refused: %s" % found)
        for number, (what, files, reported) in enumerate(CASES):
            work = os.path.join(scratch, "case%d" % number)
            shutil.copytree(clean, work)
            plant(work, files)
            found = check_maps.findings(work)
            if reported is None and found:
                failures.append("%s: refused: %s" % (what, found))
            elif reported is not None and found != [reported]:
                failures.append("%s: %r not reported alone in %s" % (what, reported, found))
    finally:
        shutil.rmtree(scratch)
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        return 1
    print("map check: every planted gap refused, every mapped case passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
