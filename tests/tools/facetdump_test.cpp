// facetdump as a user meets it, run as a program: what it says for files
// that are no document, the command lines it takes and refuses, output that
// is the same on every run, numbers and colours as the library gave them,
// body ids, bodies without a render cache, and styles asked for by id.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/server/facet_fixture.h"
#include "tests/support/scratch_folder.h"
#include "tests/tools/facetdump_run.h"

namespace {

using vnf_facetdump_test::Result;
using vnf_facetdump_test::RunFacetdump;
using vnf_facetdump_test::RunFacetdumpIntoClosedPipe;
using vnf_facetdump_test::Shell;

const std::string kSample = VNF_SAMPLE_PATH;
const std::string kSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

std::string OpenFailure(const std::string& path, const std::string& reason) {
  return "facetdump: '" + path + "': Open failed: 0x80004005 Unspecified error; " + reason + "\n";
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(FacetdumpOpenFailure, SaysWhyTheFileIsNoDocument) {
  vnf_test::ScratchFolder folder("vnf-facetdump");
  const std::string fifo = folder.PathOf("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string text = folder.Write("notes.txt", "A text file, long enough for a header of 512 bytes.\n");
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {folder.PathOf("missing.vnd"), "no such file"},
      {folder.path(), "not a regular file: a folder"},
      {"/dev/zero", "not a regular file: a character device"},
      {fifo, "not a regular file: a FIFO"},
      {text + "/inner.vnd", "no such file"},
      {folder.Write("empty.vnd", ""), "too short for a compound file: 0 bytes, and its header alone takes 512"},
      {folder.Write("one.vnd", "\xD0"), "too short for a compound file: 1 byte, and its header alone takes 512"},
      {text, "not a compound file: it does not begin with the compound-file signature"},
      {folder.Write("signature.vnd", kSignature + std::string(92, '\0')),
       "too short for a compound file: 100 bytes, and its header alone takes 512"},
      {folder.Write("damaged.vnd", kSignature + std::string(1528, '\0')),
       "a damaged compound file: opening it gives 0x800300FB The file " + folder.PathOf("damaged.vnd") +
           " is not a valid compound file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Result run = RunFacetdump({c.path});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, OpenFailure(c.path, c.reason));
  }
}

// The style library takes a file name through the ANSI code page
// (Windows-1252), so a name outside it opens for the reader only: facetdump
// says so before the bodies, which it prints, and fails.
TEST(FacetdumpOpenFailure, SaysWhenTheNameLeavesTheAnsiCodePage) {
  vnf_test::ScratchFolder folder("vnf-facetdump");
  std::ifstream in(kSample, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* name : {"\xD0\x94\xD0\xBE\xD0\xBA.vnd", "\xE6\xA0\xB7\xE6\x9C\xAC.vnd"}) {
    const std::string path = folder.Write(name, bytes);
    SCOPED_TRACE(path);
    const Result run = RunFacetdump({path});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "facetdump: '" + path + "': its styles cannot be read: the style library takes a file name "
                       "through the ANSI code page (Windows-1252), which lacks characters of this one\n"
                       "facetdump: '" + path + "': StyleLibrary Open failed: 0x80004005 Unspecified error; its "
                       "name holds characters outside the ANSI code page (Windows-1252)\n");
    EXPECT_NE(run.out.find("  Body 3: id "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Styles: "), std::string::npos) << run.out;
  }
  // A name in the code page is no such case; one whose bytes are not UTF-8
  // names a file that neither class can open (no BSTR leads to it), and
  // facetdump refuses it before it reads.
  const Result ansi = RunFacetdump({folder.Write("caf\xC3\xA9.vnd", bytes)});
  EXPECT_EQ(ansi.status, 0);
  EXPECT_EQ(ansi.err, "");
  const std::string latin = folder.Write("caf\xE9.vnd", bytes);
  const Result refused = RunFacetdump({latin});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "facetdump: the file name '" + latin + "' is not UTF-8 text\n");
}

// Run as a user without privileges, who may enter the folder but not read
// the file: root reads every file.
TEST(FacetdumpOpenFailure, SaysWhenTheFileMayNotBeRead) {
  vnf_test::ScratchFolder folder("vnf-facetdump");
  ASSERT_EQ(chmod(folder.path().c_str(), 0711), 0);
  const std::string path = folder.Write("locked.vnd", kSignature + std::string(1528, '\0'));
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  const Result run = vnf_facetdump_test::RunFacetdumpUnprivileged({path});
  if (run.unreachable) GTEST_SKIP() << "the unprivileged user cannot reach the build tree: " << run.err;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, OpenFailure(path, "permission denied"));
}

TEST(FacetdumpCommandLine, HelpAndVersionGoToStandardOutput) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const Result run = RunFacetdump({option});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("usage: facetdump [-v] [--style ID]... [--time] [--module] [document]\n", 0), 0u);
    for (const char* explained : {"-v, --vertices  ", "--style ID  ", "--time  ", "--module  ", "--register  ",
                                  "--settings  ", "-h, --help  ", "--version  ", "VNFACET_REGISTRY  ",
                                  "VNFACET_MODULE  ", "Exit status: "})
      EXPECT_NE(run.out.find(explained), std::string::npos) << explained;
  }
  const Result version = RunFacetdump({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "facetdump " VNF_VERSION "\n");
}

