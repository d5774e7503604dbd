/*
 * Tests GCompressedStorage, an ILockBytes built of 65536-byte blocks that carries a compound file
 * opened through CreateCompressedStorage. Save and Load move an image through a GCompressedStream:
 * a size word, the STATSTG field by field, then whole blocks. The tests cover ReadAt, WriteAt and
 * SetSize at block ends, at 4 GB and at kMaxCompressedStorageBytes, failed block allocation, the
 * trace of each call, round trips, compound files built elsewhere, bad or short images, and failed
 * saves. The helpers build images from little-endian words and deterministic byte patterns.
 */
#include "platform/testing.h"
#include "services/obrant/gcompressed_storage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "services/obrant/storage_helpers.h"
#include "tests/services/obrant/compressed_bytes.h"
#include "tests/services/obrant/stream_fixture.h"
#include "tests/support/allocator_settings_guard.h"
#include "tests/support/com_ref.h"
#include "tests/support/compound_file_builder.h"
#include "tests/support/storage_tree.h"

namespace {

using vnf_test::ByteStream;
using vnf_test::CompressedBytes;
using vnf_test::ComRef;

// The mode passed to every load; Stat reports it back as grfMode afterwards.
constexpr DWORD kReadOnly = STGM_READ | STGM_SHARE_EXCLUSIVE;

ULARGE_INTEGER At(ULONGLONG offset) {
  ULARGE_INTEGER value;
  value.QuadPart = offset;
  return value;
}

// Joins a FILETIME into one 64-bit tick count, high word first.
ULONGLONG Ticks(const FILETIME& t) { return ULONGLONG(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

// Little-endian: the low byte comes first, and U64 writes its low word first.
std::string U32(uint32_t v) {
  const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  return std::string(b, 4);
}
std::string U64(uint64_t v) { return U32(uint32_t(v)) + U32(uint32_t(v >> 32)); }
uint32_t GetU32(const std::string& s, size_t at) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data()) + at;
  // p[3] is widened before the shift by 24, so that its top bit does not pass through a signed
  // int.
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint64_t GetU64(const std::string& s, size_t at) { return GetU32(s, at) | uint64_t(GetU32(s, at + 4)) << 32; }

// An image as Save lays it out: size word, STATSTG, then the bytes padded to
// whole blocks.
std::string Image(uint32_t sizeWord, uint64_t cbSize, const std::string& bytes) {
  // Offsets: 0 size word, 4 zero, 8 type, 12 cbSize, 20 mtime, 28 ctime, 36 atime, 44 grfMode
  // 0x12, 48 zero, 52 a 16-byte clsid of 0x5A, 68 grfStateBits 7, 72 zero; 76 bytes in all.
  std::string image = U32(sizeWord) + U32(0) + U32(STGTY_LOCKBYTES) + U64(cbSize) + U64(0x01D9000000000001ull) +
                      U64(0x01D9000000000002ull) + U64(0x01D9000000000003ull) + U32(0x12) + U32(0) +
                      std::string(16, '\x5A') + U32(7) + U32(0);
  std::string body = bytes;
  // The body always gains a boundary: a size that is an exact multiple of the block size,
  // including 0, gets one more zero block.
  body.resize((bytes.size() / kCompressedBlockSize + 1) * kCompressedBlockSize, '\0');
  return image + body;
}

std::string Pattern(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  // Every byte is below 251, and the i >> 11 term shifts the pattern every 2048 bytes, so
  // neighbouring blocks differ.
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 31 + seed * 7 + (i >> 11)) % 251);
  return bytes;
}

// The caller releases the returned stream; the helper keeps no reference to inner.
GCompressedStream* CompressedReader(const std::string& compressed) {
  ByteStream* inner = new ByteStream(std::make_shared<std::string>(compressed));
  GCompressedStream* stream = new GCompressedStream(inner);
  stream->AddRef();
  inner->Release();
  return stream;
}

std::string ReadStorageBytes(ILockBytes* lockBytes, ULONGLONG offset, ULONG count, HRESULT* hr) {
  // The buffer is pre-filled with 0x77 and got with 12345, so that bytes or a count the call
  // leaves untouched would show. The result is cut to got.
  std::string bytes(count, '\x77');
  ULONG got = 12345;
  *hr = lockBytes->ReadAt(At(offset), &bytes[0], count, &got);
  bytes.resize(got);
  return bytes;
}

HRESULT WriteStorageBytes(ILockBytes* lockBytes, ULONGLONG offset, const std::string& bytes, ULONG* written) {
  return lockBytes->WriteAt(At(offset), bytes.data(), ULONG(bytes.size()), written);
}

