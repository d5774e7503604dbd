// Stream reads along fragmented chains: reads that start and end inside a
// sector, cross from one run of sectors to the next, and walk chains that two
// streams share sector by sector, in regular sectors and in the mini stream;
// damaged links in such chains end the stream where they always did.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/storage.h"
#include "tests/support/com_ref.h"
#include "tests/support/compound_file_builder.h"

using vnf_test::ComRef;
using vnf_test::CompoundFileBuilder;
using vnf_test::CompoundFileImage;

namespace {

constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kFar = 0x00FFFFFF;

// Bytes that differ from one sector to the next and within each, so that a
// read from the wrong sector or the wrong offset shows.
std::string Bytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char(i * 131 + seed + (i >> 6) * 7);
  return bytes;
}

// Where a stream's units (sectors, or mini sectors when mini) and their links
// lie in the image. The builder keeps the mini FAT and the mini stream in one
// run each, so mini sector m sits at a fixed offset from the first of them.
struct Units {
  const CompoundFileImage& f;
  bool mini;
  uint32_t Bytes() const { return mini ? 64 : f.SectorBytes(); }
  uint64_t Data(uint32_t unit) const {
    return mini ? f.SectorOffset(f.firstMiniStreamSector) + uint64_t(unit) * 64 : f.SectorOffset(unit);
  }
  uint64_t Link(uint32_t unit) const {
    return mini ? f.SectorOffset(f.firstMiniFatSector) + uint64_t(unit) * 4 : f.FatEntryOffset(unit);
  }
};

struct Chains {
  std::vector<uint32_t> a, b;  // the units of each stream, in chain order
};

// Streams a and b lie one after the other (a first) in the builder's layout.
// Their units are dealt out again over the same range: the k-th unit of the
// range goes to a where pattern[k % size] is 'a' and a has units left, to b
// otherwise; contents and links move along, so both streams still read as
// written.
Chains Interleave(CompoundFileImage& f, const std::string& a, const std::string& b, bool mini,
                  const std::string& pattern) {
  const Units u{f, mini};
  const uint32_t unit = u.Bytes();
  auto count = [&](const std::string& path) {
    uint64_t size = f.GetU32(f.EntryOffset(path) + CompoundFileImage::kSize);
    return uint32_t((size + unit - 1) / unit);
  };
  const uint32_t first = f.StartSector(a), na = count(a), nb = count(b);
  EXPECT_EQ(first + na, f.StartSector(b));
  std::vector<uint8_t> old(f.bytes.begin() + std::ptrdiff_t(u.Data(first)),
                           f.bytes.begin() + std::ptrdiff_t(u.Data(first) + uint64_t(na + nb) * unit));
  Chains chains;
  for (uint32_t k = 0; k < na + nb; ++k) {
    bool toA = chains.a.size() < na && (pattern[k % pattern.size()] == 'a' || chains.b.size() == nb);
    (toA ? chains.a : chains.b).push_back(first + k);
  }
  auto place = [&](const std::string& path, const std::vector<uint32_t>& units, uint32_t from) {
    for (size_t i = 0; i < units.size(); ++i) {
      std::copy_n(old.begin() + std::ptrdiff_t((from + i) * unit), unit,
                  f.bytes.begin() + std::ptrdiff_t(u.Data(units[i])));
      f.PutU32(u.Link(units[i]), i + 1 < units.size() ? units[i + 1] : kEndOfChain);
    }
    f.PutU32(f.EntryOffset(path) + CompoundFileImage::kStart, units[0]);
  };
  place(a, chains.a, 0);
  place(b, chains.b, na);
  return chains;
}

struct Read {
  std::string bytes;
  HRESULT result = S_OK;
};

// Reads from offset in Read calls of chunk bytes until count bytes, the end
// or a failure.
Read ReadRange(IStorage* root, const char16_t* name, uint64_t offset, size_t count, size_t chunk) {
  Read read;
  ComRef<IStream> stream;
  read.result = root->OpenStream(name, nullptr, kRead, 0, stream.Out());
  if (FAILED(read.result)) return read;
  LARGE_INTEGER at;
  at.QuadPart = int64_t(offset);
  read.result = stream->Seek(at, STREAM_SEEK_SET, nullptr);
  std::vector<char> buffer(chunk);
  while (SUCCEEDED(read.result) && read.bytes.size() < count) {
    ULONG got = 0;
    read.result = stream->Read(buffer.data(), ULONG(std::min(chunk, count - read.bytes.size())), &got);
    read.bytes.append(buffer.data(), got);
    if (got == 0) break;
  }
  return read;
}

