// The compound-file engine through IStorage and IStream: what it writes reads
// back, in both versions, across the mini-stream cutoff and the DIFAT.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/storage.h"
#include "tests/support/com_ref.h"
#include "tests/support/compound_file_builder.h"
#include "tests/support/cpu_time.h"
#include "tests/support/storage_tree.h"

using vnf_test::ComRef;
using vnf_test::CompoundFileBuilder;
using vnf_test::ReadStorageTree;
using vnf_test::StorageTree;

namespace {

constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;  // 0x1012
constexpr DWORD kReadWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;            // 0x12
constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;                      // 0x10

// Deterministic filler: each byte is taken from bits 23 to 30 of a linear congruential state
// seeded from seed. The same size and seed always give the same bytes, so a test can rebuild what
// it wrote instead of storing it.
std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 23);
  }
  return bytes;
}

// An in-memory ILockBytes that starts empty, backing each file the tests build.
ComRef<ILockBytes> NewMemory() {
  ComRef<ILockBytes> bytes;
  EXPECT_EQ(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Out()));
  return bytes;
}

// Copies data into fresh memory from offset 0, so that a file from the builder, or a snapshot of
// another file, can be opened on its own.
ComRef<ILockBytes> MemoryWith(const std::vector<uint8_t>& data) {
  ComRef<ILockBytes> bytes = NewMemory();
  ULONG put = 0;
  ULARGE_INTEGER zero{};
  EXPECT_EQ(S_OK, bytes->WriteAt(zero, data.data(), ULONG(data.size()), &put));
  return bytes;
}

// Returns the whole file: the size comes from Stat, and the vector is cut to the count ReadAt
// reports in case fewer bytes arrive.
std::vector<uint8_t> Contents(ILockBytes* bytes) {
  STATSTG st{};
  EXPECT_EQ(S_OK, bytes->Stat(&st, STATFLAG_NONAME));
  std::vector<uint8_t> data(size_t(st.cbSize.QuadPart));
  ULONG got = 0;
  ULARGE_INTEGER zero{};
  EXPECT_EQ(S_OK, bytes->ReadAt(zero, data.data(), ULONG(data.size()), &got));
  data.resize(got);
  return data;
}

ComRef<IStorage> Create(ILockBytes* bytes, int version) {
  ComRef<IStorage> root;
  // Version 4 files use 4096-byte sectors and version 3 files 512-byte ones; the leading 1 and 0
  // fill the options' version and reserved fields.
  STGOPTIONS options = {1, 0, ULONG(version == 4 ? 4096 : 512), nullptr};
  EXPECT_EQ(S_OK, StgCreateDocfileOnILockBytesEx(bytes, kCreate, &options, root.Out()));
  return root;
}

// Read-only by default; callers that change the file pass kReadWrite.
ComRef<IStorage> Open(ILockBytes* bytes, DWORD mode = kRead) {
  ComRef<IStorage> root;
  EXPECT_EQ(S_OK, StgOpenStorageOnILockBytes(bytes, nullptr, mode, nullptr, 0, root.Out()));
  return root;
}

// Creates the named stream, or replaces it through STGM_CREATE, and writes all of bytes in one
// call, failing the test on a short write.
void PutStream(IStorage* storage, const char16_t* name, const std::string& bytes) {
  ComRef<IStream> stream;
  ASSERT_EQ(S_OK, storage->CreateStream(name, kCreate, 0, 0, stream.Out()));
  ULONG put = 0;
  ASSERT_EQ(S_OK, stream->Write(bytes.data(), ULONG(bytes.size()), &put));
  ASSERT_EQ(bytes.size(), put);
}

ComRef<IStorage> AddStorage(IStorage* parent, const char16_t* name) {
  ComRef<IStorage> storage;
  EXPECT_EQ(S_OK, parent->CreateStorage(name, kCreate, 0, 0, storage.Out()));
  return storage;
}

std::string ReadAll(IStream* stream) {
  std::string out;
  // Reads from the current position in chunks until a read fails or delivers nothing, so a read
  // failure just ends the text early.
  char buffer[10000];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof(buffer), &got)) && got != 0) out.append(buffer, got);
  return out;
}

// An empty string comes back both for an empty stream and, after the failed expectation, for one
// that could not be opened.
std::string StreamBytes(IStorage* storage, const char16_t* name) {
  ComRef<IStream> stream;
  EXPECT_EQ(S_OK, storage->OpenStream(name, nullptr, kRead, 0, stream.Out()));
  return stream ? ReadAll(stream.Get()) : std::string();
}

// Sizes around the 64-byte mini sector and the 4096-byte cutoff below which streams live in the
// mini stream, plus empty, 100000-byte and 1 MiB streams that span many regular sectors.
const size_t kSizes[] = {0, 1, 63, 64, 65, 4095, 4096, 4097, 100000, size_t(1) << 20};

}  // namespace