HRESULT SetStorageSize(ILockBytes* lockBytes, ULONGLONG size) { return lockBytes->SetSize(At(size)); }

class StorageObject {
 public:
  StorageObject() : object_(GCompressedStorage::Create()) {}
  ~StorageObject() { ReleaseCompressedStorage(object_); }
  GCompressedStorage* operator->() const { return object_; }
  GCompressedStorage* get() const { return object_; }

 private:
  GCompressedStorage* object_;
};

// A small document: two storages with streams that span blocks.
void FillDocument(IStorage* root) {
  // The narrow name here and the wide u"Empty" below take both overloads.
  IStorage* cache = OpenOrCreateStorage(root, "Cache7", TRUE);
  ASSERT_NE(cache, nullptr);
  for (const char* name : {"Info", "L0-T1", "L1-T0"}) {
    IStream* stream = OpenOrCreateStream(cache, name, TRUE);
    ASSERT_NE(stream, nullptr);
    // Info gets 40 bytes; the other two get 150000, spanning three blocks. name[1] seeds each
    // pattern, so Info uses 'n'.
    const std::string bytes = Pattern(name[0] == 'I' ? 40 : 150000, name[1]);
    EXPECT_EQ(stream->Write(bytes.data(), ULONG(bytes.size()), nullptr), S_OK);
    stream->Release();
  }
  EXPECT_EQ(cache->Commit(STGC_DEFAULT), S_OK);
  cache->Release();
  IStorage* empty = OpenOrCreateStorage(root, u"Empty", TRUE);
  ASSERT_NE(empty, nullptr);
  empty->Release();
  EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK);
}

// Compares the two listings, then the bytes of every item of a.
void ExpectSameTree(IStorage* a, IStorage* b) {
  const vnf_test::StorageTree left = vnf_test::ReadStorageTree(a);
  const vnf_test::StorageTree right = vnf_test::ReadStorageTree(b);
  EXPECT_EQ(left.result, S_OK);
  EXPECT_EQ(right.result, S_OK);
  EXPECT_EQ(vnf_test::ListStorageTree(left), vnf_test::ListStorageTree(right));
  for (const auto& item : left.items) {
    auto other = right.items.find(item.first);
    ASSERT_NE(other, right.items.end()) << item.first;
    EXPECT_TRUE(other->second.bytes == item.second.bytes) << item.first;
  }
}

