#!/usr/bin/env python3
"""Prints the linker names of the functions and variables that the headers
below INCLUDE_DIR declare without defining them: what a client that uses
them needs the installed libraries to export.

    declared_names.py INCLUDE_DIR AST_JSON

AST_JSON is clang's JSON dump of a file that includes every header
(clang++ -Xclang -ast-dump=json -fsyntax-only). Its nodes name their file
only where it changes from the node before, so the file is followed in the
dump's order."""
import json
import sys

FUNCTIONS = {"FunctionDecl", "CXXMethodDecl", "CXXConstructorDecl", "CXXDestructorDecl"}


def main():
    include_dir = sys.argv[1].rstrip("/") + "/"
    with open(sys.argv[2]) as dump:
        root = json.load(dump)
    current = {"file": None}
    names = set()

    def follow(location):
        if not location:
            return
        for key in ("spellingLoc", "expansionLoc"):
            follow(location.get(key))
        if "file" in location:
            current["file"] = location["file"]

    def has_body(node):
        return any(child.get("kind") == "CompoundStmt" for child in node.get("inner", []))

    def visit(node):
        follow(node.get("loc"))
        here = current["file"]
        extent = node.get("range", {})
        follow(extent.get("begin"))
        kind = node.get("kind")
        mangled = node.get("mangledName")
        # Templates have no linker name; inline, pure, defaulted, deleted
        # and compiler-made members need nothing from a library.
        if here and here.startswith(include_dir) and mangled:
            if kind in FUNCTIONS and not (has_body(node) or node.get("inline") or node.get("pure") or
                                          node.get("isImplicit") or node.get("explicitlyDefaulted") or
                                          node.get("explicitlyDeleted")):
                names.add(mangled)
            elif kind == "VarDecl" and node.get("storageClass") == "extern" and "init" not in node:
                names.add(mangled)
        for child in node.get("inner", []):
            visit(child)
        follow(extent.get("end"))

    visit(root)
    for name in sorted(names):
        print(name)


if __name__ == "__main__":
    sys.setrecursionlimit(100000)
    main()
