// The engine against readers and writers that nobody here wrote: files the
// engine writes are read back identically by olefile, gsf and libolecf's
// tools, and the engine reads identically what gsf createole makes of a
// folder tree.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/storage.h"
#include "tests/support/com_ref.h"
#include "tests/support/compound_file_builder.h"
#include "tests/support/storage_tree.h"

using vnf_test::ComRef;

namespace {

// Replaces any file already at the path; storages and streams made with this mode are opened
// exclusively for writing.
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// Gives the same bytes for the same size and seed: the state is mixed from the seed, then each
// byte takes bits 23 to 30 of the next linear-congruential state. Callers pass the size as the
// seed, so s63 and s4095 differ in content as well as in length.
std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 7;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 23);
  }
  return bytes;
}

// Eight lowercase hex digits of zlib's CRC-32, masked to 32 bits because uLong can be wider; the
// form matches the "%08x" of the Python lister, so both listings compare as plain strings.
std::string Crc(const std::string& bytes) {
  char text[16];
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()));
  std::snprintf(text, sizeof(text), "%08lx", crc & 0xFFFFFFFFul);
  return text;
}

// What a file holds: storages, and streams with their bytes, by path.
struct Layout {
  // Paths of storages below the root, with '/' between levels; the root itself is never listed.
  std::set<std::string> storages;
  // Stream path to its exact content; the engine writer creates a stream's parent storages on
  // demand, so they need not be in storages for writing.
  std::map<std::string, std::string> streams;

  // "d path" and "f path size crc" lines in path order.
  std::string Listing() const {
    // Storages and streams are merged and sorted together, as the lister sorts its lines, so every
    // "d" line precedes every "f" line and container order does not matter.
    std::vector<std::string> lines;
    for (const std::string& s : storages) lines.push_back("d " + s);
    for (const auto& s : streams)
      lines.push_back("f " + s.first + " " + std::to_string(s.second.size()) + " " + Crc(s.second));
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
  }
};

Layout Sample(bool asciiOnly, bool large) {
  Layout layout;
  // Sizes at and on both sides of 64 and 4096 bytes, plus 65539 and 1 MiB, so streams fall in the
  // mini stream and in regular sectors and cross sector boundaries in both versions.
  const size_t sizes[] = {0, 1, 63, 64, 4095, 4096, 4097, 65539, size_t(1) << 20};
  for (size_t size : sizes) layout.streams["Sizes/s" + std::to_string(size)] = Pattern(size, unsigned(size));
  // 150 siblings under one storage give the directory a sibling tree of many levels; each stream
  // holds its index as text.
  for (int i = 0; i < 150; ++i) layout.streams["Many/Body" + std::to_string(i) + "p_b"] = std::to_string(i);
  layout.streams["Nested/Deeper/Deepest/leaf"] = Pattern(5000, 1);
  // 31 characters, the longest name a compound file directory entry holds; its content "31 units"
  // is 8 bytes, which the libolecf test looks for.
  layout.streams["ThirtyOneCharacterNameAbcdefghi"] = "31 units";
  // Upper-cased, MIXEDCASE and MIXEDCASF differ only in the last letter, so a reader that compares
  // names without case still sees two siblings.
  layout.streams["MixedCase"] = "m";
  layout.streams["mixedcasf"] = "n";
  // EmptyStorage has no stream under it, so only its listing here makes readers see it.
  layout.storages = {"Sizes", "Many", "Nested", "Nested/Deeper", "Nested/Deeper/Deepest", "EmptyStorage"};
  // A UTF-8 name with an accent, a space and a symbol; only the olefile tests take it.
  if (!asciiOnly) layout.streams["Caf\xc3\xa9 \xe2\x9c\x93"] = "unicode";
  if (large) layout.streams["Large"] = Pattern(9u << 20, 2);  // needs DIFAT sectors in version 3
  return layout;
}

