// Damaged headers, chains and trees give clean errors or a readable subset of
// the file, never a crash, a hang or a read out of bounds. What a cut file
// lost is told from what it never held: a read that needs lost bytes is a
// read fault, and a storage whose tree leads to lost, missing or unused
// entries answers a lookup that finds nothing, and the end of its listing,
// with STG_E_DOCFILECORRUPT.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/storage.h"
#include "tests/support/com_ref.h"
#include "tests/support/compound_file_builder.h"
#include "tests/support/storage_tree.h"

using vnf_test::ComRef;
using vnf_test::CompoundFileBuilder;
using vnf_test::CompoundFileImage;

namespace {

constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kReadWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kFar = 0x00FFFFFF;  // a sector id far past the end of any test file

// Entries: Root 0, Small 1, Large 2, Sub 3, Sub/Inner 4, Sub/Big 5; the
// directory takes two sectors; Large is 40 sectors, Sub/Big after it.
CompoundFileImage Sample() {
  return CompoundFileBuilder()
      .Stream("Small", std::string(100, 's'))
      .Stream("Large", std::string(20000, 'L'))
      .Stream("Sub/Inner", std::string(50, 'i'))
      .Stream("Sub/Big", std::string(5000, 'b'))
      .BuildImage();
}

// 9 MB in one stream needs a DIFAT sector: 146 FAT sectors, one DIFAT
// sector and one directory sector come before the stream. Without the DIFAT,
// the FAT of 109 sectors reaches sector 13,951, which leaves 13,804 of the
// stream's sectors.
CompoundFileImage Big() { return CompoundFileBuilder().Stream("Big", std::string(9u << 20, 'B')).BuildImage(); }

uint32_t MiniFatEntryOffset(const CompoundFileImage& image, uint32_t mini) {
  return uint32_t(image.SectorOffset(image.firstMiniFatSector) + 4 * mini);
}

ComRef<ILockBytes> MemoryWith(const std::vector<uint8_t>& data) {
  ComRef<ILockBytes> bytes;
  EXPECT_EQ(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Out()));
  ULONG put = 0;
  ULARGE_INTEGER zero{};
  EXPECT_EQ(S_OK, bytes->WriteAt(zero, data.data(), ULONG(data.size()), &put));
  return bytes;
}

// One line per element: "path=d" for a storage, "path=N" for a stream read
// to N bytes, with "!hr" when reading it failed.
std::string Summary(const vnf_test::StorageTree& tree) {
  std::string out;
  for (const auto& item : tree.items) {
    out += item.first + "=";
    out += item.second.storage ? "d" : std::to_string(item.second.bytes.size());
    if (FAILED(item.second.result)) {
      char code[16];
      std::snprintf(code, sizeof(code), "!%08X", unsigned(item.second.result));
      out += code;
    }
    out += " ";
  }
  return out;
}

// The storages, by path ("" the root), whose lookup of a name they lack or
// whose listing's end is not the intact one (STG_E_FILENOTFOUND, S_FALSE):
// "path=lookup/end" with both HRESULTs.
std::string DamagedStorages(IStorage* root, const vnf_test::StorageTree& tree) {
  std::vector<std::string> paths(1, "");
  for (const auto& item : tree.items)
    if (item.second.storage && SUCCEEDED(item.second.result)) paths.push_back(item.first);
  std::string out;
  for (const std::string& path : paths) {
    std::vector<ComRef<IStorage>> opened;
    IStorage* storage = root;
    for (size_t at = 0; !path.empty() && at <= path.size();) {
      const size_t end = std::min(path.find('/', at), path.size());
      const std::u16string name = vnf_test::Utf16(path.substr(at, end - at));
      opened.emplace_back();
      if (FAILED(storage->OpenStorage(name.c_str(), nullptr, kRead, nullptr, 0, opened.back().Out()))) return "?";
      storage = opened.back().Get();
      at = end + 1;
    }
    ComRef<IStream> none;
    const HRESULT lookup = storage->OpenStream(u"\x01none", nullptr, kRead, 0, none.Out());
    ComRef<IEnumSTATSTG> children;
    HRESULT end = storage->EnumElements(0, nullptr, 0, children.Out());
    STATSTG st;
    ULONG fetched = 0;
    while (SUCCEEDED(end) && (end = children->Next(1, &st, &fetched)) == S_OK) CoTaskMemFree(st.pwcsName);
    if (lookup == STG_E_FILENOTFOUND && end == S_FALSE) continue;
    char codes[32];
    std::snprintf(codes, sizeof codes, "=%08X/%08X ", unsigned(lookup), unsigned(end));
    out += path + codes;
  }
  return out;
}

