#!/usr/bin/env python3
"""Keeps the platform layer a port: at the source and at the link.

  scripts/check_port.py includes [ROOT]
  scripts/check_port.py symbols --libraries LIBRARY... --archives ARCHIVE...

includes: every file below ROOT/src and ROOT/tools, whatever its name, is read
as the preprocessor reads it (line splices, comments, string and raw string
literals, the %: spelling of #), and each #include, #include_next and #import
is resolved as the compiler resolves it: a quoted name beside the including
file first, then below src/ and ROOT; a name in angle brackets below src/ and
ROOT; else it is a header of the system's compiler. Outside src/platform a
file may include
  - the platform's public headers, src/platform/<family>.h, but not
    testing.h, whose hooks are for tests alone;
  - the system's own files of its layer and below, in the order
    services < server < tools;
  - a header from outside the tree that is on STANDARD_HEADERS.
It may not name its header through a macro, climb with "..", give an
absolute path, or reach through a link a file outside the tree. The platform
may include anything but a file of the tree outside src/platform.

symbols: the names each ARCHIVE leaves undefined (what nm -u lists) must be
defined by the archive itself, by an ARCHIVE before it (the layer below) or
by a LIBRARY (its exported symbols), or belong to the C++ standard library,
to STANDARD_C_FUNCTIONS or to COMPILER_NAMES. Give the archives in the order
of their layers.

Each finding is printed as a line of its own; the exit status is 1 when there
is one and 0 when there is none.
"""
import argparse
import bisect
import os
import re
import subprocess
import sys

# ---- Headers ----

# The C++17 library's headers but THREAD_HEADERS.
CXX_HEADERS = """
    algorithm any array atomic bitset chrono codecvt complex deque exception
    filesystem forward_list fstream functional initializer_list iomanip ios
    iosfwd iostream istream iterator limits list locale map memory
    memory_resource new numeric optional ostream queue random ratio regex
    scoped_allocator set sstream stack stdexcept streambuf string string_view
    strstream system_error tuple type_traits typeindex typeinfo unordered_map
    unordered_set utility valarray variant vector
""".split()
# Standard headers whose inline code calls the POSIX thread functions
# directly; <execution> is one of them, as its parallel algorithms run on
# threads of their own.
THREAD_HEADERS = frozenset("condition_variable execution future mutex shared_mutex thread".split())
# The C library's headers that C++17 takes in, in both spellings.
C_HEADERS = """
    assert complex ctype errno fenv float inttypes iso646 limits locale math
    setjmp signal stdalign stdarg stdbool stddef stdint stdio stdlib string
    tgmath time uchar wchar wctype
""".split()
STANDARD_HEADERS = frozenset(CXX_HEADERS + ["c" + name for name in C_HEADERS] +
                             [name + ".h" for name in C_HEADERS] + ["zlib.h", "libdeflate.h"])

# The layers above the platform, lowest first: a file may include the files of
# its own layer and of those below it.
LAYER_RANK = {"services": 1, "server": 2, "tools": 3}

LINE_SPLICE = re.compile(r"\\[ \t\f\v]*\r?\n")
# One token of code: a run of anything that opens no comment, string or
# character literal (identifiers and numbers whole, so that a digit separator
# opens no character literal), a line end, a comment, or a literal, which
# ends at the line end when it is not closed.
CODE_TOKEN = re.compile(
    r"""(?P<run>(?:[^\n/"'\w]+|\d(?:[eEpP][+-]|'\w|[\w.])*|\w+)+)
      | (?P<newline>\n)
      | (?P<comment>//[^\n]*|/\*(?:[^*]|\*(?!/))*(?:\*/|\Z))
      | (?P<slash>/)
      | (?P<string>"(?:[^"\\\n]|\\.)*"?)
      | (?P<char>'(?:[^'\\\n]|\\.)*'?)""", re.S | re.X)