// Writes layout through the engine to path, as version 3 or 4.
void WriteWithEngine(const Layout& layout, const std::string& path, int version) {
  // STGOPTIONS version 1 with a sector size, which picks the file version: 4096-byte sectors for
  // version 4, 512 for version 3.
  STGOPTIONS options = {1, 0, ULONG(version == 4 ? 4096 : 512), nullptr};
  IStorage* root = nullptr;
  ASSERT_EQ(S_OK, StgCreateStorageEx(vnf_test::Utf16(path).c_str(), kCreate, STGFMT_DOCFILE, 0, &options, nullptr,
                                     IID_IStorage, reinterpret_cast<void**>(&root)));
  // Open storages by path; "" is the root, so a top-level entry finds its parent here.
  std::map<std::string, IStorage*> open = {{"", root}};
  // Returns the storage that holds entry and entry's last name, creating each missing ancestor
  // under its parent; for "Nested/Deeper/Deepest/leaf" it creates Nested, Nested/Deeper and
  // Nested/Deeper/Deepest and returns the last with "leaf". The last component is never created
  // here.
  auto storageFor = [&](const std::string& entry) {
    std::string parent;
    size_t from = 0;
    for (size_t slash; (slash = entry.find('/', from)) != std::string::npos; from = slash + 1) {
      std::string prefix = entry.substr(0, slash);
      // A prefix opened for an earlier entry is reused; creating it again with STGM_CREATE would
      // replace it and what was already written under it.
      if (open.count(prefix) == 0) {
        IStorage* child = nullptr;
        EXPECT_EQ(S_OK, open[parent]->CreateStorage(vnf_test::Utf16(entry.substr(from, slash - from)).c_str(),
                                                   kCreate, 0, 0, &child));
        open[prefix] = child;
      }
      parent = prefix;
    }
    return std::make_pair(open[parent], entry.substr(from));
  };
  // The "/x" suffix makes the storage itself an ancestor, so it is created even with no stream
  // under it, as EmptyStorage needs; the "x" name is dropped.
  for (const std::string& storage : layout.storages) storageFor(storage + "/x");
  for (const auto& stream : layout.streams) {
    auto place = storageFor(stream.first);
    ComRef<IStream> s;
    ASSERT_EQ(S_OK, place.first->CreateStream(vnf_test::Utf16(place.second).c_str(), kCreate, 0, 0, s.Out()));
    ULONG put = 0;
    ASSERT_EQ(S_OK, s->Write(stream.second.data(), ULONG(stream.second.size()), &put));
  }
  // Child storages are released first, so the check below that the root's count reaches zero shows
  // nothing else still holds it.
  for (auto& entry : open)
    if (!entry.first.empty()) entry.second->Release();
  EXPECT_EQ(0u, root->Release());
}

struct Output {
  // Stays -1 when popen fails; otherwise the wait status from pclose, which is 0 only for a
  // command that exited with status 0.
  int status = -1;
  std::string text;
};

Output RunCommand(const std::string& command) {
  Output out;
  // Standard error is dropped, so only the tool's standard output is compared.
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.text.append(buffer, got);
  out.status = pclose(pipe);
  return out;
}

// Wraps a path in single quotes for the shell, so a path with spaces passes as one argument.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

// A tool path counts as present unless it is empty or contains NOTFOUND.
bool Have(const char* tool) { return tool[0] != 0 && std::string(tool).find("NOTFOUND") == std::string::npos; }

// Under CI (scripts/test.sh sets VNF_CI=1 there) the install script provides
// every tool, so a missing one is a broken install and fails the test;
// elsewhere the test is skipped with the reason.
bool UnderCi() {
  const char* ci = std::getenv("VNF_CI");
  return ci != nullptr && std::string(ci) == "1";
}

// Under CI, FAIL() returns from the test body, so the skip below it runs only elsewhere; each test
// calls this before writing any file.
#define REQUIRE_TOOL(present, what)                   \
  do {                                                \
    if (!(present)) {                                 \
      if (UnderCi()) FAIL() << what << " not found";  \
      GTEST_SKIP() << what << " not found";           \
    }                                                 \
  } while (0)

// The whole file as bytes; a file that cannot be opened gives an empty string, which then fails
// the comparisons that use it.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder per process and test name, so tests and concurrent runs do not share files;
    // anything left from an earlier run with the same name is removed first.
    folder_ = std::filesystem::temp_directory_path() /
              ("vnf-interop-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
};