TEST(GCompressedStorage, FreshStorageOpensACompoundFileAndStatsAsLockBytes) {
  // A null out-pointer is rejected.
  EXPECT_EQ(CreateCompressedStorage(nullptr, nullptr, nullptr, 0), E_INVALIDARG);
  ICompressedStorage* compressed = nullptr;
  ComRef<IStorage> root;
  // Without a source, a fresh compound file is opened and its root handed back.
  ASSERT_EQ(CreateCompressedStorage(&compressed, root.Out(), nullptr, 0), S_OK);
  ASSERT_NE(compressed, nullptr);
  ASSERT_TRUE(root);
  FillDocument(root.Get());

  GCompressedStorage* object = static_cast<GCompressedStorage*>(compressed);
  EXPECT_EQ(compressed->GetOwner(), static_cast<void*>(object));
  ComRef<IStorage> again(compressed->GetStorage());
  // GetStorage returns the same root, with a new reference held by again.
  EXPECT_EQ(again.Get(), root.Get());

  ILockBytes* lockBytes = object;
  STATSTG stat;
  EXPECT_EQ(lockBytes->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(stat.type, DWORD(STGTY_LOCKBYTES));
  // A fresh storage reports grfMode 0x1012, a cbSize equal to logicalSize, and no creation time.
  EXPECT_EQ(stat.grfMode, 0x1012u);
  EXPECT_EQ(stat.cbSize.QuadPart, object->logicalSize());
  EXPECT_EQ(Ticks(stat.ctime), 0u);
  ASSERT_NE(stat.pwcsName, nullptr);
  // The name is allocated for the caller, who frees it with CoTaskMemFree. STATFLAG_NONAME leaves
  // it null.
  EXPECT_EQ(std::u16string(stat.pwcsName), u"ICompressedStorage");
  CoTaskMemFree(stat.pwcsName);
  EXPECT_EQ(lockBytes->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.pwcsName, nullptr);

  void* p = nullptr;
  EXPECT_EQ(lockBytes->QueryInterface(IID_ILockBytes, &p), S_OK);
  EXPECT_EQ(p, static_cast<void*>(lockBytes));
  static_cast<ILockBytes*>(p)->Release();
  EXPECT_EQ(lockBytes->QueryInterface(IID_IUnknown, &p), S_OK);
  EXPECT_EQ(p, static_cast<void*>(lockBytes));
  static_cast<ILockBytes*>(p)->Release();
  // A failed QueryInterface sets the out pointer to null.
  EXPECT_EQ(lockBytes->QueryInterface(IID_IStream, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  // Region locking is not supported, and Flush does nothing that can fail.
  EXPECT_EQ(lockBytes->LockRegion(At(0), At(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(lockBytes->UnlockRegion(At(0), At(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(lockBytes->Flush(), S_OK);

  // The references to the root go before the storage is released.
  again.Reset();
  root.Reset();
  ReleaseCompressedStorage(compressed);
}

TEST(GCompressedStorage, ReadAtAndWriteAtAcrossBlocksAndPastTheSize) {
  StorageObject storage;
  ASSERT_NE(storage.get(), nullptr);
  ILockBytes* lockBytes = storage.get();
  ULONG written = 0;
  // A write at 70000 extends the storage to two blocks and a logical size of 70010. The bytes
  // before it read as zero.
  EXPECT_EQ(WriteStorageBytes(lockBytes, 70000, "0123456789", &written), S_OK);
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(storage->blockCount(), 2);
  EXPECT_EQ(storage->logicalSize(), 70010u);

  struct Case {
    ULONGLONG offset;
    ULONG count;
    HRESULT expected;
    std::string bytes;
  } cases[] = {
      {0, 100, S_OK, std::string(100, '\0')},
      {65500, 100, S_OK, std::string(100, '\0')},
      // The chunk runs to its block's end, past the logical size.
      {70000, 100, S_OK, "0123456789" + std::string(90, '\0')},
      {70005, 5, S_OK, "56789"},
      {70010, 100, STG_E_READFAULT, ""},
      {131000, 100, S_OK, ""},
      {0, 0, S_OK, ""},
      // Offsets of 2^32 and more deliver nothing, not their low 32 bits.
      {(1ull << 32) + 70000, 10, S_OK, ""},
      {~0ull, 10, S_OK, ""},
      // An end that wraps 32 bits fails.
      {0xFFFFFFFFull, 1, STG_E_READFAULT, ""},
      {0xFFFFFF00ull, 0x100, STG_E_READFAULT, ""},
  };
  for (const Case& c : cases) {
    HRESULT hr = S_OK;
    const std::string bytes = ReadStorageBytes(lockBytes, c.offset, c.count, &hr);
    EXPECT_EQ(hr, c.expected) << c.offset << "+" << c.count;
    EXPECT_TRUE(bytes == c.bytes) << c.offset << "+" << c.count;
  }

  // A count of 0 leaves the written count as it was.
  written = 77;
  EXPECT_EQ(WriteStorageBytes(lockBytes, 5, "", &written), S_OK);
  EXPECT_EQ(written, 77u);
  // A write across a block end lands in both blocks.
  EXPECT_EQ(WriteStorageBytes(lockBytes, 65530, "abcdefghijkl", &written), S_OK);
  HRESULT hr = S_OK;
  // Reads 65529..65543: the zero at 65529, the 12 letters through 65541, then the zero at 65542.
  EXPECT_EQ(ReadStorageBytes(lockBytes, 65529, 14, &hr), std::string(1, '\0') + "abcdefghijkl" + '\0');
}

TEST(GCompressedStorage, WritesAt4GBOrPastTheCapDeliverNothing) {
  StorageObject storage;
  ILockBytes* lockBytes = storage.get();
  ULONG written = 0;
  // Each refused write below must leave these 4 bytes, the size of 4 and the single block
  // unchanged.
  EXPECT_EQ(WriteStorageBytes(lockBytes, 0, "keep", &written), S_OK);
  struct Case {
    ULONGLONG offset;
    ULONG count;
  } cases[] = {
      {1ull << 32, 4},                       // would alias offset 0
      {(1ull << 32) + 2, 0},                 // even with nothing to write
      {0xFFFFFFF0ull, 32},                   // end wraps 32 bits
      {0xFFFFFFFFull, 1},                    // end wraps to 0
      {kMaxCompressedStorageBytes - 2, 4},   // end past the cap
  };
  for (const Case& c : cases) {
    const std::string bytes(c.count, 'X');
    written = 99;
    // written is preset to 99, and every refusal sets it to 0.
    EXPECT_EQ(lockBytes->WriteAt(At(c.offset), bytes.data(), c.count, &written), STG_E_MEDIUMFULL) << c.offset;
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(storage->logicalSize(), 4u);
    EXPECT_EQ(storage->blockCount(), 1);
  }
  HRESULT hr = S_OK;
  EXPECT_EQ(ReadStorageBytes(lockBytes, 0, 4, &hr), "keep");
}

TEST(GCompressedStorage, SetSizeCutsAndAddsZeroedBlocks) {
  StorageObject storage;
  ILockBytes* lockBytes = storage.get();
  // The block count is size / 65536 + 1: 327679 gives 5, 65536 gives 2, 300000 gives 5, 200000
  // gives 4 and 0 gives 1.
  EXPECT_EQ(SetStorageSize(lockBytes, 5 * 65536 - 1), S_OK);
  EXPECT_EQ(storage->blockCount(), 5);
  ULONG written = 0;
  EXPECT_EQ(WriteStorageBytes(lockBytes, 4 * 65536, "old", &written), S_OK);

  EXPECT_EQ(SetStorageSize(lockBytes, 65536), S_OK);
  EXPECT_EQ(storage->blockCount(), 2);  // one block beyond an exact multiple
  EXPECT_EQ(storage->logicalSize(), 65536u);
  STATSTG stat;
  EXPECT_EQ(lockBytes->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 65536u);

  EXPECT_EQ(SetStorageSize(lockBytes, 300000), S_OK);
  EXPECT_EQ(storage->blockCount(), 5);
  HRESULT hr = S_OK;
  // "old" went with the blocks cut at 65536, and the regrown block reads as zeros.
  EXPECT_EQ(ReadStorageBytes(lockBytes, 4 * 65536, 3, &hr), std::string(3, '\0'));
  // A smaller size that the table already covers changes only the size.
  EXPECT_EQ(SetStorageSize(lockBytes, 200000), S_OK);
  EXPECT_EQ(storage->blockCount(), 4);
  EXPECT_EQ(SetStorageSize(lockBytes, 0), S_OK);
  EXPECT_EQ(storage->blockCount(), 1);
  EXPECT_EQ(storage->logicalSize(), 0u);

  // A size of 4 GB or more is not cut to its low 32 bits, and the cap holds.
  EXPECT_EQ(SetStorageSize(lockBytes, 1000), S_OK);
  EXPECT_EQ(SetStorageSize(lockBytes, (1ull << 32) + 10), STG_E_MEDIUMFULL);
  EXPECT_EQ(SetStorageSize(lockBytes, kMaxCompressedStorageBytes + 1ull), STG_E_MEDIUMFULL);
  EXPECT_EQ(storage->logicalSize(), 1000u);
}

TEST(GCompressedStorage, BlocksThatCannotBeHadFailTheWriteAndLeaveNoHole) {
  const vnf_test::AllocatorSettingsGuard settings;  // the failed views set the conservative flag
  StorageObject storage;
  ILockBytes* lockBytes = storage.get();
  // With mapping, view and heap all failing, no new block can be had.
  SetPlatformFault(FAULT_CREATE_MAPPING, 0, -1);
  SetPlatformFault(FAULT_MAP_VIEW, 0, -1);
  SetPlatformFault(FAULT_HEAP_ALLOC, 0, -1);
  ULONG written = 5;
  // 64 MB is more than the section that the transfer block came from.
  EXPECT_EQ(WriteStorageBytes(lockBytes, 64u << 20, "x", &written), E_OUTOFMEMORY);
  SetPlatformFault(FAULT_CREATE_MAPPING, 0, 0);
  SetPlatformFault(FAULT_MAP_VIEW, 0, 0);
  SetPlatformFault(FAULT_HEAP_ALLOC, 0, 0);
  // The failed write reports 0 written and leaves the size at 0.
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(storage->logicalSize(), 0u);
  // Every entry of the block table is still a real block, so the table has no gap.
  for (int i = 0; i < storage->blockCount(); ++i) EXPECT_NE(storage->Block(i), nullptr);
  // Once the faults are lifted, a write inside the covered range works again.
  EXPECT_EQ(WriteStorageBytes(lockBytes, 100000, "y", &written), S_OK);
  HRESULT hr = S_OK;
  EXPECT_EQ(ReadStorageBytes(lockBytes, 100000, 1, &hr), "y");
}

// A global, since CaptureTrace is installed with a null context.
std::vector<std::string>* capturedTraces = nullptr;

void CaptureTrace(const char* text, void*) {
  if (capturedTraces != nullptr) capturedTraces->push_back(text);
}

// Each ILockBytes call is traced once, as its name and arguments followed by "\r\n". Offsets and
// counts are decimal, pointers are 0x followed by at least eight upper-case hex digits, and Stat's
// flag takes eight hex digits.
TEST(GCompressedStorage, TracesEveryLockBytesCall) {
  StorageObject storage;
  ILockBytes* lockBytes = storage.get();
  std::vector<std::string> traces;
  capturedTraces = &traces;
  SetDebugOutputSink(CaptureTrace, nullptr);
  char buffer[16];
  ULONG count = 0;
  STATSTG stat;
  const char* data = "abc";
  lockBytes->WriteAt(At(70000), data, 3, &count);
  lockBytes->ReadAt(At(5), buffer, 16, &count);
  lockBytes->SetSize(At(65536));
  lockBytes->Flush();
  lockBytes->LockRegion(At(0), At(1), LOCK_WRITE);
  lockBytes->UnlockRegion(At(0), At(1), LOCK_WRITE);
  lockBytes->Stat(&stat, STATFLAG_NONAME);
  SetDebugOutputSink(nullptr, nullptr);
  capturedTraces = nullptr;

  ASSERT_EQ(traces.size(), 7u);
  auto hex = [](const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return std::string(text);
  };
  EXPECT_EQ(traces[0], "WriteAt(70000," + hex(data) + ",3," + hex(&count) + ")\r\n");
  EXPECT_EQ(traces[1], "ReadAt(5," + hex(buffer) + ",16," + hex(&count) + ")\r\n");
  EXPECT_EQ(traces[2], "SetSize(65536)\r\n");
  EXPECT_EQ(traces[3], "Flush()\r\n");
  EXPECT_EQ(traces[4], "LockRegion()\r\n");
  EXPECT_EQ(traces[5], "UnlockRegion()\r\n");
  EXPECT_EQ(traces[6], "Stat(" + hex(&stat) + ",0x00000001)\r\n");
}

TEST(GCompressedStorage, SaveThenLoadGivesTheSameImageAndTheSameStreams) {
  ICompressedStorage* source = nullptr;
  ComRef<IStorage> root;
  ASSERT_EQ(CreateCompressedStorage(&source, root.Out(), nullptr, 0), S_OK);
  FillDocument(root.Get());
  root.Reset();

  // inner is kept alive past the release of target, so that its bytes can be read afterwards.
  ByteStream* inner = new ByteStream;
  GCompressedStream* target = new GCompressedStream(inner);
  target->AddRef();
  EXPECT_EQ(source->Save(target), S_OK);
  target->Release();
  const std::string compressed = inner->bytes();
  inner->Release();

  // The image: size word, STATSTG field by field, every block whole.
  GCompressedStorage* saved = static_cast<GCompressedStorage*>(source);
  GCompressedStream* reader = CompressedReader(compressed);
  // The image is the header plus every block whole.
  const size_t imageBytes = kCompressedImageHeaderBytes + size_t(saved->blockCount()) * kCompressedBlockSize;
  std::string image(imageBytes, '\0');
  ULONG got = 0;
  EXPECT_EQ(reader->Read(&image[0], ULONG(image.size()), &got), S_OK);
  char more = 0;
  // One more byte fails to read: the image ends exactly there.
  EXPECT_EQ(reader->Read(&more, 1, &got), E_FAIL);
  reader->Release();
  // The size word and cbSize both hold the logical size, and offset 44 holds grfMode.
  EXPECT_EQ(GetU32(image, 0), saved->logicalSize());
  EXPECT_EQ(GetU32(image, 4), 0u);
  EXPECT_EQ(GetU32(image, 8), DWORD(STGTY_LOCKBYTES));
  EXPECT_EQ(GetU64(image, 12), saved->logicalSize());
  EXPECT_NE(GetU64(image, 20), 0u);  // mtime of the last write
  EXPECT_EQ(GetU64(image, 28), 0u);  // ctime: a created storage is never stamped
  EXPECT_EQ(GetU32(image, 44), 0x1012u);
  for (int i = 0; i < saved->blockCount(); ++i)
    EXPECT_EQ(std::memcmp(&image[kCompressedImageHeaderBytes + size_t(i) * kCompressedBlockSize], saved->Block(i),
                          kCompressedBlockSize),
              0);

  // Loaded into a new storage, and over a used one.
  for (int over = 0; over < 2; ++over) {
    ICompressedStorage* loaded = nullptr;
    ComRef<IStorage> opened;
    if (over == 0) {
      GCompressedStream* stream = CompressedReader(compressed);
      ASSERT_EQ(CreateCompressedStorage(&loaded, opened.Out(), stream, kReadOnly), S_OK);
      stream->Release();
    } else {
      ASSERT_EQ(CreateCompressedStorage(&loaded, nullptr, nullptr, 0), S_OK);
      GCompressedStream* stream = CompressedReader(compressed);
      EXPECT_EQ(loaded->Load(stream, kReadOnly), S_OK);
      stream->Release();
      opened = ComRef<IStorage>(loaded->GetStorage());
    }
    ASSERT_TRUE(opened);
    GCompressedStorage* object = static_cast<GCompressedStorage*>(loaded);
    EXPECT_EQ(object->logicalSize(), saved->logicalSize());
    EXPECT_EQ(object->blockCount(), saved->blockCount());
    for (int i = 0; i < saved->blockCount(); ++i)
      EXPECT_EQ(std::memcmp(object->Block(i), saved->Block(i), kCompressedBlockSize), 0);
    STATSTG a, b;
    ILockBytes* loadedBytes = object;
    ILockBytes* savedBytes = saved;
    loadedBytes->Stat(&a, STATFLAG_NONAME);
    savedBytes->Stat(&b, STATFLAG_NONAME);
    EXPECT_EQ(a.cbSize.QuadPart, b.cbSize.QuadPart);
    // The times and cbSize come back from the image, and grfMode is the mode of the load.
    EXPECT_EQ(Ticks(a.mtime), Ticks(b.mtime));
    EXPECT_EQ(Ticks(a.ctime), Ticks(b.ctime));
    EXPECT_EQ(a.grfMode, DWORD(kReadOnly));

    ComRef<IStorage> original(source->GetStorage());
    ASSERT_TRUE(original);
    ExpectSameTree(opened.Get(), original.Get());
    opened.Reset();
    ReleaseCompressedStorage(loaded);
  }
  ReleaseCompressedStorage(source);
}

TEST(GCompressedStorage, LoadsAnImageOfACompoundFileWrittenElsewhere) {
  const std::vector<uint8_t> file = vnf_test::CompoundFileBuilder()
                                        .Stream("Cache3/Info", std::string(40, 'i'))
                                        .Stream("Cache3/L0-T1", Pattern(100000, 3))
                                        .Stream("Cache4/L2-T0", Pattern(5000, 4))
                                        .Build();
  const std::string bytes(file.begin(), file.end());
  // Plain and compressed sources, the plain one in short reads.
  for (int compressed = 0; compressed < 2; ++compressed) {
    IStream* source = nullptr;
    if (compressed) {
      // The same 76-byte header and padded body, sent through the compressed stream in one pass
      // and as plain bytes in the other.
      source = CompressedReader(CompressedBytes(Image(uint32_t(bytes.size()), bytes.size(), bytes)));
    } else {
      const std::string image = Image(uint32_t(bytes.size()), bytes.size(), bytes);
      ByteStream* plain = new ByteStream(std::make_shared<std::string>(image));
      plain->ShortReads(1000);
      source = plain;
    }
    ICompressedStorage* loaded = nullptr;
    ComRef<IStorage> root;
    ASSERT_EQ(CreateCompressedStorage(&loaded, root.Out(), source, kReadOnly), S_OK);
    source->Release();
    ASSERT_TRUE(root) << compressed;
    const vnf_test::StorageTree tree = vnf_test::ReadStorageTree(root.Get());
    EXPECT_EQ(tree.result, S_OK);
    EXPECT_EQ(tree.items.at("Cache3/L0-T1").bytes, Pattern(100000, 3));
    EXPECT_EQ(tree.items.at("Cache4/L2-T0").bytes, Pattern(5000, 4));
    STATSTG stat;
    static_cast<GCompressedStorage*>(loaded)->Stat(&stat, STATFLAG_NONAME);
    // The stamps and fields of the image are kept: ctime is the second FILETIME written by Image,
    // then grfStateBits 7, and clsid bytes of 0x5A.
    EXPECT_EQ(Ticks(stat.ctime), 0x01D9000000000002ull);
    EXPECT_EQ(stat.grfStateBits, 7u);
    EXPECT_EQ(stat.clsid.Data1, 0x5A5A5A5Au);
    root.Reset();
    ReleaseCompressedStorage(loaded);
  }
}

TEST(GCompressedStorage, EmptyOrNoSourceGivesAFreshCompoundFileStampedNow) {
  FILETIME before;
  GetSystemTimeAsFileTime(&before);
  // Three sources: none, an empty plain stream, and an empty compressed stream. Each ends in a
  // fresh compound file.
  for (int empty = 0; empty < 3; ++empty) {
    ICompressedStorage* storage = nullptr;
    ASSERT_EQ(CreateCompressedStorage(&storage, nullptr, nullptr, 0), S_OK);
    IStream* source = nullptr;
    if (empty == 1) source = new ByteStream;
    if (empty == 2) source = CompressedReader(CompressedBytes(""));  // fails at once, at its trailer
    EXPECT_EQ(storage->Load(source, kReadOnly), S_OK) << empty;
    if (source != nullptr) source->Release();
    ComRef<IStorage> root(storage->GetStorage());
    ASSERT_TRUE(root) << empty;
    FillDocument(root.Get());
    STATSTG stat;
    static_cast<GCompressedStorage*>(storage)->Stat(&stat, STATFLAG_NONAME);
    EXPECT_EQ(stat.grfMode, 0x1012u);
    // Each stamp must be no more than 10000 ticks, which is 1 ms, earlier than the time taken at
    // the start.
    for (const FILETIME& t : {stat.mtime, stat.ctime, stat.atime}) EXPECT_GE(Ticks(t) + 10000, Ticks(before));
    root.Reset();
    ReleaseCompressedStorage(storage);
  }
}

// A compound file of a few KB: it fits in one block.
std::string SmallDocument() {
  const std::vector<uint8_t> file = vnf_test::CompoundFileBuilder().Stream("Cache1/Info", Pattern(3000, 1)).Build();
  return std::string(file.begin(), file.end());
}

TEST(GCompressedStorage, SizeWordAndCbSizeAreCutToTheBlocksDelivered) {
  const std::string bytes = SmallDocument();
  // Each case claims more data than the one block delivered. Size and cbSize are cut to that
  // block, reads past two blocks give nothing, and the document still opens.
  struct Case {
    const char* what;
    uint32_t sizeWord;
    uint64_t cbSize;
  } cases[] = {
      {"size word past the blocks", 10u << 20, bytes.size()},
      {"cbSize past the blocks", uint32_t(bytes.size()), 1ull << 40},
      {"both", kMaxCompressedStorageBytes, ~0ull},
  };
  for (const Case& c : cases) {
    ByteStream* source = new ByteStream(std::make_shared<std::string>(Image(c.sizeWord, c.cbSize, bytes)));
    ICompressedStorage* storage = nullptr;
    ComRef<IStorage> root;
    ASSERT_EQ(CreateCompressedStorage(&storage, root.Out(), source, kReadOnly), S_OK);
    source->Release();
    GCompressedStorage* object = static_cast<GCompressedStorage*>(storage);
    EXPECT_LE(object->logicalSize(), ULONG(kCompressedBlockSize)) << c.what;
    STATSTG stat;
    object->Stat(&stat, STATFLAG_NONAME);
    EXPECT_LE(stat.cbSize.QuadPart, ULONGLONG(kCompressedBlockSize)) << c.what;
    HRESULT hr = S_OK;
    EXPECT_EQ(ReadStorageBytes(object, 2 * kCompressedBlockSize, 16, &hr), "") << c.what;
    ASSERT_TRUE(root) << c.what;
    EXPECT_EQ(vnf_test::ReadStorageTree(root.Get()).items.at("Cache1/Info").bytes, Pattern(3000, 1)) << c.what;
    root.Reset();
    ReleaseCompressedStorage(storage);
  }
}

TEST(GCompressedStorage, BadImagesFailTheLoad) {
  const std::string bytes = SmallDocument();
  const std::string good = Image(uint32_t(bytes.size()), bytes.size(), bytes);
  struct Case {
    const char* what;
    std::string image;
    HRESULT expected;
  } cases[] = {
      {"size word cut short", good.substr(0, 3), STG_E_READFAULT},
      {"STATSTG cut short", good.substr(0, 40), STG_E_READFAULT},
      {"header without blocks", good.substr(0, 76), S_OK},  // a fresh compound file
      {"size word above the cap", U32(kMaxCompressedStorageBytes + 1) + good.substr(4), STG_E_MEDIUMFULL},
      {"size word of 4 GB - 1", U32(0xFFFFFFFFu) + good.substr(4), STG_E_MEDIUMFULL},
  };
  for (const Case& c : cases) {
    ICompressedStorage* storage = nullptr;
    ASSERT_EQ(CreateCompressedStorage(&storage, nullptr, nullptr, 0), S_OK);
    ByteStream* source = new ByteStream(std::make_shared<std::string>(c.image));
    EXPECT_EQ(storage->Load(source, kReadOnly), c.expected) << c.what;
    source->Release();
    GCompressedStorage* object = static_cast<GCompressedStorage*>(storage);
    ComRef<IStorage> root(storage->GetStorage());
    EXPECT_EQ(bool(root), SUCCEEDED(c.expected)) << c.what;
    // After a failed load no root opens, the size is 0, and each block starts with 16 zero bytes.
    if (FAILED(c.expected)) {
      EXPECT_EQ(object->logicalSize(), 0u);
      for (int i = 0; i < object->blockCount(); ++i)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(object->Block(i)), 16), std::string(16, '\0'));
    }
    root.Reset();
    ReleaseCompressedStorage(storage);
  }
}

TEST(GCompressedStorage, SmallerImageLeavesNoByteOfTheEarlierOne) {
  ICompressedStorage* storage = nullptr;
  ASSERT_EQ(CreateCompressedStorage(&storage, nullptr, nullptr, 0), S_OK);
  GCompressedStorage* object = static_cast<GCompressedStorage*>(storage);
  // 3 * 65536 + 100 bytes fill four blocks.
  const std::string large = Pattern(3 * 65536 + 100, 5);
  ByteStream* first = new ByteStream(std::make_shared<std::string>(Image(uint32_t(large.size()), large.size(), large)));
  storage->Load(first, kReadOnly);  // no compound file opens: only the blocks matter here
  first->Release();
  EXPECT_EQ(object->blockCount(), 4);

  // A plain source whose image ends inside its first block.
  const std::string small = SmallDocument().substr(0, 5000);
  // The image is cut right after 5000 body bytes, so the source ends inside its first block.
  ByteStream* second = new ByteStream(std::make_shared<std::string>(Image(5000, 5000, small).substr(0, 76 + 5000)));
  storage->Load(second, kReadOnly);
  second->Release();
  EXPECT_EQ(object->logicalSize(), 5000u);
  HRESULT hr = S_OK;
  // ReadAt copies its last chunk to the block end: the tail must be zero.
  EXPECT_EQ(ReadStorageBytes(object, 4990, 1000, &hr), small.substr(4990) + std::string(990, '\0'));

  // mkstemp makes a unique file, which is closed so that DumpToFile can write to it by path.
  char path[] = "/tmp/vnf-dump-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(storage->DumpToFile(path), S_OK);
  std::ifstream in(path, std::ios::binary);
  std::stringstream dumped;
  dumped << in.rdbuf();
  std::remove(path);
  // The dump holds every block: the 5000 loaded bytes, then zeros where the larger image was.
  const std::string expected = small + std::string(size_t(object->blockCount()) * 65536 - 5000, '\0');
  EXPECT_TRUE(dumped.str() == expected);
  EXPECT_EQ(storage->DumpToFile("/nonexistent-folder/dump"), E_FAIL);
  ReleaseCompressedStorage(storage);
}

TEST(GCompressedStorage, SaveReportsAFailedWriteAndStillReopens) {
  ICompressedStorage* storage = nullptr;
  ComRef<IStorage> root;
  ASSERT_EQ(CreateCompressedStorage(&storage, root.Out(), nullptr, 0), S_OK);
  FillDocument(root.Get());
  root.Reset();
  // The writes fail at once, after the 76-byte header, or after the header and one block. The
  // target holds exactly the bytes allowed.
  for (long long budget : {0ll, 76ll, 76ll + 65536}) {
    ByteStream* target = new ByteStream;
    target->FailWritesAfter(budget);
    EXPECT_EQ(storage->Save(target), STG_E_MEDIUMFULL) << budget;
    EXPECT_EQ(target->bytes().size(), size_t(budget));
    target->Release();
    // After each failed save, the document reopens with its streams intact.
    ComRef<IStorage> reopened(storage->GetStorage());
    ASSERT_TRUE(reopened);
    EXPECT_EQ(vnf_test::ReadStorageTree(reopened.Get()).items.at("Cache7/Info").bytes, Pattern(40, 'n'));
  }
  // A null target is rejected with E_POINTER.
  EXPECT_EQ(storage->Save(nullptr), E_POINTER);
  ReleaseCompressedStorage(storage);
}

}  // namespace