TEST(CompoundFile, StreamsOfEverySizeReadBackInBothVersions) {
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    ComRef<ILockBytes> bytes = NewMemory();
    {
      ComRef<IStorage> root = Create(bytes.Get(), version);
      ComRef<IStorage> a = AddStorage(root.Get(), u"A");
      ComRef<IStorage> b = AddStorage(a.Get(), u"B");
      for (size_t size : kSizes) {
        std::u16string name = u"s" + vnf_test::Utf16(std::to_string(size));
        // Odd sizes go into A and even ones into A/B, so streams on both levels are checked.
        PutStream(size % 2 ? a.Get() : b.Get(), name.c_str(), Pattern(size, unsigned(size)));
      }
    }
    std::vector<uint8_t> file = Contents(bytes.Get());
    ASSERT_GE(file.size(), 512u);
    // Byte 26 is the low byte of the header's major version, and the file must be a whole number
    // of sectors long.
    EXPECT_EQ(version, file[26]);
    EXPECT_EQ(0u, file.size() % (version == 4 ? 4096 : 512));
    ComRef<IStorage> root = Open(bytes.Get());
    StorageTree tree = ReadStorageTree(root.Get());
    EXPECT_EQ(S_OK, tree.result);
    // The two storages plus one stream per size: 2 + 10 = 12 items.
    EXPECT_EQ(2 + sizeof(kSizes) / sizeof(kSizes[0]), tree.items.size());
    for (size_t size : kSizes) {
      std::string path = std::string(size % 2 ? "A/" : "A/B/") + "s" + std::to_string(size);
      ASSERT_EQ(1u, tree.items.count(path)) << path;
      EXPECT_EQ(size, tree.items[path].statedSize) << path;
      EXPECT_TRUE(tree.items[path].bytes == Pattern(size, unsigned(size))) << path;
    }
  }
}

TEST(CompoundFile, ReadsFilesOfAnIndependentWriter) {
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    // The builder is a writer separate from the engine, so this checks the reading of files the
    // engine did not lay out itself.
    CompoundFileBuilder builder(version);
    builder.Storage("Empty");
    for (size_t size : kSizes) builder.Stream("Data/x" + std::to_string(size), Pattern(size, 7));
    ComRef<ILockBytes> bytes = MemoryWith(builder.Build());
    ComRef<IStorage> root = Open(bytes.Get());
    StorageTree tree = ReadStorageTree(root.Get());
    EXPECT_EQ(S_OK, tree.result);
    EXPECT_TRUE(tree.items["Empty"].storage);
    for (size_t size : kSizes) EXPECT_TRUE(tree.items["Data/x" + std::to_string(size)].bytes == Pattern(size, 7));
  }
}

TEST(CompoundFile, FileNeedingDifatSectorsRoundTrips) {
  // 109 FAT sectors of 128 entries cover about 7 MB of 512-byte sectors.
  const std::string big = Pattern(9u << 20, 3);
  ComRef<ILockBytes> bytes = NewMemory();
  {
    ComRef<IStorage> root = Create(bytes.Get(), 3);
    PutStream(root.Get(), u"Big", big);
    PutStream(root.Get(), u"Small", "tail");
  }
  std::vector<uint8_t> file = Contents(bytes.Get());
  // Bytes 72 and 73 are the low half of the header's little-endian count of DIFAT sectors. The 9
  // MiB stream, 9437184 bytes, passes the 109 × 128 × 512 = 7143424 bytes that the header's own
  // FAT list can reach.
  uint32_t difatSectors = file[72] | (file[73] << 8);
  EXPECT_GE(difatSectors, 1u);
  ComRef<IStorage> root = Open(bytes.Get());
  EXPECT_TRUE(StreamBytes(root.Get(), u"Big") == big);
  EXPECT_EQ("tail", StreamBytes(root.Get(), u"Small"));

  // The same large stream written by the builder must read back too, so the engine's DIFAT reading
  // is checked against both writers.
  ComRef<ILockBytes> fromBuilder = MemoryWith(CompoundFileBuilder().Stream("Big", big).Build());
  ComRef<IStorage> other = Open(fromBuilder.Get());
  EXPECT_TRUE(StreamBytes(other.Get(), u"Big") == big);
}

