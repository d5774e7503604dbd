#!/usr/bin/env python3
"""The port checks of scripts/check_port.py on planted violations.

  port_check_test.py SOURCE_DIR CXX PLATFORM_LIBRARY ZLIB LIBDEFLATE

The include check runs on a copy of src/ and tools/: clean, then with each
planted case of INCLUDE_CASES in turn, which it must refuse naming the
planted file, or, for a case the compiler reads as no include, pass. The
symbol check runs on small objects compiled here, the layers of a case of
SYMBOL_CASES, beside the platform library, zlib and libdeflate; one of them
goes through an archive, as the system's libraries do.
"""
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile

source_dir = os.path.abspath(sys.argv[1])
cxx = sys.argv[2]
platform_library, zlib, libdeflate = map(os.path.abspath, sys.argv[3:6])
spec = importlib.util.spec_from_file_location("check_port", os.path.join(source_dir, "scripts", "check_port.py"))
check_port = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_port)

SERVICES = "src/services/obrant/startup.cpp"
# The file outside the tree that a planted link leads to: beside the copy.
OUTSIDE = "outside.h"

# (what is planted, [(file, text appended or, for "link", the link's target)],
# the file the check must name, or None where the check must pass).
INCLUDE_CASES = [
    ("a private header through ..", [(SERVICES, '#include "../../platform/storage/compound_file.h"\n')], SERVICES),
    ("a file of its own layer through ..", [(SERVICES, '#include "../obrant/startup.h"\n')], SERVICES),
    ("a private header through platform/../",
     [(SERVICES, '#include "platform/../platform/memory/address_space.h"\n')], SERVICES),
    ("a private header by its own path", [("src/server/module.cpp", '#include "platform/storage/compound_file.h"\n')],
     "src/server/module.cpp"),
    ("a private header in angle brackets", [(SERVICES, "#include <platform/memory/address_space.h>\n")], SERVICES),
    ("the test hooks", [(SERVICES, '#include "platform/testing.h"\n')], SERVICES),
    ("<malloc.h>", [(SERVICES, "#include <malloc.h>\n")], SERVICES),
    ("<endian.h>", [(SERVICES, "#include <endian.h>\n")], SERVICES),
    ("<iconv.h>", [(SERVICES, "#include <iconv.h>\n")], SERVICES),
    ("<unistd.h>", [(SERVICES, "#include <unistd.h>\n")], SERVICES),
    ("<sys/mman.h> in the client", [("tools/facetdump.cpp", "#include <sys/mman.h>\n")], "tools/facetdump.cpp"),
    ("pthread_self() through <mutex>", [(SERVICES, "#include <mutex>\nstatic auto self = pthread_self();\n")],
     SERVICES),
    ("an include through a macro", [(SERVICES, "#define VNF_HEADER <malloc.h>\n#include VNF_HEADER\n")], SERVICES),
    ("a header named neither .h nor .cpp",
     [("src/services/obrant/section_view.inc", "#include <sys/mman.h>\n"),
      (SERVICES, '#include "services/obrant/section_view.inc"\n')], "src/services/obrant/section_view.inc"),
    ("an absolute path", [(SERVICES, '#include "/usr/include/malloc.h"\n')], SERVICES),
    ("a link to a private header",
     [("src/services/obrant/view.h", ("link", "../../platform/memory/address_space.h")),
      (SERVICES, '#include "services/obrant/view.h"\n')], SERVICES),
    ("a link out of the tree",
     [("src/services/obrant/outside.h", ("link", None)), (SERVICES, '#include "services/obrant/outside.h"\n')],
     SERVICES),
    ("the services including the server", [(SERVICES, '#include "server/facet_reader.h"\n')], SERVICES),
    ("the platform including the services",
     [("src/platform/text/text.cpp", '#include "services/obrant/startup.h"\n')], "src/platform/text/text.cpp"),
    ("#include_next", [(SERVICES, "#include_next <malloc.h>\n")], SERVICES),
    ("#import", [(SERVICES, "#import <malloc.h>\n")], SERVICES),
    ("a line splice inside the directive", [(SERVICES, "#\\\ninclude <malloc.h>\n")], SERVICES),
    ("comments around the directive", [(SERVICES, "/* a\n */ # /**/ include /**/ <malloc.h>\n")], SERVICES),
    ("the %: spelling of #", [(SERVICES, "%:include <malloc.h>\n")], SERVICES),
    ("a raw string that holds a quote and /*",
     [(SERVICES, 'static const char* k = R"(" /* )";\n#include <malloc.h>\n// */\n')], SERVICES),
    ("a character literal that holds /*", [(SERVICES, "static const int k = '/*';\n#include <malloc.h>\n// */\n")],
     SERVICES),
    # What the compiler does not read as an include.
    ("an include in a line comment", [(SERVICES, "// #include <malloc.h>\n")], None),
    ("an include in a block comment", [(SERVICES, "/*\n#include <malloc.h>\n*/\n")], None),
    ("an include in a raw string", [(SERVICES, 'static const char* k = R"x(\n#include <malloc.h>\n)x";\n')], None),
    ("an include after code on its line", [(SERVICES, "int k; /* */ #include <malloc.h>\n")], None),
    ("an include in a comment opened after a header name",
     [(SERVICES, "#include <cstdio> /*\n#include <malloc.h>\n*/\n")], None),
    ("an include in a comment after a digit separator",
     [(SERVICES, "static const int k = 1'000; /*\n#include <malloc.h>\n*/\n")], None),
    ("a standard header and the system's own", [("tools/facetdump.cpp", '#include <cstdio>\n#include <zlib.h>\n'
                                                  '#include "server/facet_reader.h"\n')], None),
]