RAW_STRING_OPENING = re.compile(r"""(?<!\w)(?:u8|u|U|L)?R"([^ ()\\\t\v\f\n"]{0,16})\(""")
_BLANK = r"(?:[ \t\f\v\r]|/\*(?:[^*]|\*(?!/))*\*/)*"
# A directive that includes, at the start of a line. The header name is read
# as the compiler reads it there: "//" and "/*" inside it open no comment.
INCLUDE_DIRECTIVE = re.compile(
    _BLANK + r"(?:#|%:)" + _BLANK + r"(include_next|include|import)(?!\w)" + _BLANK +
    r"""(?:<([^>\n]*)>|"([^"\n]*)")?""")


class Include:
    def __init__(self, line, directive, name, quoted, text):
        self.line = line
        self.directive = directive
        self.name = name  # None: the header is named through a macro
        self.quoted = quoted
        self.text = text

    def spelled(self):
        if self.name is None:
            return "#%s %s" % (self.directive, self.text.strip())
        return "#%s %s" % (self.directive, '"%s"' % self.name if self.quoted else "<%s>" % self.name)


def read_includes(text):
    """The include directives of a file, and what the reading found amiss."""
    spliced = LINE_SPLICE.sub("", text)
    # Where the splices were, in the spliced text: each one took a line end.
    splices = []
    removed = 0
    for match in LINE_SPLICE.finditer(text):
        splices.append(match.start() - removed)
        removed += match.end() - match.start()

    def line_of(position):
        return spliced.count("\n", 0, position) + bisect.bisect_right(splices, position) + 1

    includes = []
    problems = []
    position = 0
    line_start = True
    end = len(spliced)
    while position < end:
        if line_start:
            line_start = False
            directive = INCLUDE_DIRECTIVE.match(spliced, position)
            if directive:
                kind, angled, quoted = directive.groups()
                name = angled if angled is not None else quoted
                position = directive.end()
                line_end = spliced.find("\n", position)
                rest = "" if name is not None else spliced[position:end if line_end < 0 else line_end]
                includes.append(Include(line_of(directive.start(1)), kind, name, quoted is not None, rest))
                continue
        token = CODE_TOKEN.match(spliced, position)
        kind = token.lastgroup
        if kind == "newline":
            line_start = True
        elif kind == "string":
            raw = next((m for m in (RAW_STRING_OPENING.match(spliced, token.start() - back) for back in (3, 2, 1)
                                    if token.start() >= back) if m), None)
            if raw is not None:
                close = spliced.find(")" + raw.group(1) + '"', raw.end())
                stop = end if close < 0 else close + len(raw.group(1)) + 2
                # The compiler undoes the splices inside a raw string, so it
                # would end the literal elsewhere than this reading does.
                if bisect.bisect_right(splices, raw.start()) != bisect.bisect_left(splices, stop):
                    problems.append((line_of(raw.start()), "a raw string literal across a line splice"))
                position = stop
                continue
        position = token.end()
    return includes, problems


def layer_of(relative):
    """The layer a path of the tree (relative, with "/") belongs to, or None."""
    parts = relative.split("/")
    if parts[0] == "tools" and len(parts) > 1:
        return "tools"
    if parts[0] == "src" and len(parts) > 2 and parts[1] in ("platform", "services", "server"):
        return parts[1]
    return None


class Resolver:
    """Finds the file an include names as the compiler does, and its real
    path; one per reading of the tree, which it takes to stay as it is."""

    def __init__(self, root):
        self.search_dirs = [os.path.join(root, "src"), root]
        self.found = {}
        self.real = {}

    def real_path(self, name, quoted, including_dir):
        """The real path of the file, or None for a header from outside the tree."""
        key = (name, including_dir if quoted else None)
        if key not in self.found:
            folders = ([including_dir] if quoted else []) + self.search_dirs
            self.found[key] = next((os.path.join(folder, name) for folder in folders
                                    if os.path.isfile(os.path.join(folder, name))), None)
        found = self.found[key]
        if found is not None and found not in self.real:
            self.real[found] = os.path.realpath(found)
        return None if found is None else self.real[found]