TEST(CompoundFile, ResizingMovesStreamsAcrossTheCutoffAndKeepsTheirStart) {
  ComRef<ILockBytes> bytes = NewMemory();
  const std::string data = Pattern(5000, 1);
  {
    ComRef<IStorage> root = Create(bytes.Get(), 3);
    ComRef<IStream> s;
    ASSERT_EQ(S_OK, root->CreateStream(u"S", kCreate, 0, 0, s.Out()));
    ULONG put = 0;
    // The first write of 3000 bytes stays below the 4096-byte cutoff; the second takes the stream
    // to 5000.
    ASSERT_EQ(S_OK, s->Write(data.data(), 3000, &put));
    ASSERT_EQ(S_OK, s->Write(data.data() + 3000, 2000, &put));  // crosses the cutoff while writing
    ULARGE_INTEGER size;
    size.QuadPart = 100;
    ASSERT_EQ(S_OK, s->SetSize(size));  // back into the mini stream
    size.QuadPart = 6000;
    ASSERT_EQ(S_OK, s->SetSize(size));  // and out again, zero-filled
    LARGE_INTEGER at;
    at.QuadPart = 7000;
    ASSERT_EQ(S_OK, s->Seek(at, STREAM_SEEK_SET, nullptr));
    ASSERT_EQ(S_OK, s->Write("z", 1, &put));  // a write past the end leaves zeros before it
  }
  ComRef<IStorage> root = Open(bytes.Get());
  std::string read = StreamBytes(root.Get(), u"S");
  // The stream ends after the byte at 7000, so it is 7001 long. The first 100 bytes survive the
  // shrink, and bytes 100 to 5999 from the regrowth and 6000 to 6999 from the write past the end
  // are all zero.
  ASSERT_EQ(7001u, read.size());
  EXPECT_EQ(data.substr(0, 100), read.substr(0, 100));
  EXPECT_EQ(std::string(6900, '\0'), read.substr(100, 6900));
  EXPECT_EQ('z', read[7000]);
}

TEST(CompoundFile, StreamReadSeekStatAndClone) {
  ComRef<ILockBytes> bytes = NewMemory();
  ComRef<IStorage> root = Create(bytes.Get(), 3);
  PutStream(root.Get(), u"S", "0123456789");
  ComRef<IStream> s;
  ASSERT_EQ(S_OK, root->OpenStream(u"S", nullptr, kReadWrite, 0, s.Out()));
  char buffer[16] = {};
  ULONG got = 0;
  EXPECT_EQ(S_OK, s->Read(buffer, 4, &got));
  EXPECT_EQ(4u, got);
  ComRef<IStream> clone;
  // The clone starts at the original's position, 4, and then moves on its own, which is why it
  // still reads "45" after the original has reached the end.
  ASSERT_EQ(S_OK, s->Clone(clone.Out()));
  // A short read at the end still succeeds, with the count delivered.
  EXPECT_EQ(S_OK, s->Read(buffer, 16, &got));
  EXPECT_EQ(6u, got);
  EXPECT_EQ("456789", std::string(buffer, got));
  EXPECT_EQ(S_OK, s->Read(buffer, 16, &got));
  EXPECT_EQ(0u, got);
  EXPECT_EQ(S_OK, clone->Read(buffer, 2, &got));
  EXPECT_EQ("45", std::string(buffer, got));

  LARGE_INTEGER move;
  ULARGE_INTEGER at;
  move.QuadPart = -3;
  // From the end, 10 - 3 = 7. A further move of -8 from 7 would land at -1, so it is refused, and
  // 7 is not a seek origin at all.
  EXPECT_EQ(S_OK, s->Seek(move, STREAM_SEEK_END, &at));
  EXPECT_EQ(7u, at.QuadPart);
  move.QuadPart = -8;
  EXPECT_EQ(STG_E_INVALIDFUNCTION, s->Seek(move, STREAM_SEEK_CUR, &at));
  EXPECT_EQ(STG_E_INVALIDFUNCTION, s->Seek(move, 7, &at));

  STATSTG st{};
  ASSERT_EQ(S_OK, s->Stat(&st, STATFLAG_DEFAULT));
  EXPECT_EQ(DWORD(STGTY_STREAM), st.type);
  EXPECT_EQ(10u, st.cbSize.QuadPart);
  EXPECT_EQ(std::u16string(u"S"), std::u16string(st.pwcsName));
  // With STATFLAG_DEFAULT the name is allocated for the caller, who frees it with CoTaskMemFree.
  CoTaskMemFree(st.pwcsName);
  ASSERT_EQ(S_OK, s->Stat(&st, STATFLAG_NONAME));
  EXPECT_EQ(nullptr, st.pwcsName);
  // Region locking is not offered on these streams.
  EXPECT_EQ(STG_E_INVALIDFUNCTION, s->LockRegion(at, at, LOCK_WRITE));
}