def plant(work, edits):
    """Applies the edits; returns what undoes them."""
    undo = []
    for relative, change in edits:
        path = os.path.join(work, relative)
        if isinstance(change, tuple):
            os.symlink(change[1] or os.path.join(os.path.dirname(work), OUTSIDE), path)
            undo.append((path, None))
            continue
        existed = os.path.exists(path)
        with open(path, "a+") as f:
            f.seek(0)
            undo.append((path, f.read() if existed else None))
            f.write(change)
    return undo


def restore(undo):
    for path, text in reversed(undo):
        if text is None:
            os.remove(path)
        else:
            with open(path, "w") as f:
                f.write(text)


def include_failures(work):
    failures = []
    findings = check_port.include_findings(work)
    if findings:
        failures.append("the clean copy: %s" % findings)
    for what, edits, named in INCLUDE_CASES:
        undo = plant(work, edits)
        try:
            findings = check_port.include_findings(work)
        finally:
            restore(undo)
        if named is None and findings:
            failures.append("%s: refused: %s" % (what, findings))
        elif named is not None and not any(finding.startswith(named + ":") for finding in findings):
            failures.append("%s: %s not named in %s" % (what, named, findings))
    return failures


# (what is planted, {layer: C++ source} in the order of the layers, a layer
# named *.a being an archive of its object, the name the check must report,
# or None where it must pass).
SYMBOL_CASES = [
    ("pthread_self() through <mutex>",
     {"lower.a": "#include <mutex>\nunsigned long Self() { return pthread_self(); }\n"}, "pthread_self"),
    ("a POSIX function declared by hand",
     {"lower": 'extern "C" unsigned long pthread_self();\nunsigned long Self() { return pthread_self(); }\n'},
     "pthread_self"),
    ("a POSIX function of a standard header",
     {"lower": "#include <cstring>\nchar* Copy(const char* s) { return strdup(s); }\n"}, "strdup"),
    ("a function the platform does not export",
     {"lower": "class ClockHook;\nnamespace vnplatform { ClockHook* CurrentClockHook(); }\n"
               "void* Hook() { return vnplatform::CurrentClockHook(); }\n"}, "vnplatform::CurrentClockHook()"),
    ("the layer below calling the one above",
     {"lower": "int Upper();\nint Lower() { return Upper(); }\n", "upper": "int Upper() { return 1; }\n"},
     "Upper()"),
    # g++ joins the sin and cos of one angle into sincos; a thread_local
    # object with a destructor takes thread-local storage and the C++
    # runtime; throw 1 takes the type information of int. (Light headers:
    # the compiler's start dominates the test.)
    ("the C and C++ libraries, zlib, the platform and the layer below",
     {"lower": "#include <cstring>\n#include <new>\n#include <zlib.h>\n#include \"platform/sync.h\"\n"
               "extern \"C\" double sin(double);\nextern \"C\" double cos(double);\n"
               "struct Scratch { char* text = nullptr; ~Scratch() { delete[] text; } };\n"
               "thread_local Scratch TheScratch;\n"
               "double Turn(double a, double* c) { *c = cos(a); return sin(a); }\n"
               "int Lower(CRITICAL_SECTION* cs, unsigned char* out, unsigned long* size, const char* text) {\n"
               "  CriticalSectionLock lock(cs);\n"
               "  TheScratch.text = new (std::nothrow) char[std::strlen(text) + 1];\n"
               "  if (TheScratch.text == nullptr) throw 1;\n"
               "  std::memcpy(TheScratch.text, text, std::strlen(text) + 1);\n"
               "  return compress(out, size, reinterpret_cast<const Bytef*>(text), std::strlen(text));\n"
               "}\n",
      "upper": "struct CRITICAL_SECTION;\n"
               "int Lower(CRITICAL_SECTION*, unsigned char*, unsigned long*, const char*);\n"
               "int Upper() { return Lower(nullptr, nullptr, nullptr, \"\"); }\n"}, None),
]