def judge(include, including_layer, including_dir, resolver, real_root):
    """Why the include is refused, or None when it is allowed."""
    if include.name is None:
        return "the header is named through a macro"
    name = include.name
    if not name:
        return "an empty header name"
    if name.startswith("/"):
        return "an absolute path"
    if ".." in name.split("/"):
        return 'the path climbs with ".."'
    real = resolver.real_path(name, include.quoted, including_dir)
    if real is None:
        if including_layer == "platform" or name in STANDARD_HEADERS:
            return None
        if name in THREAD_HEADERS:
            return "its inline code calls POSIX threads: locks and threads come from platform/sync.h and threads.h"
        return "not a standard C or C++ header, zlib or libdeflate"
    if not real.startswith(real_root + os.sep):
        return "a link to a file outside the source tree"
    target = os.path.relpath(real, real_root).replace(os.sep, "/")
    target_layer = layer_of(target)
    if including_layer == "platform":
        return None if target_layer == "platform" else "the platform includes the system's code (%s)" % target
    if target_layer == "platform":
        if target == "src/platform/testing.h":
            return "the platform's test hooks"
        if target.count("/") == 2 and target.endswith(".h"):
            return None
        return "a private file of the platform (%s)" % target
    if target_layer is None:
        return "a file outside the system's layers (%s)" % target
    if LAYER_RANK[target_layer] > LAYER_RANK.get(including_layer, 0):
        return "a file of a higher layer (%s)" % target
    return None


def tree_files(root):
    """Every file below src/ and tools/, through links to folders too (each
    folder once), as paths below root."""
    seen = set()
    for top in ("src", "tools"):
        for folder, subfolders, files in os.walk(os.path.join(root, top), followlinks=True):
            real = os.path.realpath(folder)
            if real in seen:
                subfolders[:] = []
                continue
            seen.add(real)
            subfolders.sort()
            for name in sorted(files):
                yield os.path.join(folder, name)


# The reading of a file depends on its text alone: the test of this check
# reads the same tree many times over.
_includes_of_text = {}


def include_findings(root):
    root = os.path.abspath(root)
    real_root = os.path.realpath(root)
    findings = []
    resolver = Resolver(root)
    # Every file of a folder that includes a header by one name includes the
    # same file: each is judged once.
    judged = {}
    for path in tree_files(root):
        relative = os.path.relpath(path, root).replace(os.sep, "/")
        if not os.path.isfile(path):
            findings.append("%s: a link to nothing" % relative)
            continue
        with open(path, "rb") as f:
            text = f.read().decode("latin-1")
        if text not in _includes_of_text:
            _includes_of_text[text] = read_includes(text)
        includes, problems = _includes_of_text[text]
        for line, problem in problems:
            findings.append("%s:%d: %s" % (relative, line, problem))
        # A file of src/ outside the layers' folders has no layer: it may
        # include the platform's public headers and the standard ones alone.
        layer = layer_of(relative)
        folder = os.path.dirname(path)
        for include in includes:
            key = (folder, layer, include.name, include.quoted)
            if key not in judged:
                judged[key] = judge(include, layer, folder, resolver, real_root)
            why = judged[key]
            if why is not None:
                findings.append("%s:%d: %s   <- %s" % (relative, include.line, include.spelled(), why))
    return findings


# ---- Symbols ----