const char kWhole[] = "Large=20000 Small=100 Sub=d Sub/Big=5000 Sub/Inner=50 ";
// What a damaged storage answers to a lookup and at the end of its listing.
#define DAMAGED "=80030109/80030109 "

struct Case {
  const char* name;
  std::function<CompoundFileImage()> make;
  HRESULT open;
  const char* summary;  // for files that open
  const char* damaged = "";  // DamagedStorages, for files that open
};

// Puts a copy of sector at the end of the file and answers its id, so that a
// cut of the file can fall inside it.
uint32_t CopyToEnd(CompoundFileImage& f, uint32_t sector) {
  const uint32_t id = uint32_t(f.bytes.size() / f.SectorBytes()) - 1;
  const uint64_t from = f.SectorOffset(sector);
  f.bytes.insert(f.bytes.end(), f.bytes.begin() + from, f.bytes.begin() + from + f.SectorBytes());
  return id;
}

CompoundFileImage Damaged(CompoundFileImage (*base)(), std::function<void(CompoundFileImage&)> damage) {
  CompoundFileImage image = base();
  damage(image);
  return image;
}

#define DAMAGE(base, body) [] { return Damaged(base, [](CompoundFileImage& f) { body; }); }

const Case kCases[] = {
    {"intact", DAMAGE(Sample, (void)f), S_OK, kWhole},
    // Headers.
    {"signature", DAMAGE(Sample, f.bytes[0] = 0), STG_E_INVALIDHEADER, ""},
    {"byte order", DAMAGE(Sample, f.PutU16(28, 0xFEFF)), STG_E_INVALIDHEADER, ""},
    {"major version", DAMAGE(Sample, f.PutU16(26, 5)), STG_E_INVALIDHEADER, ""},
    {"sector shift", DAMAGE(Sample, f.PutU16(30, 12)), STG_E_INVALIDHEADER, ""},
    {"mini sector shift", DAMAGE(Sample, f.PutU16(32, 7)), STG_E_INVALIDHEADER, ""},
    {"mini stream cutoff", DAMAGE(Sample, f.PutU32(56, 8192)), STG_E_INVALIDHEADER, ""},
    {"no FAT sectors", DAMAGE(Sample, f.PutU32(44, 0)), STG_E_INVALIDHEADER, ""},
    {"more FAT sectors than the file holds", DAMAGE(Sample, f.PutU32(44, 0x10000000)), STG_E_INVALIDHEADER, ""},
    {"more DIFAT sectors than the file holds", DAMAGE(Sample, f.PutU32(72, 0xFFFFFFFF)), STG_E_INVALIDHEADER, ""},
    {"more mini FAT sectors than the file holds", DAMAGE(Sample, f.PutU32(64, 0x7FFFFFFF)), STG_E_INVALIDHEADER,
     ""},
    {"header only", DAMAGE(Sample, f.bytes.resize(512)), STG_E_INVALIDHEADER, ""},
    {"cut inside the header", DAMAGE(Sample, f.bytes.resize(511)), STG_E_INVALIDHEADER, ""},
    // FAT and DIFAT.
    {"FAT sector past the file", DAMAGE(Sample, f.PutU32(76, kFar)), STG_E_DOCFILECORRUPT, ""},
    {"FAT sector with a special id", DAMAGE(Sample, f.PutU32(76, 0xFFFFFFFD)), STG_E_DOCFILECORRUPT, ""},
    {"DIFAT past the file", DAMAGE(Big, f.PutU32(68, kFar)), STG_E_DOCFILECORRUPT, ""},
    {"DIFAT names a FAT sector past the file", DAMAGE(Big, f.PutU32(f.SectorOffset(f.difatSectors[0]), kFar)),
     STG_E_DOCFILECORRUPT, ""},
    {"DIFAT chain missing: the first 109 FAT sectors remain", DAMAGE(Big, f.PutU32(68, kEndOfChain)), S_OK,
     "Big=7067648!80030109 "},
    {"one FAT sector more declared than listed", DAMAGE(Sample, f.PutU32(44, 2)), S_OK, kWhole},
    // Directory.
    {"directory past the file", DAMAGE(Sample, f.PutU32(48, kFar)), STG_E_DOCFILECORRUPT, ""},
    {"directory chain loops", DAMAGE(Sample, f.PutU32(f.FatEntryOffset(f.firstDirSector + 1), f.firstDirSector)),
     S_OK, kWhole},
    {"directory cut: its second sector lies past the file",
     DAMAGE(Sample, f.PutU32(f.FatEntryOffset(f.firstDirSector), uint32_t(f.bytes.size() / 512))), S_OK,
     "Large=20000 Small=100 Sub=d ", "Sub" DAMAGED},
    {"root entry is not a root", DAMAGE(Sample, f.bytes[f.EntryOffset("") + CompoundFileImage::kType] = 1),
     STG_E_DOCFILECORRUPT, ""},
    {"root's child out of range", DAMAGE(Sample, f.PutU32(f.EntryOffset("") + CompoundFileImage::kChild, kFar)),
     S_OK, "", DAMAGED},
    {"sibling links back to the tree's top",
     DAMAGE(Sample, for (const char* p : {"Small", "Large", "Sub"}) {
       f.PutU32(f.EntryOffset(p) + CompoundFileImage::kLeft, f.GetU32(f.EntryOffset("") + CompoundFileImage::kChild));
       f.PutU32(f.EntryOffset(p) + CompoundFileImage::kRight, f.GetU32(f.EntryOffset("") + CompoundFileImage::kChild));
     }),
     S_OK, nullptr, DAMAGED},
    {"storage's child is the root", DAMAGE(Sample, f.PutU32(f.EntryOffset("Sub") + CompoundFileImage::kChild, 0)),
     S_OK, "Large=20000 Small=100 Sub=d ", "Sub" DAMAGED},
    {"stream with a child", DAMAGE(Sample, f.PutU32(f.EntryOffset("Small") + CompoundFileImage::kChild, 4)), S_OK,
     kWhole},
    {"unused entry linked in", DAMAGE(Sample, f.PutU32(f.EntryOffset("Sub/Big") + CompoundFileImage::kRight, 7)),
     S_OK, kWhole, "Sub" DAMAGED},
    {"entry of an unknown type", DAMAGE(Sample, f.bytes[f.EntryOffset("Sub/Inner") + CompoundFileImage::kType] = 3),
     S_OK, "Large=20000 Small=100 Sub=d ", "Sub" DAMAGED},  // Sub/Big hung below Sub/Inner
    {"name with no terminator",
     DAMAGE(Sample, for (int i = 0; i < 32; ++i) f.PutU16(f.EntryOffset("Small") + 2 * i, 'X');
            f.PutU16(f.EntryOffset("Small") + CompoundFileImage::kNameLength, 64)),
     S_OK, "Large=20000 Sub=d Sub/Big=5000 Sub/Inner=50 XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX=100 "},
    {"name length beyond the field",
     DAMAGE(Sample, f.PutU16(f.EntryOffset("Small") + CompoundFileImage::kNameLength, 0xFFFF)), S_OK, kWhole},
    {"name length that misses the terminator",
     DAMAGE(Sample, f.PutU16(f.EntryOffset("Large") + CompoundFileImage::kNameLength, 6)), S_OK, kWhole},
    // Stream chains and sizes.
    {"stream chain loops", DAMAGE(Sample, f.PutU32(f.FatEntryOffset(f.StartSector("Large") + 2), f.StartSector("Large"))),
     S_OK, "Large=1536!80030109 Small=100 Sub=d Sub/Big=5000 Sub/Inner=50 "},
    {"stream starts out of range", DAMAGE(Sample, f.PutU32(f.EntryOffset("Large") + CompoundFileImage::kStart, kFar)),
     S_OK, "Large=0!80030109 Small=100 Sub=d Sub/Big=5000 Sub/Inner=50 "},
    {"stream starts at a special id",
     DAMAGE(Sample, f.PutU32(f.EntryOffset("Large") + CompoundFileImage::kStart, 0xFFFFFFFD)), S_OK,
     "Large=0!80030109 Small=100 Sub=d Sub/Big=5000 Sub/Inner=50 "},
    {"stream chain runs into free sectors",
     DAMAGE(Sample, f.PutU32(f.FatEntryOffset(f.StartSector("Large") + 4), kFreeSect)), S_OK,
     "Large=2560!80030109 Small=100 Sub=d Sub/Big=5000 Sub/Inner=50 "},
    {"stream size beyond the file",
     DAMAGE(Sample, f.PutU64(f.EntryOffset("Large") + CompoundFileImage::kSize, 0x7FFFFFFF)), S_OK,
     "Large=20480!80030109 Small=100 Sub=d Sub/Big=5000 Sub/Inner=50 "},
    {"version 3 size with a high half", DAMAGE(Sample, f.PutU32(f.EntryOffset("Large") + CompoundFileImage::kSize + 4, 0xDEADBEEF)),
     S_OK, kWhole},
    {"file cut inside a stream", DAMAGE(Sample, f.bytes.resize(f.SectorOffset(f.StartSector("Large")) + 700)), S_OK,
     "Large=700!8003001E Small=100 Sub=d Sub/Big=0!8003001E Sub/Inner=50 "},
    // Mini FAT and mini stream.
    {"mini stream larger than its chain",
     DAMAGE(Sample, f.PutU32(f.EntryOffset("Small") + CompoundFileImage::kStart, 500);
            f.PutU64(f.EntryOffset("") + CompoundFileImage::kSize, 64 * 1000)),
     S_OK, "Large=20000 Small=0!80030109 Sub=d Sub/Big=5000 Sub/Inner=50 "},
    {"mini stream smaller than its streams", DAMAGE(Sample, f.PutU64(f.EntryOffset("") + CompoundFileImage::kSize, 64)),
     S_OK, "Large=20000 Small=64!80030109 Sub=d Sub/Big=5000 Sub/Inner=0!80030109 "},
    {"mini FAT chain loops", DAMAGE(Sample, f.PutU32(MiniFatEntryOffset(f, 0), 0)), S_OK,
     "Large=20000 Small=64!80030109 Sub=d Sub/Big=5000 Sub/Inner=50 "},
    {"mini FAT past the file", DAMAGE(Sample, f.PutU32(60, kFar)), S_OK,
     "Large=20000 Small=0!80030109 Sub=d Sub/Big=5000 Sub/Inner=0!80030109 "},
    // Sibling links.
    {"sibling link past the directory",
     DAMAGE(Sample, f.PutU32(f.EntryOffset("Sub/Big") + CompoundFileImage::kLeft, 40)), S_OK, kWhole,
     "Sub" DAMAGED},
    {"sibling link loops",
     DAMAGE(Sample, f.PutU32(f.EntryOffset("Sub/Big") + CompoundFileImage::kLeft, f.entryIds.at("Sub/Big"))), S_OK,
     kWhole, "Sub" DAMAGED},
    // Files cut short: what lay past the end is lost. Sub/Big is entry 5,
    // the second of the directory's last sector.
    {"file cut inside its last directory sector",
     DAMAGE(Sample, f.bytes.resize(f.SectorOffset(f.firstDirSector + 1) + 200)), S_OK,
     "Large=0!8003001E Small=0!8003001E Sub=d Sub/Inner=0!8003001E ", "Sub" DAMAGED},
    {"file cut after the entries of its last directory sector",
     DAMAGE(Sample, f.bytes.resize(f.SectorOffset(f.firstDirSector + 1) + 300)), S_OK,
     "Large=0!8003001E Small=0!8003001E Sub=d Sub/Big=0!8003001E Sub/Inner=0!8003001E "},
    // Entry 25 of the FAT is the first lost: Large reads up to its sector 25.
    {"file cut inside its FAT",
     DAMAGE(Sample, f.PutU32(76, CopyToEnd(f, f.fatSectors[0])); f.bytes.resize(f.bytes.size() - 512 + 100)), S_OK,
     "Large=10752!8003001E Small=100 Sub=d Sub/Big=512!8003001E Sub/Inner=50 "},
    // Only the first mini FAT entry is cut; Sub/Inner needs no link.
    {"file cut inside its mini FAT",
     DAMAGE(Sample, f.PutU32(60, CopyToEnd(f, f.firstMiniFatSector)); f.bytes.resize(f.bytes.size() - 512 + 2)), S_OK,
     "Large=20000 Small=64!8003001E Sub=d Sub/Big=5000 Sub/Inner=50 "},
    {"file cut inside its DIFAT",
     DAMAGE(Big, f.PutU32(68, CopyToEnd(f, f.difatSectors[0])); f.bytes.resize(f.bytes.size() - 512 + 100)),
     STG_E_DOCFILECORRUPT, ""},
    {"file cut inside the mini stream", DAMAGE(Sample, f.bytes.resize(f.SectorOffset(f.firstMiniStreamSector) + 80)),
     S_OK, "Large=0!8003001E Small=80!8003001E Sub=d Sub/Big=0!8003001E Sub/Inner=0!8003001E "},
};

}  // namespace