ComRef<IStorage> OpenImage(const CompoundFileImage& f, ComRef<ILockBytes>* bytes) {
  EXPECT_EQ(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, bytes->Out()));
  ULONG put = 0;
  ULARGE_INTEGER zero{};
  EXPECT_EQ(S_OK, (*bytes)->WriteAt(zero, f.bytes.data(), ULONG(f.bytes.size()), &put));
  ComRef<IStorage> root;
  EXPECT_EQ(S_OK, StgOpenStorageOnILockBytes(bytes->Get(), nullptr, kRead, nullptr, 0, root.Out()));
  return root;
}

struct Layout {
  const char* name;
  int version;
  size_t sizeA, sizeB;  // under 4,096 bytes: mini streams
  const char* pattern;
};

const Layout kLayouts[] = {
    {"one run each", 3, 20000, 9000, "a"},
    {"alternating sectors", 3, 20000, 9000, "ab"},
    {"runs of different lengths", 3, 20000, 9000, "aaabaaaaabbaa"},
    {"version 4, alternating sectors", 4, 40000, 30000, "ab"},
    {"version 4, runs of two", 4, 40000, 30000, "aabb"},
    {"mini, one run each", 3, 1500, 1000, "a"},
    {"mini, alternating sectors", 3, 1500, 1000, "ab"},
    {"mini, runs of different lengths", 3, 1500, 1000, "aaabaabbbba"},
};

struct Range {
  uint64_t offset;
  size_t count;  // clipped to the stream's size
  size_t chunk;
};

const Range kRanges[] = {
    {0, 1u << 20, 1u << 20}, {0, 1u << 20, 1},    {0, 1u << 20, 63},  {0, 1u << 20, 64},   {0, 1u << 20, 65},
    {0, 1u << 20, 511},      {0, 1u << 20, 512},  {0, 1u << 20, 513}, {0, 1u << 20, 4095}, {0, 1u << 20, 4097},
    {700, 5000, 5000},       {1024, 2048, 2048},  {1023, 2, 2},       {4095, 4098, 8192},  {100, 10, 10},
    {130, 1u << 20, 1000},   {8191, 1u << 20, 3}, {1u << 30, 10, 10},
};

}  // namespace

TEST(SectorChainRead, ReadsAcrossRunsAndInsideSectorsDeliverTheWrittenBytes) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const std::string a = Bytes(layout.sizeA, 1), b = Bytes(layout.sizeB, 2);
    CompoundFileImage f = CompoundFileBuilder(layout.version).Stream("A", a).Stream("B", b).BuildImage();
    Interleave(f, "A", "B", layout.sizeA < 4096, layout.pattern);
    ComRef<ILockBytes> bytes;
    ComRef<IStorage> root = OpenImage(f, &bytes);
    ASSERT_TRUE(root);
    for (const Range& r : kRanges) {
      SCOPED_TRACE(testing::Message() << "offset " << r.offset << " count " << r.count << " chunk " << r.chunk);
      for (const auto& [name, expected] : {std::pair{u"A", &a}, std::pair{u"B", &b}}) {
        Read read = ReadRange(root.Get(), name, r.offset, r.count, r.chunk);
        EXPECT_EQ(S_OK, read.result);
        const std::string want = r.offset < expected->size() ? expected->substr(size_t(r.offset), r.count) : "";
        EXPECT_TRUE(read.bytes == want) << "got " << read.bytes.size() << " bytes, want " << want.size();
      }
    }
  }
}

TEST(SectorChainRead, MiniStreamOnAFragmentedContainerReadsWhole) {
  // The mini stream's own sectors interleave with those of a regular stream,
  // so runs of mini sectors cross from one container run to another.
  const std::string small = Bytes(3000, 3), other = Bytes(2000, 4), large = Bytes(9000, 5);
  for (const char* pattern : {"ab", "abbb", "aaab"}) {
    SCOPED_TRACE(pattern);
    CompoundFileImage f =
        CompoundFileBuilder().Stream("Small", small).Stream("Other", other).Stream("Large", large).BuildImage();
    Interleave(f, "", "Large", false, pattern);
    ComRef<ILockBytes> bytes;
    ComRef<IStorage> root = OpenImage(f, &bytes);
    ASSERT_TRUE(root);
    for (size_t chunk : {size_t(1) << 20, size_t(100), size_t(512), size_t(700)}) {
      for (const auto& [name, expected] : {std::pair{u"Small", &small}, std::pair{u"Other", &other},
                                           std::pair{u"Large", &large}}) {
        Read read = ReadRange(root.Get(), name, 0, 1u << 20, chunk);
        EXPECT_EQ(S_OK, read.result);
        EXPECT_TRUE(read.bytes == *expected) << "chunk " << chunk << ": " << read.bytes.size() << " bytes";
      }
    }
  }
}