TEST(CompoundFile, CommitLeavesACompleteFileWhileStillOpen) {
  ComRef<ILockBytes> bytes = NewMemory();
  ComRef<IStorage> root = Create(bytes.Get(), 3);
  ComRef<IStorage> cache = AddStorage(root.Get(), u"Cache1");
  PutStream(cache.Get(), u"Info", Pattern(300, 2));
  PutStream(cache.Get(), u"L0-T1", Pattern(70000, 3));
  // Commit runs with the root still open. Reading a copy of the bytes shows that the committed
  // file is complete by itself, both for the stream below the cutoff and for the one above it.
  ASSERT_EQ(S_OK, root->Commit(STGC_OVERWRITE));
  ComRef<ILockBytes> copy = MemoryWith(Contents(bytes.Get()));
  ComRef<IStorage> reopened = Open(copy.Get());
  StorageTree tree = ReadStorageTree(reopened.Get());
  EXPECT_EQ(S_OK, tree.result);
  EXPECT_TRUE(tree.items["Cache1/Info"].bytes == Pattern(300, 2));
  EXPECT_TRUE(tree.items["Cache1/L0-T1"].bytes == Pattern(70000, 3));
}

TEST(CompoundFile, ReopenedReadWriteFileTakesFurtherChanges) {
  ComRef<ILockBytes> bytes = NewMemory();
  {
    ComRef<IStorage> root = Create(bytes.Get(), 3);
    PutStream(root.Get(), u"Keep", Pattern(5000, 1));
    PutStream(root.Get(), u"Drop", Pattern(9000, 2));
    PutStream(root.Get(), u"Small", "abc");
  }
  {
    ComRef<IStorage> root = Open(bytes.Get(), kReadWrite);
    EXPECT_EQ(S_OK, root->DestroyElement(u"Drop"));
    // Destroying the same element again finds nothing, and renaming onto KEEP collides with Keep
    // because names match without regard to case.
    EXPECT_EQ(STG_E_FILENOTFOUND, root->DestroyElement(u"Drop"));
    EXPECT_EQ(S_OK, root->RenameElement(u"Small", u"Tiny"));
    EXPECT_EQ(STG_E_FILEALREADYEXISTS, root->RenameElement(u"Tiny", u"KEEP"));
    PutStream(root.Get(), u"New", Pattern(20000, 4));
    ComRef<IStorage> sub = AddStorage(root.Get(), u"Sub");
    PutStream(sub.Get(), u"Inner", "x");
  }
  ComRef<IStorage> root = Open(bytes.Get());
  StorageTree tree = ReadStorageTree(root.Get());
  EXPECT_EQ(S_OK, tree.result);
  // Drop is gone, Small now answers as Tiny, and the streams and storage added on reopening are
  // kept with their sizes.
  EXPECT_EQ("f Keep 5000\nf New 20000\nd Sub\nf Sub/Inner 1\nf Tiny 3\n", vnf_test::ListStorageTree(tree));
  EXPECT_TRUE(tree.items["Keep"].bytes == Pattern(5000, 1));
  EXPECT_TRUE(tree.items["New"].bytes == Pattern(20000, 4));
}

TEST(CompoundFile, CreatingAnExistingElement) {
  ComRef<ILockBytes> bytes = NewMemory();
  ComRef<IStorage> root = Create(bytes.Get(), 3);
  PutStream(root.Get(), u"S", "old contents");
  ComRef<IStream> s;
  // Without STGM_CREATE an existing name is refused whatever its letter case or kind of element.
  // With STGM_CREATE, the stream S is replaced by a storage and then by a new, empty stream.
  EXPECT_EQ(STG_E_FILEALREADYEXISTS, root->CreateStream(u"s", kReadWrite, 0, 0, s.Out()));
  ComRef<IStorage> replaced;
  EXPECT_EQ(STG_E_FILEALREADYEXISTS, root->CreateStorage(u"S", kReadWrite, 0, 0, replaced.Out()));
  EXPECT_EQ(S_OK, root->CreateStorage(u"S", kCreate, 0, 0, replaced.Out()));
  // The storage is released before its name is taken for a stream again.
  replaced.Reset();
  ASSERT_EQ(S_OK, root->CreateStream(u"S", kCreate, 0, 0, s.Out()));
  STATSTG st{};
  ASSERT_EQ(S_OK, s->Stat(&st, STATFLAG_NONAME));
  EXPECT_EQ(0u, st.cbSize.QuadPart);
}