def symbol_failures(work):
    def stem(number, layer):
        return os.path.join(work, "case%d_%s" % (number, layer.split(".")[0]))

    sources = []
    for number, (_, layers, _) in enumerate(SYMBOL_CASES):
        for layer, text in layers.items():
            sources.append(stem(number, layer) + ".cpp")
            with open(sources[-1], "w") as f:
                f.write(text)
    compilers = [subprocess.Popen([cxx, "-std=c++17", "-O1", "-fPIC", "-I", os.path.join(source_dir, "src"), "-c",
                                   source], cwd=work) for source in sources]
    if any([compiler.wait() != 0 for compiler in compilers]):
        raise SystemExit("a planted case does not compile")
    libraries = [platform_library, zlib, libdeflate]
    failures = []
    for number, (what, layers, reported) in enumerate(SYMBOL_CASES):
        paths = []
        for layer in layers:
            paths.append(stem(number, layer) + ".o")
            if layer.endswith(".a"):
                subprocess.run(["ar", "rcs", stem(number, layer) + ".a", paths[-1]], check=True)
                paths[-1] = stem(number, layer) + ".a"
        findings = check_port.symbol_findings(libraries, paths)
        # The first layer is the one that reaches out.
        where = os.path.basename(paths[0])
        if where.endswith(".a"):
            where += "(%s.o)" % where[:-len(".a")]
        if reported is None and findings:
            failures.append("%s: refused: %s" % (what, findings))
        elif reported is not None and "%s: %s   <-" % (where, reported) not in "\n".join(findings):
            failures.append("%s: %s in %s not reported in %s" % (what, reported, where, findings))
    return failures


def main():
    scratch = tempfile.mkdtemp()
    try:
        work = os.path.join(scratch, "tree")
        with open(os.path.join(scratch, OUTSIDE), "w") as f:
            f.write("#pragma once\n")
        for top in ("src", "tools"):
            shutil.copytree(os.path.join(source_dir, top), os.path.join(work, top), symlinks=True)
        objects = os.path.join(scratch, "objects")
        os.mkdir(objects)
        failures = include_failures(work) + symbol_failures(objects)
    finally:
        shutil.rmtree(scratch)
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        return 1
    print("port checks: every planted violation refused, every clean case passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