TEST(DamagedCompoundFile, EachDamageGivesACleanErrorOrAReadableSubset) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = c.make().bytes;
    ComRef<ILockBytes> lockBytes = MemoryWith(bytes);
    ComRef<IStorage> root;
    ASSERT_EQ(c.open, StgOpenStorageOnILockBytes(lockBytes.Get(), nullptr, kRead, nullptr, 0, root.Out()));
    if (FAILED(c.open)) continue;
    vnf_test::StorageTree tree = vnf_test::ReadStorageTree(root.Get());
    if (c.summary != nullptr) {
      EXPECT_EQ(c.summary, Summary(tree));
    } else {
      // Whatever the links say, every element comes out once at most.
      EXPECT_EQ(tree.order.size(), tree.items.size());
    }
    EXPECT_EQ(c.damaged, DamagedStorages(root.Get(), tree));
  }
}

TEST(DamagedCompoundFile, WritingIntoADamagedFileStaysInBounds) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComRef<ILockBytes> lockBytes = MemoryWith(c.make().bytes);
    ComRef<IStorage> root;
    const HRESULT opened = StgOpenStorageOnILockBytes(lockBytes.Get(), nullptr, kReadWrite, nullptr, 0, root.Out());
    // A file the reader opens, the writer opens too; the others stay refused.
    EXPECT_EQ(c.open, opened);
    if (FAILED(opened)) continue;
    vnf_test::ReadStorageTree(root.Get());
    ComRef<IStream> stream;
    for (const char16_t* name : {u"Large", u"Small", u"New"}) {
      if (FAILED(root->OpenStream(name, nullptr, kReadWrite, 0, stream.Out())) &&
          FAILED(root->CreateStream(name, STGM_CREATE | kReadWrite, 0, 0, stream.Out())))
        continue;
      std::string data(6000, 'w');
      ULONG put = 0;
      stream->Write(data.data(), ULONG(data.size()), &put);
      ULARGE_INTEGER size;
      size.QuadPart = 10;
      stream->SetSize(size);
      stream.Reset();
    }
    root->DestroyElement(u"Sub");
    root->Commit(STGC_DEFAULT);
    root.Reset();
    // What the writer left is again a file the reader opens.
    ASSERT_EQ(S_OK, StgOpenStorageOnILockBytes(lockBytes.Get(), nullptr, kRead, nullptr, 0, root.Out()));
    vnf_test::ReadStorageTree(root.Get());
  }
}