TEST(FacetdumpCommandLine, RefusesWhatItDoesNotTake) {
  struct Case {
    std::vector<std::string> arguments;
    std::string problem;
  };
  const Case cases[] = {
      {{"--verbose"}, "unknown option '--verbose'"},
      {{"--style"}, "a style id must follow '--style'"},
      {{"--style", "oak"}, "not a style id: 'oak'"},
      {{"--style", "-1"}, "not a style id: '-1'"},
      {{"--style", "4294967296"}, "not a style id: '4294967296'"},
      {{"--style", "0x"}, "not a style id: '0x'"},
      {{"a.vnd", "b.vnd"}, "more than one document: 'b.vnd'"},
      {{"--register", "a.vnd"}, "this option stands alone: '--register'"},
      {{"-v", "--help"}, "this option stands alone: '--help'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    const Result run = RunFacetdump(c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "facetdump: " + c.problem + "\nRun facetdump --help for the options.\n");
  }
}

// Standard output holds nothing that changes from run to run: the time
// taken goes to standard error, and only when asked for.
TEST(FacetdumpOutput, IsTheSameOnEveryRun) {
  const Result first = RunFacetdump({"-v", kSample});
  const Result timed = RunFacetdump({"-v", "--time", kSample});
  ASSERT_EQ(first.status, 0);
  ASSERT_EQ(timed.status, 0);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(timed.out, first.out);
  EXPECT_EQ(timed.err.rfind("facetdump: read in ", 0), 0u) << timed.err;
  const std::string summary = "\nSummary: 3 bodies, 13 faces, 20 strips, 160 vertices\n";
  ASSERT_GE(first.out.size(), summary.size());
  EXPECT_EQ(first.out.substr(first.out.size() - summary.size()), summary);
}

// Numbers as the shortest text that reads back as the same value, and
// colours as #RRGGBB beside their COLORREF (red in the lowest byte).
TEST(FacetdumpOutput, ShowsValuesAsTheLibraryGaveThem) {
  const Result run = RunFacetdump({"-v", kSample});
  ASSERT_EQ(run.status, 0);
  for (const char* line :
       {"        3: position (-0.3826834323650897, 0.9238795325112867, 0) normal (-0.3826834261417389, "
        "0.9238795042037964, 0) parameters (0.3125, 0)\n",
        "    Surface: diffuse #BF7F3F (0x003F7FBF), specular #3F3F3F (0x003F3F3F), ambient #FFFFFF (0x00FFFFFF), "
        "emission #000000 (0x00000000)\n",
        "    Wireframe: colour #50A000 (0x0000A050), width 1, pattern 0xFFFF, scale 1\n",
        "; azimuth -90, altitude 14.477512, roll 0, field of view 75\n"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line;
}

TEST(FacetdumpOutput, ShowsBodyIdsAndBodiesWithoutARenderCache) {
  vnf_test::ScratchFolder folder("vnf-facetdump");
  vnf_facet_test::DocumentSpec spec;
  spec.bodies.resize(3);
  spec.bodies[0].id = 7;
  spec.bodies[0].nodes = {vnf_facet_test::MakeNode(5, {vnf_facet_test::MakeStrip(1, 4)}, 3)};
  spec.bodies[1].id = 8;  // a render cache without faces
  spec.bodies[2].id = 9;
  spec.bodies[2].hasCache = false;
  std::vector<uint8_t> bytes = vnf_facet_test::BuildDocument(spec);
  const std::string path = folder.Write("bodies.vnd", std::string(bytes.begin(), bytes.end()));
  const Result run = RunFacetdump({path});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* line : {"  Body 1: id 7, style 17, construction style 21, 1 face\n",
                           "  Body 2: id 8, style 17, construction style 21, 0 faces\n",
                           "  Body 3: id 9, style 17, construction style 21, 0 faces (no render cache: the "
                           "document has no storage Display/Cache9)\n"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;

  spec.hasDisplay = false;
  bytes = vnf_facet_test::BuildDocument(spec);
  folder.Write("bodies.vnd", std::string(bytes.begin(), bytes.end()));
  const Result bare = RunFacetdump({path});
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_NE(bare.out.find("  Body 1: id 7, style 0, construction style 0, 0 faces (no render cache: the document "
                          "has no storage Display)\n"),
            std::string::npos)
      << bare.out;
}

// Styles asked for by id join those the bodies use, each shown once, after
// the library's StyleCount.
TEST(FacetdumpOutput, ShowsStylesAskedForById) {
  const Result run = RunFacetdump({"--style", "999", "--style", "0x80000005", kSample});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nStyles: StyleCount 10; 10 used by the bodies, 2 asked for\n"), std::string::npos);
  EXPECT_NE(run.out.find("\n  Style 999 (0x000003E7): not in the document\n"), std::string::npos);
  EXPECT_EQ(Occurrences(run.out, "  Style 2147483653 (0x80000005): material, name \"Oak\"\n"), 1u);
}

// Output that did not all arrive never passes for success: on a full
// device, in a file that may grow no further (a write that moves part of
// its bytes, then one that moves none), and on standard error alike.
TEST(FacetdumpLostOutput, FailsWithTheReason) {
  const Result whole = RunFacetdump({"-v", kSample});
  ASSERT_EQ(whole.status, 0);
  const std::string full = "facetdump: writing standard output failed: No space left on device\n";
  struct Case {
    std::vector<std::string> arguments;
    Shell shell;
    std::string err;
  };
  const Case cases[] = {
      {{kSample}, {"", ">/dev/full"}, full},
      {{"--help"}, {"", ">/dev/full"}, full},
      {{"--settings"}, {"", ">/dev/full"}, full},
      {{"-v", kSample}, {"trap '' XFSZ; ulimit -f 4", ""}, "facetdump: writing standard output failed: File too large\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.shell.before + c.shell.redirections);
    const Result run = RunFacetdump(c.arguments, {}, c.shell);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    // What arrived is the beginning of the output, and not all of it.
    EXPECT_LT(run.out.size(), whole.out.size());
    EXPECT_EQ(whole.out.compare(0, run.out.size(), run.out), 0);
  }
  // The time on a full standard error: all of standard output arrived.
  const Result timed = RunFacetdump({"-v", "--time", kSample}, {}, {"", "2>/dev/full"});
  EXPECT_EQ(timed.status, 1);
  EXPECT_EQ(timed.out, whole.out);
}

// A reader that went away ends facetdump as it ends other programs: by
// SIGPIPE, or where that is ignored by exit status 1 without a message.
TEST(FacetdumpLostOutput, EndsQuietlyWhenItsReaderWentAway) {
  const Result signalled = RunFacetdumpIntoClosedPipe({kSample}, false);
  EXPECT_EQ(signalled.signal, SIGPIPE);
  EXPECT_EQ(signalled.err, "");
  const Result ignoring = RunFacetdumpIntoClosedPipe({kSample}, true);
  EXPECT_EQ(ignoring.signal, 0);
  EXPECT_EQ(ignoring.status, 1);
  EXPECT_EQ(ignoring.err, "");
}

// A module that --module or --register cannot use: the message names the
// file, what failed (the load, the entry point) and why, beside the
// system's text.
TEST(FacetdumpModuleFailure, SaysWhichFileFailedAndWhy) {
  vnf_test::ScratchFolder folder("vnf-facetdump");
  const std::string text = folder.Write("notes.txt", "no shared library\n");
  folder.Write("Plain.dll", "no shared library\n");
  const std::string noExtension = folder.PathOf("Plain");
  ASSERT_EQ(mkdir(folder.PathOf("folder.so").c_str(), 0700), 0);
  const std::string notFound = " 0x8007007E The specified module could not be found.; ";
  const std::string notLoaded = "the module does not load: ";
  struct Case {
    std::string module;
    std::string load;          // what --module says after "facetdump: the module 'MODULE' "
    std::string registration;  // what --register says after "facetdump: registering 'MODULE' failed: "
  };
  const std::string platform = VNF_PLATFORM_LIBRARY_PATH;
  const std::string notElf = "not a shared library: it does not begin with the ELF signature";
  const Case cases[] = {
      {text, "does not load: 0x800700C1 " + text + " is not a valid Win32 application.; " + notElf,
       notLoaded + "0x800700C1 " + text + " is not a valid Win32 application.; " + notElf},
      {folder.PathOf("missing.so"), "does not load:" + notFound + "no such file",
       notLoaded + notFound.substr(1) + "no such file"},
      {folder.PathOf("folder.so"), "does not load:" + notFound + "not a regular file: a folder",
       notLoaded + notFound.substr(1) + "not a regular file: a folder"},
      {noExtension, "does not load: 0x800700C1 " + noExtension + " is not a valid Win32 application.; taken as '" +
                        noExtension + ".dll': " + notElf,
       notLoaded + "0x800700C1 " + noExtension + " is not a valid Win32 application.; taken as '" + noExtension +
           ".dll': " + notElf},
      {platform, "has no entry point DllGetClassObject: 0x8007007F The specified procedure could not be found.",
       "the module has no entry point DllRegisterServer: 0x8007007F The specified procedure could not be found."},
  };
  const std::string registry = "VNFACET_REGISTRY=" + folder.PathOf("registry.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    const Result load = RunFacetdump({"--module"}, {"VNFACET_MODULE=" + c.module});
    EXPECT_EQ(load.status, 1);
    EXPECT_EQ(load.out, "");
    EXPECT_EQ(load.err, "facetdump: the module '" + c.module + "' " + c.load + "\n");
    const Result registered = RunFacetdump({"--register"}, {"VNFACET_MODULE=" + c.module, registry});
    EXPECT_EQ(registered.status, 1);
    EXPECT_EQ(registered.out, "");
    EXPECT_EQ(registered.err, "facetdump: registering '" + c.module + "' failed: " + c.registration + "\n");
  }
}

// A registration that cannot write the registry file names the file and
// what keeps it from being written.
TEST(FacetdumpModuleFailure, SaysWhyTheRegistryFileCannotBeWritten) {
  vnf_test::ScratchFolder folder("vnf-facetdump");
  const std::string file = folder.Write("file", "");
  ASSERT_EQ(mkdir(folder.PathOf("folder.txt").c_str(), 0700), 0);
  struct Case {
    std::string registry;
    std::string reason;
  };
  const Case cases[] = {
      {folder.PathOf("missing/registry.txt"), "its folder '" + folder.PathOf("missing") + "' does not exist"},
      {file + "/registry.txt", "'" + file + "' is not a folder"},
      {folder.PathOf("folder.txt"), "not a regular file: a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registry);
    const Result run = RunFacetdump({"--register"}, {"VNFACET_REGISTRY=" + c.registry});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The registry's own notes may come before it.
    const std::string line = "facetdump: registering 'VNFacet.dll' failed: DllRegisterServer gave 0x800703F5 The "
                             "configuration registry key could not be written.; the registry file '" +
                             c.registry + "': " + c.reason + "\n";
    ASSERT_GE(run.err.size(), line.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - line.size()), line);
  }
}

}  // namespace