// Lists every storage and stream with olefile, which also checks the file's
// structures (raise_defects=DEFECT_INCORRECT rejects incorrect ones).
const char kOlefileLister[] = R"(
import sys, zlib, olefile
sys.stdout.reconfigure(encoding="utf-8")
ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)
lines = []
for entry in ole.listdir(streams=True, storages=True):
    path = "/".join(entry)
    if ole.get_type(entry) == olefile.STGTY_STORAGE:
        lines.append("d " + path)
    else:
        data = ole.openstream(entry).read()
        lines.append("f %s %d %08x" % (path, len(data), zlib.crc32(data) & 0xffffffff))
for line in sorted(lines):
    print(line)
)";

}  // namespace

TEST_F(Interop, OlefileReadsWhatTheEngineWritesInBothVersions) {
  REQUIRE_TOOL(Have(VNF_OLEFILE_PYTHON), "python3 with olefile");
  std::string script = Path("list.py");
  std::ofstream(script) << kOlefileLister;
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    // Version 3 gets the 9 MiB stream, so olefile also reads DIFAT sectors; the listing must match
    // exactly, which covers every path, size and CRC.
    Layout layout = Sample(false, version == 3);
    std::string file = Path("engine-v" + std::to_string(version) + ".cfb");
    WriteWithEngine(layout, file, version);
    Output listed = RunCommand(std::string(VNF_OLEFILE_PYTHON) + " " + Quote(script) + " " + Quote(file));
    EXPECT_EQ(0, listed.status);
    EXPECT_EQ(layout.Listing(), listed.text);
  }
}

TEST_F(Interop, GsfListsAndCatsWhatTheEngineWrites) {
  REQUIRE_TOOL(Have(VNF_GSF), "gsf");
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    // ASCII-only sample: the whitespace split below takes the last word as the path, so a name
    // with a space, as the Unicode one has, would not parse.
    Layout layout = Sample(true, false);
    std::string file = Path("engine-v" + std::to_string(version) + ".cfb");
    WriteWithEngine(layout, file, version);
    Output listed = RunCommand(std::string(VNF_GSF) + " list " + Quote(file));
    ASSERT_EQ(0, listed.status);
    // Lines: a type letter, perhaps a date and time, the size, the path.
    std::map<std::string, std::string> seen;
    std::istringstream lines(listed.text);
    std::string line;
    std::getline(lines, line);  // the file's name
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::vector<std::string> w((std::istream_iterator<std::string>(words)), std::istream_iterator<std::string>());
      // Lines with fewer than three words and the root's own line name no element.
      if (w.size() < 3 || w.back() == "*root*") continue;
      // The key is the path; the value is the type letter and the word before the path, the size,
      // e.g. "f 63" for Sizes/s63.
      seen[w.back()] = w[0] + " " + w[w.size() - 2];
    }
    std::map<std::string, std::string> expected;
    for (const std::string& s : layout.storages) expected[s] = "d 0";
    // gsf shows a storage with no children as an empty file.
    expected["EmptyStorage"] = "f 0";
    for (const auto& s : layout.streams) expected[s.first] = "f " + std::to_string(s.second.size());
    EXPECT_EQ(expected, seen);
    // Streams on both sides of the sector and mini stream boundaries, the deepest path, the last
    // of the many siblings and the longest name.
    for (const char* path : {"Sizes/s0", "Sizes/s63", "Sizes/s4095", "Sizes/s4096", "Sizes/s65539", "Sizes/s1048576",
                             "Nested/Deeper/Deepest/leaf", "Many/Body149p_b", "ThirtyOneCharacterNameAbcdefghi"}) {
      Output cat = RunCommand(std::string(VNF_GSF) + " cat " + Quote(file) + " " + Quote(path));
      EXPECT_EQ(0, cat.status) << path;
      EXPECT_TRUE(cat.text == layout.streams[path]) << path;
    }
  }
}