// Every lookup that finds nothing in a damaged storage says so, through the
// reader's calls and the writer's alike, while an intact storage of the same
// file still says that the name is missing; the names it does hold are
// found, listed and handed out, and its listing ends in the damage.
TEST(DamagedCompoundFile, ADamagedStorageNeverSaysThatANameIsMissing) {
  CompoundFileImage image = Sample();
  image.PutU32(image.EntryOffset("Sub/Big") + CompoundFileImage::kLeft, 40);
  ComRef<ILockBytes> lockBytes = MemoryWith(image.bytes);
  ComRef<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorageOnILockBytes(lockBytes.Get(), nullptr, kReadWrite, nullptr, 0, root.Out()));
  ComRef<IStorage> sub;
  ASSERT_EQ(S_OK, root->OpenStorage(u"Sub", nullptr, kReadWrite, nullptr, 0, sub.Out()));
  const FILETIME time = {1, 2};
  const struct {
    const char* call;
    std::function<HRESULT(IStorage*)> lookup;
  } lookups[] = {
      {"OpenStream",
       [](IStorage* s) {
         ComRef<IStream> out;
         return s->OpenStream(u"None", nullptr, kRead, 0, out.Out());
       }},
      {"OpenStorage",
       [](IStorage* s) {
         ComRef<IStorage> out;
         return s->OpenStorage(u"None", nullptr, kRead, nullptr, 0, out.Out());
       }},
      {"DestroyElement", [](IStorage* s) { return s->DestroyElement(u"None"); }},
      {"RenameElement", [](IStorage* s) { return s->RenameElement(u"None", u"Other"); }},
      {"SetElementTimes", [&](IStorage* s) { return s->SetElementTimes(u"None", &time, nullptr, &time); }},
  };
  for (const auto& l : lookups) {
    SCOPED_TRACE(l.call);
    EXPECT_EQ(STG_E_FILENOTFOUND, l.lookup(root.Get()));
    EXPECT_EQ(STG_E_DOCFILECORRUPT, l.lookup(sub.Get()));
  }
  ComRef<IStream> inner;
  EXPECT_EQ(S_OK, sub->OpenStream(u"Inner", nullptr, kRead, 0, inner.Out()));
  EXPECT_EQ(S_OK, sub->SetElementTimes(nullptr, &time, nullptr, &time));

  for (IStorage* storage : {root.Get(), sub.Get()}) {
    const bool damaged = storage == sub.Get();
    SCOPED_TRACE(damaged ? "Sub" : "root");
    ComRef<IEnumSTATSTG> children;
    ASSERT_EQ(S_OK, storage->EnumElements(0, nullptr, 0, children.Out()));
    STATSTG st[8];
    ULONG fetched = 0;
    EXPECT_EQ(damaged ? STG_E_DOCFILECORRUPT : S_FALSE, children->Next(8, st, &fetched));
    EXPECT_EQ(damaged ? 2u : 3u, fetched);
    for (ULONG i = 0; i < fetched; ++i) CoTaskMemFree(st[i].pwcsName);
    EXPECT_EQ(damaged ? STG_E_DOCFILECORRUPT : S_FALSE, children->Next(1, st, &fetched));
    EXPECT_EQ(0u, fetched);
    ASSERT_EQ(S_OK, children->Reset());
    EXPECT_EQ(S_OK, children->Skip(1));
    ComRef<IEnumSTATSTG> copy;
    ASSERT_EQ(S_OK, children->Clone(copy.Out()));
    EXPECT_EQ(damaged ? STG_E_DOCFILECORRUPT : S_FALSE, copy->Skip(5));
  }
}