namespace {

// A link of one stream's chain set to another unit: ('a' or 'b', chain index)
// of a stream, or ('r', raw id).
struct Edit {
  char stream;
  uint32_t index;
  char toStream;
  uint32_t to;
};

struct Damage {
  const char* name;
  bool mini;
  const char* pattern;
  std::vector<Edit> edits;
  size_t units;  // of A's chain that read before the failure; all of A's: none
};

const Damage kDamages[] = {
    {"back to the first sector", false, "ab", {{'a', 5, 'a', 0}}, 6},
    {"back into an earlier run", false, "aaab", {{'a', 9, 'a', 4}}, 10},
    {"back to its own sector", false, "aaab", {{'a', 7, 'a', 7}}, 8},
    {"back to the previous sector of its run", false, "aaab", {{'a', 2, 'a', 1}}, 3},
    // B's first sector lies just before A's first run: the run that starts
    // there grows into sectors walked already.
    {"a run that grows into an earlier run", false, "baaa", {{'a', 5, 'b', 0}, {'b', 0, 'a', 0}}, 7},
    {"a run that grows into the second of the earlier runs", false, "aaabaaab",
     {{'a', 8, 'b', 0}, {'b', 0, 'a', 3}}, 10},
    {"late in a chain of many runs, back to its first sector", false, "ab", {{'a', 30, 'a', 0}}, 31},
    {"late in a chain of many runs, back to a run just walked", false, "ab", {{'a', 30, 'a', 28}}, 31},
    {"late in a chain of many runs, a link out of the table", false, "ab", {{'a', 33, 'r', kFar}}, 34},
    {"a link out of the table", false, "ab", {{'a', 3, 'r', kFar}}, 4},
    {"a special id", false, "aaab", {{'a', 6, 'r', 0xFFFFFFFD}}, 7},
    {"a free sector", false, "aaab", {{'a', 6, 'r', kFreeSect}}, 7},
    {"over into the other stream's chain", false, "ab", {{'a', 10, 'b', 14}}, 15},
    {"a loop that starts past the stream's end", false, "aaab", {{'a', 39, 'a', 0}}, 40},
    {"mini: back to the first sector", true, "ab", {{'a', 5, 'a', 0}}, 6},
    {"mini: back into an earlier run", true, "aaab", {{'a', 9, 'a', 4}}, 10},
    {"mini: back to its own sector", true, "aaab", {{'a', 7, 'a', 7}}, 8},
    {"mini: a run that grows into an earlier run", true, "baaa", {{'a', 5, 'b', 0}, {'b', 0, 'a', 0}}, 7},
    {"mini: late in a chain of many runs, back to an early sector", true, "ab", {{'a', 20, 'a', 1}}, 21},
    {"mini: a link out of the table", true, "ab", {{'a', 3, 'r', kFar}}, 4},
    {"mini: over into the other stream's chain", true, "ab", {{'a', 4, 'b', 10}}, 11},
    // Runs of eight: where they end, the links after them are not compared.
    {"a run of eight that grows into an earlier run", false, "bbbbbbbbaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
     {{'a', 19, 'b', 0}, {'b', 7, 'a', 0}}, 28},
    {"mini: a run of eight that grows into an earlier run", true, "bbbbbbbbaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
     {{'a', 11, 'b', 0}, {'b', 7, 'a', 0}}, 20},
    {"mini: a loop that starts past the stream's end", true, "aaab", {{'a', 23, 'a', 0}}, 24},
};

}  // namespace