# The functions and objects of the C standard library that C++17 takes in
# (C11 without its threads, atomics and bounds-checked interfaces), by header.
STANDARD_C_FUNCTIONS = frozenset("""
    isalnum isalpha isblank iscntrl isdigit isgraph islower isprint ispunct isspace isupper isxdigit
    tolower toupper
    feclearexcept fegetexceptflag feraiseexcept fesetexceptflag fetestexcept fegetround fesetround
    fegetenv feholdexcept fesetenv feupdateenv
    imaxabs imaxdiv strtoimax strtoumax wcstoimax wcstoumax
    setlocale localeconv
    longjmp
    signal raise
    remove rename tmpfile tmpnam fclose fflush fopen freopen setbuf setvbuf fprintf fscanf printf
    scanf snprintf sprintf sscanf vfprintf vfscanf vprintf vscanf vsnprintf vsprintf vsscanf fgetc
    fgets fputc fputs getc getchar putc putchar puts ungetc fread fwrite fgetpos fseek fsetpos ftell
    rewind clearerr feof ferror perror stdin stdout stderr
    atof atoi atol atoll strtod strtof strtold strtol strtoll strtoul strtoull rand srand
    aligned_alloc calloc free malloc realloc abort atexit at_quick_exit exit _Exit getenv quick_exit
    system bsearch qsort abs labs llabs div ldiv lldiv mblen mbtowc wctomb mbstowcs wcstombs
    memcpy memmove strcpy strncpy strcat strncat memcmp strcmp strcoll strncmp strxfrm memchr strchr
    strcspn strpbrk strrchr strspn strstr strtok memset strerror strlen
    clock difftime mktime time asctime ctime gmtime localtime strftime timespec_get
    mbrtoc16 c16rtomb mbrtoc32 c32rtomb
    fwprintf fwscanf swprintf swscanf vfwprintf vfwscanf vswprintf vswscanf vwprintf vwscanf wprintf
    wscanf fgetwc fgetws fputwc fputws fwide getwc getwchar putwc putwchar ungetwc wcstod wcstof
    wcstold wcstol wcstoll wcstoul wcstoull wcscpy wcsncpy wmemcpy wmemmove wcscat wcsncat wcscmp
    wcscoll wcsncmp wcsxfrm wmemcmp wcschr wcscspn wcspbrk wcsrchr wcsspn wcsstr wcstok wmemchr wcslen
    wmemset wcsftime btowc wctob mbsinit mbrlen mbrtowc wcrtomb mbsrtowcs wcsrtombs
    iswalnum iswalpha iswblank iswcntrl iswdigit iswgraph iswlower iswprint iswpunct iswspace iswupper
    iswxdigit iswctype wctype towlower towupper towctrans wctrans
""".split() + [name + suffix for name in """
    acos asin atan atan2 cos sin tan acosh asinh atanh cosh sinh tanh exp exp2 expm1 frexp ilogb ldexp
    log log10 log1p log2 logb modf scalbn scalbln cbrt fabs hypot pow sqrt erf erfc lgamma tgamma ceil
    floor nearbyint rint lrint llrint round lround llround trunc fmod remainder remquo copysign nan
    nextafter nexttoward fdim fmax fmin fma
""".split() for suffix in ("", "f", "l")])

# The C library's own names for standard facilities: the macros assert, errno
# and those of <ctype.h> expand to these.
C_LIBRARY_SPELLINGS = frozenset("__assert_fail __errno_location __ctype_b_loc __ctype_tolower_loc "
                                "__ctype_toupper_loc".split())

# Names that the compiler and the linker put in on their own: the global
# offset table, the shared object's handle that static destructors register
# with, thread-local storage in position-independent code, and sincos, into
# which g++ joins the sin and cos of one angle.
COMPILER_NAMES = frozenset("_GLOBAL_OFFSET_TABLE_ __dso_handle __tls_get_addr sincos sincosf sincosl".split())

CXX_LIBRARY_PREFIXES = ("std::", "__gnu_cxx::", "__cxxabiv1::", "operator new(", "operator new[](",
                        "operator delete(", "operator delete[](")
CXX_RUNTIME_PREFIXES = ("__cxa_", "_Unwind_")
CXX_RUNTIME_NAMES = frozenset(["__gxx_personality_v0", "__dynamic_cast"])
# The demangler's words for what is made of a name: the vtable of std::x
# belongs where std::x does.
DERIVED_NAME = re.compile(r"^(?:(?:vtable|typeinfo|typeinfo name|VTT|construction vtable|guard variable|"
                          r"TLS init function|TLS wrapper function) for |(?:non-virtual |virtual |"
                          r"covariant return )thunk to )+")
# The type information of a fundamental type, of a pointer to one and of a
# pointer to const one lives in the C++ runtime: "typeinfo for int" is _ZTIi.
FUNDAMENTAL_TYPE_INFO = re.compile(r"^_ZT[IS][PK]*(?:[a-z]|D[nsiu])$")
# The names glibc gives standard functions under fortification
# (__fprintf_chk) or with another standard's semantics (__isoc99_sscanf).
C_LIBRARY_VARIANT = re.compile(r"^__(?:isoc99_|isoc23_)(\w+)$|^__(\w+)_chk$")