TEST_F(Interop, LibolecfToolsReadWhatTheEngineWrites) {
  REQUIRE_TOOL(Have(VNF_OLECFINFO) && Have(VNF_OLECFEXPORT), "olecfinfo or olecfexport");
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    Layout layout = Sample(true, false);
    std::string file = Path("engine-v" + std::to_string(version) + ".cfb");
    WriteWithEngine(layout, file, version);
    Output info = RunCommand(std::string(VNF_OLECFINFO) + " " + Quote(file));
    ASSERT_EQ(0, info.status);
    // The sector size olecfinfo reports tells the version: 4096 for version 4, 512 for version 3.
    EXPECT_NE(std::string::npos, info.text.find(version == 4 ? "Sector size\t\t: 4096" : "Sector size\t\t: 512"));
    // "31 units" is 8 bytes, so this one line checks both the full 31-character name and the
    // stream size.
    EXPECT_NE(std::string::npos, info.text.find("ThirtyOneCharacterNameAbcdefghi (8 bytes)"));
    std::string target = Path("export-v" + std::to_string(version));
    // -t names the export target; the tool writes under the target plus ".export".
    ASSERT_EQ(0, RunCommand(std::string(VNF_OLECFEXPORT) + " -t " + Quote(target) + " " + Quote(file)).status);
    // Every element becomes a folder; a stream's bytes are its StreamData.bin.
    std::string exported = target + ".export/";
    for (const std::string& s : layout.storages) EXPECT_TRUE(std::filesystem::is_directory(exported + s)) << s;
    for (const auto& s : layout.streams)
      EXPECT_TRUE(FileBytes(exported + s.first + "/StreamData.bin") == s.second) << s.first;
  }
}

TEST_F(Interop, EngineReadsWhatGsfCreateoleMakesOfAFolderTree) {
  REQUIRE_TOOL(Have(VNF_GSF), "gsf");
  // ASCII-only names become plain file names; the 9 MiB stream is included.
  Layout layout = Sample(true, true);
  std::string tree = Path("tree");
  // Folders come first, so EmptyStorage exists even with nothing in it.
  for (const std::string& s : layout.storages) std::filesystem::create_directories(tree + "/" + s);
  for (const auto& s : layout.streams) std::ofstream(tree + "/" + s.first, std::ios::binary) << s.second;
  std::string command = std::string(VNF_GSF) + " createole " + Quote(Path("gsf.ole"));
  // Each top-level entry of the tree is passed, so its folders become top-level storages rather
  // than "tree" itself.
  for (const auto& top : std::filesystem::directory_iterator(tree)) command += " " + Quote(top.path().string());
  ASSERT_EQ(0, RunCommand(command).status);
  // The file has DIFAT sectors: the 9 MB stream needs more than 109 FAT sectors.
  std::string header = FileBytes(Path("gsf.ole")).substr(0, 512);
  ASSERT_EQ(512u, header.size());
  // Byte 30 is the sector shift: 9 means 2^9 = 512-byte sectors. 9 MiB is then 18432 sectors, and
  // at 128 FAT entries per sector that takes 144 FAT sectors.
  EXPECT_EQ(9, header[30]);
  // Byte 72 is the low byte of the header's count of DIFAT sectors.
  EXPECT_NE(0, header[72]);

  ComRef<IStorage> root;
  // Transacted, deny-none and read-only, the mode a document is opened with.
  ASSERT_EQ(S_OK, StgOpenStorage(vnf_test::Utf16(Path("gsf.ole")).c_str(), nullptr,
                                 STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ, nullptr, 0, root.Out()));
  vnf_test::StorageTree read = vnf_test::ReadStorageTree(root.Get());
  EXPECT_EQ(S_OK, read.result);
  // A Layout rebuilt from what the engine read, so the same Listing compares paths, sizes and
  // CRCs.
  Layout seen;
  for (const auto& item : read.items) {
    if (item.second.storage)
      seen.storages.insert(item.first);
    else
      seen.streams[item.first] = item.second.bytes;
  }
  EXPECT_EQ(layout.Listing(), seen.Listing());
}