TEST(SectorChainRead, DamagedLinksInFragmentedChainsEndTheStreamThere) {
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    const std::string a = Bytes(d.mini ? 1500 : 20000, 1), b = Bytes(d.mini ? 1000 : 9000, 2);
    CompoundFileImage f = CompoundFileBuilder().Stream("A", a).Stream("B", b).BuildImage();
    Chains chains = Interleave(f, "A", "B", d.mini, d.pattern);
    const Units u{f, d.mini};
    auto unitOf = [&](char stream, uint32_t index) { return (stream == 'a' ? chains.a : chains.b).at(index); };
    for (const Edit& e : d.edits)
      f.PutU32(u.Link(unitOf(e.stream, e.index)), e.toStream == 'r' ? e.to : unitOf(e.toStream, e.to));
    // What A holds: its units as the damaged links give them, up to the
    // first unit met again, a link that names no unit, or A's size.
    std::string want;
    std::vector<uint32_t> seen;
    for (uint32_t at = chains.a[0]; want.size() < a.size();) {
      if (at >= 0x10000 || std::count(seen.begin(), seen.end(), at) != 0) break;
      seen.push_back(at);
      want.append(reinterpret_cast<const char*>(f.bytes.data() + u.Data(at)), u.Bytes());
      at = f.GetU32(u.Link(at));
    }
    EXPECT_EQ(d.units, seen.size());
    want.resize(std::min(want.size(), a.size()));
    ComRef<ILockBytes> bytes;
    ComRef<IStorage> root = OpenImage(f, &bytes);
    ASSERT_TRUE(root);
    for (size_t chunk : {size_t(1) << 20, size_t(512), size_t(100)}) {
      SCOPED_TRACE(chunk);
      Read read = ReadRange(root.Get(), u"A", 0, 1u << 20, chunk);
      EXPECT_EQ(d.units == chains.a.size() ? S_OK : STG_E_DOCFILECORRUPT, read.result);
      EXPECT_TRUE(read.bytes == want) << "got " << read.bytes.size() << " bytes, want " << want.size();
    }
  }
}

// Some writers leave a stream's chain running on past its size. A chain
// that runs on into the next stream's sectors, one after the other, ends at
// the stream's size, wherever the size falls in a run: the stream reads
// whole, and a writer can grow it (which needs its whole chain).
TEST(SectorChainRead, AChainRunningOnPastTheSizeEndsThere) {
  const std::vector<uint32_t> regular = {9, 10, 15, 16, 17, 23, 24, 25, 31, 32, 33};
  const std::vector<uint32_t> minis = {1, 2, 7, 8, 9, 10, 15, 16, 17, 23, 24, 25, 31, 32, 33};
  for (bool mini : {false, true}) {
    for (uint32_t units : mini ? minis : regular) {
      SCOPED_TRACE(testing::Message() << (mini ? "mini, " : "") << units << " units");
      const uint32_t unit = mini ? 64 : 512;
      const std::string a = Bytes(units * unit - 5, 1), b = Bytes(mini ? 1000 : 20000, 2);
      CompoundFileImage f = CompoundFileBuilder().Stream("A", a).Stream("B", b).BuildImage();
      const Units u{f, mini};
      const uint32_t first = f.StartSector("A");
      ASSERT_EQ(first + units, f.StartSector("B"));
      f.PutU32(u.Link(first + units - 1), first + units);
      ComRef<ILockBytes> bytes;
      ComRef<IStorage> root = OpenImage(f, &bytes);
      ASSERT_TRUE(root);
      for (size_t chunk : {size_t(1) << 20, size_t(unit), size_t(100)}) {
        Read read = ReadRange(root.Get(), u"A", 0, 1u << 20, chunk);
        EXPECT_EQ(S_OK, read.result);
        EXPECT_TRUE(read.bytes == a) << "chunk " << chunk << ": " << read.bytes.size() << " bytes";
      }
      root.Reset();
      ASSERT_EQ(S_OK, StgOpenStorageOnILockBytes(bytes.Get(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                                 nullptr, 0, root.Out()));
      ComRef<IStream> stream;
      ASSERT_EQ(S_OK, root->OpenStream(u"A", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, stream.Out()));
      ULARGE_INTEGER size;
      size.QuadPart = a.size() + 7;
      EXPECT_EQ(S_OK, stream->SetSize(size));
      stream.Reset();
      EXPECT_TRUE(ReadRange(root.Get(), u"A", 0, 1u << 20, 1u << 20).bytes == a + std::string(7, '\0'));
      EXPECT_TRUE(ReadRange(root.Get(), u"B", 0, 1u << 20, 1u << 20).bytes == b);
    }
  }
}