def is_cxx_library(name, demangled):
    if FUNDAMENTAL_TYPE_INFO.match(name):
        return True
    base = DERIVED_NAME.sub("", demangled)
    return (base.startswith(CXX_LIBRARY_PREFIXES) or base.startswith(CXX_RUNTIME_PREFIXES) or
            base in CXX_RUNTIME_NAMES)


def is_standard_c(name):
    if name in STANDARD_C_FUNCTIONS or name in C_LIBRARY_SPELLINGS:
        return True
    variant = C_LIBRARY_VARIANT.match(name)
    return variant is not None and (variant.group(1) or variant.group(2)) in STANDARD_C_FUNCTIONS


def symbol_tables(paths):
    """The lines readelf prints for the symbol tables of each file (a shared
    library's dynamic one); the calls run at once. readelf reads the same
    tables as nm -u, many times faster."""
    running = [(path, subprocess.Popen(["readelf", "-W", "--dyn-syms" if ".so" in os.path.basename(path) else "-s",
                                        path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True))
               for path in paths]
    tables = []
    for path, process in running:
        out, err = process.communicate()
        if process.returncode != 0:
            raise SystemExit("readelf %s failed: %s" % (path, err.strip()))
        tables.append(out.splitlines())
    return tables


def symbols(lines):
    """(member, binding, section, name) of each symbol readelf lists, the
    member being that of an archive or None."""
    member = None
    for line in lines:
        if line.startswith("File: "):
            member = line[line.rfind("(") + 1:-1] if line.endswith(")") else None
            continue
        fields = line.split()
        if len(fields) >= 8 and fields[0].endswith(":") and fields[0][:-1].isdigit():
            yield member, fields[4], fields[6], fields[7].split("@")[0]


def defined_names(lines):
    """The global names a library or archive defines: what it offers others."""
    return {name for _, binding, section, name in symbols(lines) if section != "UND" and binding != "LOCAL"}


def undefined_names(lines):
    """name -> the members of the archive that leave it undefined (None for
    an object file)."""
    users = {}
    for member, _, section, name in symbols(lines):
        if section == "UND" and name:
            users.setdefault(name, set()).add(member)
    return users


def demangle(names):
    result = subprocess.run(["c++filt"], input="\n".join(names) + "\n", capture_output=True, text=True,
                            check=True)
    return dict(zip(names, result.stdout.splitlines()))


def symbol_findings(libraries, archives):
    for path in libraries + archives:
        if not os.path.isfile(path):
            raise SystemExit("%s: no such file (build the libraries first)" % path)
    tables = symbol_tables(libraries + archives)
    allowed = set()
    for lines in tables[:len(libraries)]:
        allowed |= defined_names(lines)
    findings = []
    for archive, lines in zip(archives, tables[len(libraries):]):
        allowed |= defined_names(lines)
        users = undefined_names(lines)
        unknown = sorted(name for name in users if name not in allowed and name not in COMPILER_NAMES)
        demangled = demangle(unknown) if unknown else {}
        for name in unknown:
            if is_cxx_library(name, demangled[name]) or is_standard_c(name):
                continue
            members = sorted(member for member in users[name] if member is not None)
            where = "%s(%s)" % (os.path.basename(archive), ", ".join(members)) if members else os.path.basename(archive)
            findings.append("%s: %s   <- not the platform's, the standard libraries', zlib's or libdeflate's" %
                            (where, demangled[name]))
    return findings


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    includes = commands.add_parser("includes")
    includes.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(__file__), ".."))
    symbols = commands.add_parser("symbols")
    symbols.add_argument("--libraries", nargs="+", required=True)
    symbols.add_argument("--archives", nargs="+", required=True)
    arguments = parser.parse_args()
    if arguments.command == "includes":
        findings = include_findings(arguments.root)
    else:
        findings = symbol_findings(arguments.libraries, arguments.archives)
    for finding in findings:
        print(finding, file=sys.stderr)
    if findings:
        return 1
    print("%s check: clean" % ("include" if arguments.command == "includes" else "symbol"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