TEST(CompoundFile, NamesAreCheckedAndMatchedWithoutRegardToCase) {
  ComRef<ILockBytes> bytes = NewMemory();
  ComRef<IStorage> root = Create(bytes.Get(), 3);
  PutStream(root.Get(), u"Caf\u00e9", "latin");
  ComRef<IStream> s;
  // U+00E9 and U+00C9 are one letter in lower and upper case, so the upper-case name opens the
  // stream created with the lower-case one.
  EXPECT_EQ(S_OK, root->OpenStream(u"CAF\u00c9", nullptr, kRead, 0, s.Out()));
  s.Reset();
  // 31 units is the longest name allowed, since the directory entry's 32-unit name field also
  // holds the terminator.
  const char16_t* kLongest = u"0123456789012345678901234567890";  // 31 units
  EXPECT_EQ(S_OK, root->CreateStream(kLongest, kCreate, 0, 0, s.Out()));
  s.Reset();
  struct Case {
    const char16_t* name;
    HRESULT create;
  } cases[] = {
      {u"01234567890123456789012345678901", STG_E_INVALIDNAME},  // 32 units
      {u"", STG_E_INVALIDNAME},
      {u"a/b", STG_E_INVALIDNAME},
      {u"a\\b", STG_E_INVALIDNAME},
      {u"a:b", STG_E_INVALIDNAME},
      {u"a!b", STG_E_INVALIDNAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(vnf_test::Utf8(c.name));
    EXPECT_EQ(c.create, root->CreateStream(c.name, kCreate, 0, 0, s.Out()));
  }
  // Opening checks length and null like creation does, but a name with a slash is simply not found
  // rather than refused.
  EXPECT_EQ(STG_E_INVALIDNAME, root->OpenStream(cases[0].name, nullptr, kRead, 0, s.Out()));
  EXPECT_EQ(STG_E_INVALIDNAME, root->OpenStream(nullptr, nullptr, kRead, 0, s.Out()));
  EXPECT_EQ(STG_E_FILENOTFOUND, root->OpenStream(u"a/b", nullptr, kRead, 0, s.Out()));
}

// Names in every script of the Basic Multilingual Plane match without regard
// to case, as files written elsewhere expect; the upper-case forms are those
// of Windows' mapping.
TEST(CompoundFile, NamesInOtherScriptsMatchTheirUpperCase) {
  struct Case {
    const char16_t* lower;
    const char16_t* upper;
  } cases[] = {
      {u"a\u00e4\u0436\u03c9", u"A\u00c4\u0416\u03a9"},                // Latin, Latin-1, Cyrillic, Greek
      {u"\u0561\u0562\u0563", u"\u0531\u0532\u0533"},                // Armenian
      {u"\u03b1\u03c3\u03ce\u1f00\u1f80", u"\u0391\u03a3\u038f\u1f08\u1f88"},  // Greek
      {u"\u0430\u0451\u0463\u04cf", u"\u0410\u0401\u0462\u04c0"},  // Cyrillic
      {u"\u2c30\u2c81\u01c6\u0180", u"\u2c00\u2c80\u01c4\u0243"},  // Glagolitic, Coptic, Latin Extended-B
      {u"\u1e01\u0101\uff41", u"\u1e00\u0100\uff21"},                // Latin Extended Additional, fullwidth
  };
  ComRef<ILockBytes> bytes = NewMemory();
  {
    ComRef<IStorage> root = Create(bytes.Get(), 3);
    for (const Case& c : cases) PutStream(root.Get(), c.lower, vnf_test::Utf8(c.lower));
    for (const Case& c : cases) {
      ComRef<IStream> s;
      // Without STGM_CREATE each upper-case name must collide with its lower-case stream.
      EXPECT_EQ(STG_E_FILEALREADYEXISTS, root->CreateStream(c.upper, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                                            s.Out()))
          << vnf_test::Utf8(c.upper);
    }
    // Units without a one-unit upper case stay themselves: "\u00df" is not "S".
    PutStream(root.Get(), u"\u00df", "sharp s");
    // The stream S is later found as s, while the sharp s keeps its own contents.
    PutStream(root.Get(), u"S", "capital s");
    EXPECT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  }
  ComRef<IStorage> root = Open(bytes.Get());
  for (const Case& c : cases) {
    SCOPED_TRACE(vnf_test::Utf8(c.upper));
    // Each stream is found by both forms after reopening, so the folding also holds for names read
    // back from the file.
    EXPECT_EQ(vnf_test::Utf8(c.lower), StreamBytes(root.Get(), c.upper));
    EXPECT_EQ(vnf_test::Utf8(c.lower), StreamBytes(root.Get(), c.lower));
  }
  EXPECT_EQ("sharp s", StreamBytes(root.Get(), u"\u00df"));
  EXPECT_EQ("capital s", StreamBytes(root.Get(), u"s"));
}

// The units that have an upper case in the Unicode data but that Windows
// does not upper-case stay themselves, so that a name holding them sorts
// where readers there search for it: those whose upper case lowers to
// another unit (dotless i, long s, final sigma, ...), Georgian Mkhedruli
// and the small Cherokee letters. Each is a name of its own, apart from its
// upper case in the Unicode data.
TEST(CompoundFile, UnitsWindowsLeavesAsTheyAreAreNamesOfTheirOwn) {
  // Single units paired with the upper case the Unicode data gives them.
  std::vector<std::pair<char16_t, char16_t>> pairs = {
      {0x00B5, 0x039C}, {0x0131, 0x0049}, {0x017F, 0x0053}, {0x01C5, 0x01C4}, {0x01C8, 0x01C7}, {0x01CB, 0x01CA},
      {0x01F2, 0x01F1}, {0x0345, 0x0399}, {0x03C2, 0x03A3}, {0x03D0, 0x0392}, {0x03D1, 0x0398}, {0x03D5, 0x03A6},
      {0x03D6, 0x03A0}, {0x03F0, 0x039A}, {0x03F1, 0x03A1}, {0x03F5, 0x0395}, {0x1C80, 0x0412}, {0x1C81, 0x0414},
      {0x1C82, 0x041E}, {0x1C83, 0x0421}, {0x1C84, 0x0422}, {0x1C85, 0x0422}, {0x1C86, 0x042A}, {0x1C87, 0x0462},
      {0x1C88, 0xA64A}, {0x1E9B, 0x1E60}, {0x1FBE, 0x0399}, {0xAB53, 0xA7B3},
  };
  // Georgian Mkhedruli and Mtavruli; the small Cherokee letters and the capitals.
  for (char16_t u = 0x10D0; u <= 0x10FF; ++u)
    if (u != 0x10FB && u != 0x10FC) pairs.push_back({u, char16_t(u + 0x0BC0)});
  // The small letters 0x13F8 to 0x13FD pair with the capitals 8 below, 0x13F0 to 0x13F5; the
  // Georgian loop above pairs 0x10D0 with 0x10D0 + 0x0BC0 = 0x1C90.
  for (char16_t u = 0x13F8; u <= 0x13FD; ++u) pairs.push_back({u, char16_t(u - 8)});
  // The small letters 0xAB70 to 0xABBF pair with 0x13A0 to 0x13EF.
  for (char16_t u = 0xAB70; u <= 0xABBF; ++u) pairs.push_back({u, char16_t(u - 0x97D0)});
  // 28 listed units, 46 Georgian ones (the 48 from 0x10D0 to 0x10FF less the two skipped), 6 and
  // 80 Cherokee ones: 160 pairs in all.
  ASSERT_EQ(27u + 1 + 46 + 6 + 80, pairs.size());
  ComRef<ILockBytes> bytes = NewMemory();
  {
    ComRef<IStorage> root = Create(bytes.Get(), 3);
    for (const auto& pair : pairs) {
      // A one-unit name with its terminator; each stream holds its own name as UTF-8, so a read
      // that reached another stream would show.
      const char16_t name[] = {pair.first, 0};
      PutStream(root.Get(), name, vnf_test::Utf8(name));
    }
  }
  ComRef<IStorage> root = Open(bytes.Get());
  for (const auto& pair : pairs) {
    const char16_t name[] = {pair.first, 0}, upper[] = {pair.second, 0};
    SCOPED_TRACE(testing::Message() << std::hex << unsigned(pair.first));
    EXPECT_EQ(vnf_test::Utf8(name), StreamBytes(root.Get(), name));
    ComRef<IStream> s;
    // The Unicode upper case must not reach the stream, since these units are not folded.
    EXPECT_EQ(STG_E_FILENOTFOUND, root->OpenStream(upper, nullptr, kRead, 0, s.Out()));
  }
}

// In ASCII only a to z have an upper case: each name "n" plus one printable
// unit is its own stream, found by its upper case and by its lower case, and
// the units beside the letters ('@', '[', '`', '{') fold into nothing.
// Enumeration gives them in the format's order.
TEST(CompoundFile, AsciiNamesFoldOnlyTheLetters) {
  // ASCII-only folding, the rule the test expects the engine to apply to these names.
  auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  std::vector<std::u16string> names;
  // The 96 units from 0x20 to 0x7F, less the four refused and the 26 capitals, leave 66 names.
  for (char16_t c = 0x20; c < 0x80; ++c) {
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!') continue;
    if (c >= u'A' && c <= u'Z') continue;  // the same streams as a to z
    names.push_back(std::u16string(u"n") + c);
  }
  ComRef<ILockBytes> bytes = NewMemory();
  {
    ComRef<IStorage> root = Create(bytes.Get(), 3);
    for (const std::u16string& name : names) PutStream(root.Get(), name.c_str(), vnf_test::Utf8(name.c_str()));
  }
  ComRef<IStorage> root = Open(bytes.Get());
  for (const std::u16string& name : names) {
    SCOPED_TRACE(vnf_test::Utf8(name.c_str()));
    // For example, "n@" is looked up as "N@" and "n@", and "na" as "Na" and "na".
    const std::u16string up = {u'N', upper(name[1])}, down = {u'n', lower(name[1])};
    EXPECT_EQ(vnf_test::Utf8(name.c_str()), StreamBytes(root.Get(), up.c_str()));
    EXPECT_EQ(vnf_test::Utf8(name.c_str()), StreamBytes(root.Get(), down.c_str()));
  }
  std::vector<std::u16string> order = names;
  // All names are two units long and share the leading n, so only the second unit's upper case
  // orders them. For example, "na" sorts as A (0x41), after "n@" at 0x40 and before "n[" at 0x5B.
  std::sort(order.begin(), order.end(), [&](const std::u16string& a, const std::u16string& b) {
    return upper(a[1]) < upper(b[1]);
  });
  std::vector<std::string> expected;
  for (const std::u16string& name : order) expected.push_back(vnf_test::Utf8(name.c_str()));
  EXPECT_EQ(expected, ReadStorageTree(root.Get()).order);
}

TEST(CompoundFile, ClassStateBitsAndTimesAreKept) {
  const CLSID kClass = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
  ComRef<ILockBytes> bytes = NewMemory();
  {
    ComRef<IStorage> root = Create(bytes.Get(), 3);
    ComRef<IStorage> sub = AddStorage(root.Get(), u"Sub");
    EXPECT_EQ(S_OK, sub->SetClass(kClass));
    // With mask 0x30, only those bits of 0xF0 are stored, giving 0x30.
    EXPECT_EQ(S_OK, sub->SetStateBits(0xF0, 0x30));
    FILETIME when = {0x11111111, 0x01D00000};
    // The creation and modification times are set and the access time left out; only the low word
    // of the modification time is checked below.
    EXPECT_EQ(S_OK, root->SetElementTimes(u"Sub", &when, nullptr, &when));
  }
  ComRef<IStorage> root = Open(bytes.Get());
  ComRef<IStorage> sub;
  ASSERT_EQ(S_OK, root->OpenStorage(u"Sub", nullptr, kRead, nullptr, 0, sub.Out()));
  STATSTG st{};
  ASSERT_EQ(S_OK, sub->Stat(&st, STATFLAG_NONAME));
  EXPECT_EQ(DWORD(STGTY_STORAGE), st.type);
  EXPECT_TRUE(IsEqualCLSID(kClass, st.clsid));
  EXPECT_EQ(0x30u, st.grfStateBits);
  EXPECT_EQ(0x11111111u, st.mtime.dwLowDateTime);
  // The mode reported is the one the storage was opened with, and that read-only mode makes
  // SetClass fail.
  EXPECT_EQ(DWORD(kRead), st.grfMode);
  EXPECT_EQ(STG_E_ACCESSDENIED, sub->SetClass(kClass));
}

TEST(CompoundFile, CopyToAndMoveElementTo) {
  ComRef<ILockBytes> source = NewMemory();
  ComRef<IStorage> from = Create(source.Get(), 3);
  {
    ComRef<IStorage> a = AddStorage(from.Get(), u"A");
    ComRef<IStorage> b = AddStorage(a.Get(), u"B");
    PutStream(b.Get(), u"deep", Pattern(5000, 9));
    PutStream(from.Get(), u"top", "t");
  }
  ComRef<ILockBytes> target = NewMemory();
  // The copy goes into a version 4 file, so the tree must survive a change of sector size.
  ComRef<IStorage> to = Create(target.Get(), 4);
  ASSERT_EQ(S_OK, from->CopyTo(0, nullptr, nullptr, to.Get()));
  EXPECT_EQ(vnf_test::ListStorageTree(ReadStorageTree(from.Get())), vnf_test::ListStorageTree(ReadStorageTree(to.Get())));
  EXPECT_TRUE(ReadStorageTree(to.Get()).items["A/B/deep"].bytes == Pattern(5000, 9));

  // Moving A removes it from the source, while copying top within the same storage keeps both
  // names, which is why only top and top2 remain there.
  ASSERT_EQ(S_OK, from->MoveElementTo(u"A", to.Get(), u"Moved", STGMOVE_MOVE));
  ASSERT_EQ(S_OK, from->MoveElementTo(u"top", from.Get(), u"top2", STGMOVE_COPY));
  EXPECT_EQ("f top 1\nf top2 1\n", vnf_test::ListStorageTree(ReadStorageTree(from.Get())));
  EXPECT_TRUE(ReadStorageTree(to.Get()).items["Moved/B/deep"].bytes == Pattern(5000, 9));
}

TEST(CompoundFile, ReadOnlyOpenRefusesChanges) {
  ComRef<ILockBytes> bytes = NewMemory();
  {
    ComRef<IStorage> root = Create(bytes.Get(), 3);
    PutStream(root.Get(), u"S", "data");
  }
  ComRef<IStorage> root = Open(bytes.Get());
  ComRef<IStream> s;
  EXPECT_EQ(STG_E_ACCESSDENIED, root->CreateStream(u"T", kCreate, 0, 0, s.Out()));
  EXPECT_EQ(STG_E_ACCESSDENIED, root->OpenStream(u"S", nullptr, kReadWrite, 0, s.Out()));
  EXPECT_EQ(STG_E_ACCESSDENIED, root->DestroyElement(u"S"));
  ASSERT_EQ(S_OK, root->OpenStream(u"S", nullptr, kRead, 0, s.Out()));
  ULONG put = 0;
  EXPECT_EQ(STG_E_ACCESSDENIED, s->Write("x", 1, &put));
  // Commit still succeeds on a read-only root.
  EXPECT_EQ(S_OK, root->Commit(STGC_DEFAULT));
}

TEST(CompoundFile, ThousandsOfStreamsInOneStorage) {
  ComRef<ILockBytes> bytes = NewMemory();
  const int kCount = 3000;
  {
    ComRef<IStorage> root = Create(bytes.Get(), 3);
    ComRef<IStorage> store = AddStorage(root.Get(), u"BODYSTORE");
    for (int i = 0; i < kCount; ++i) {
      // Names run from Body0p_b to Body2999p_b, and each stream holds its own number.
      std::u16string name = vnf_test::Utf16("Body" + std::to_string(i) + "p_b");
      PutStream(store.Get(), name.c_str(), std::to_string(i));
    }
  }
  ComRef<IStorage> root = Open(bytes.Get());
  StorageTree tree = ReadStorageTree(root.Get());
  // The storage plus its 3000 streams.
  EXPECT_EQ(size_t(kCount + 1), tree.items.size());
  EXPECT_EQ("2999", tree.items["BODYSTORE/Body2999p_b"].bytes);
  ComRef<IStorage> store;
  // Both the storage and the stream are found under names in other letter cases.
  ASSERT_EQ(S_OK, root->OpenStorage(u"bodystore", nullptr, kRead, nullptr, 0, store.Out()));
  EXPECT_EQ("1234", StreamBytes(store.Get(), u"BODY1234P_B"));
}

namespace {

// The CPU seconds it takes to open, by name, every stream of a storage of
// count siblings linked as shape says, in an order unrelated to the names.
double SecondsToOpenEverySibling(int count, CompoundFileBuilder::Siblings shape) {
  CompoundFileBuilder builder;
  builder.Shape(shape);
  std::vector<std::string> names;
  // For 20000 names, 7919 shares no factor with 20000 = 2^5 × 5^4, so each number from 0 to 19999
  // appears once, in a scrambled order: i = 3 gives 23757 % 20000 = 3757.
  for (int i = 0; i < count; ++i) names.push_back("S" + std::to_string((i * 7919) % count));
  // The streams are empty, since only the directory's shape matters here.
  for (const std::string& name : names) builder.Stream(name, "");
  ComRef<ILockBytes> bytes = MemoryWith(builder.Build());
  ComRef<IStorage> root;
  EXPECT_EQ(S_OK, StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kRead, nullptr, 0, root.Out()));
  // The failed open is already recorded; returning 0 just ends this measurement.
  if (root.Get() == nullptr) return 0;
  return vnf_test::CpuSecondsOf([&] {
    // Lookups run in the reverse of the order in which the names were added.
    for (int i = count; i-- > 0;) {
      const std::string& name = names[size_t(i)];
      ComRef<IStream> stream;
      EXPECT_EQ(S_OK, root->OpenStream(std::u16string(name.begin(), name.end()).c_str(), nullptr, kRead, 0,
                                       stream.Out()))
          << name;
    }
  });
}

// Documents written elsewhere need not keep siblings in name order; opening
// each of them by name must not cost a scan of all the others.
TEST(CompoundFile, OpeningEveryOneOfManyUnsortedSiblingsIsNotQuadratic) {
  const int kSiblings = 20000;
  const double sorted = SecondsToOpenEverySibling(kSiblings, CompoundFileBuilder::Siblings::kBalanced);
  const double unsorted = SecondsToOpenEverySibling(kSiblings, CompoundFileBuilder::Siblings::kAsAdded);
  // Both cases hold the same entries, so what a busy machine adds to their
  // CPU time it adds to both. A scan per lookup makes the unsorted case
  // about a hundred times slower; the tenth of a second keeps the few
  // milliseconds of the sorted case from making the bound noise.
  EXPECT_LT(unsorted, 10 * sorted + 0.1) << "sorted " << sorted << " s";
}

}  // namespace