// gsf writes names as they are; the engine finds each stream both by that
// name and by its upper case in the script's own letters, whatever order gsf
// gave the siblings: but for Georgian Mkhedruli and the small Cherokee
// letters, which Windows does not upper-case and which stay apart from the
// capitals of the Unicode data.
TEST_F(Interop, EngineFindsNamesInOtherScriptsThatGsfWrites) {
  REQUIRE_TOOL(Have(VNF_GSF), "gsf");
  struct Name {
    const char16_t* written;
    const char16_t* upper;
    // False where the engine is expected not to find the stream by its upper-case form.
    bool folds;
  } names[] = {
      {u"\u0561\u0580\u0565\u0582", u"\u0531\u0550\u0535\u0552", true},  // Armenian
      {u"\u10db\u10d6\u10d4", u"\u1c9b\u1c96\u1c94", false},               // Georgian
      {u"\u03ce\u03c1\u03b1", u"\u038f\u03a1\u0391", true},                // Greek
      {u"\u1f00\u03c1\u03c7\u03ae", u"\u1f08\u03a1\u03a7\u0389", true},  // Greek with breathing
      {u"\u0441\u043e\u043b\u043d\u0446\u0435", u"\u0421\u041e\u041b\u041d\u0426\u0415", true},  // Cyrillic
      {u"\u0463\u0475", u"\u0462\u0474", true},                              // old Cyrillic
      {u"\uab8e\uabbf\uab71", u"\u13be\u13ef\u13a1", false},               // Cherokee
      {u"\u2c30\u2c31", u"\u2c00\u2c01", true},                              // Glagolitic
      {u"\u2c81\u2c83", u"\u2c80\u2c82", true},                              // Coptic
      {u"\u0101\u1e03\u0188", u"\u0100\u1e02\u0187", true},                // Latin beyond Latin-1
      {u"plain", u"PLAIN", true},
  };
  std::string tree = Path("tree");
  std::filesystem::create_directories(tree + "/Scripts");
  // Each file is named in the written form and holds the upper form as UTF-8, so a read shows
  // which entry was found.
  for (const Name& n : names)
    std::ofstream(tree + "/Scripts/" + vnf_test::Utf8(n.written), std::ios::binary) << vnf_test::Utf8(n.upper);
  std::string file = Path("scripts.ole");
  // Passing the Scripts folder makes it a top-level storage named "Scripts".
  ASSERT_EQ(0, RunCommand(std::string(VNF_GSF) + " createole " + Quote(file) + " " + Quote(tree + "/Scripts")).status);

  ComRef<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorage(vnf_test::Utf16(file).c_str(), nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, nullptr, 0,
                                 root.Out()));
  ComRef<IStorage> scripts;
  // Asked in upper case, so the storage lookup itself must ignore case.
  ASSERT_EQ(S_OK, root->OpenStorage(u"SCRIPTS", nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, nullptr, 0, scripts.Out()));
  for (const Name& n : names) {
    for (const char16_t* asked : {n.written, n.upper}) {
      SCOPED_TRACE(vnf_test::Utf8(asked));
      ComRef<IStream> stream;
      // For a script that does not fold, the upper-case name must find nothing.
      if (asked == n.upper && !n.folds) {
        EXPECT_EQ(STG_E_FILENOTFOUND,
                  scripts->OpenStream(asked, nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, 0, stream.Out()));
        continue;
      }
      ASSERT_EQ(S_OK, scripts->OpenStream(asked, nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, 0, stream.Out()));
      char buffer[64];
      ULONG got = 0;
      // 64 bytes exceeds every content here (the longest, six Cyrillic capitals, is 12 bytes in
      // UTF-8), so one Read returns it whole.
      ASSERT_EQ(S_OK, stream->Read(buffer, sizeof(buffer), &got));
      EXPECT_EQ(vnf_test::Utf8(n.upper), std::string(buffer, got));
    }
  }
}

// The fixtures of later tests come from the test writer: other readers take
// its files as they are, with 512-byte and 4,096-byte sectors and with DIFAT
// sectors.
TEST_F(Interop, OlefileReadsWhatTheTestWriterWrites) {
  REQUIRE_TOOL(Have(VNF_OLEFILE_PYTHON), "python3 with olefile");
  std::string script = Path("list.py");
  std::ofstream(script) << kOlefileLister;
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    // The same samples as the engine test, with the 9 MiB stream in version 3, so olefile reads
    // the writer's DIFAT sectors.
    Layout layout = Sample(false, version == 3);
    vnf_test::CompoundFileBuilder builder(version);
    for (const std::string& s : layout.storages) builder.Storage(s);
    for (const auto& s : layout.streams) builder.Stream(s.first, s.second);
    std::string file = Path("writer-v" + std::to_string(version) + ".cfb");
    ASSERT_TRUE(builder.WriteTo(file));
    Output listed = RunCommand(std::string(VNF_OLEFILE_PYTHON) + " " + Quote(script) + " " + Quote(file));
    EXPECT_EQ(0, listed.status);
    EXPECT_EQ(layout.Listing(), listed.text);
  }
}
