// The lock bytes, and the engine's contract with any ILockBytes: the size is
// Stat's, and a read that delivers less than it asked for is a read fault.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/storage.h"
#include "tests/support/com_ref.h"
#include "tests/support/compound_file_builder.h"
#include "tests/support/storage_tree.h"

using vnf_test::ComRef;
using vnf_test::CompoundFileBuilder;

namespace {

constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

// An ILockBytes over fixed bytes that can misbehave: report a size of its
// choosing, deliver short reads past a point while saying S_OK, or fail. It
// notes every read it is asked for.
class FaultyLockBytes final : public ILockBytes {
 public:
  explicit FaultyLockBytes(std::vector<uint8_t> bytes) : statSize_(bytes.size()), bytes_(std::move(bytes)) {}

  struct Read {
    uint64_t offset;
    ULONG count;
    const void* into;
  };

  uint64_t statSize_;
  uint64_t shortFrom_ = ~uint64_t(0);  // reads reaching past here deliver only up to it
  HRESULT failure_ = S_OK;             // returned by every ReadAt when set
  std::vector<Read> reads_;

  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }
  HRESULT ReadAt(ULARGE_INTEGER offset, void* pv, ULONG cb, ULONG* read) override {
    reads_.push_back(Read{offset.QuadPart, cb, pv});
    *read = 0;
    if (FAILED(failure_)) return failure_;
    uint64_t end = std::min<uint64_t>({offset.QuadPart + cb, bytes_.size(), shortFrom_});
    if (offset.QuadPart < end) {
      *read = ULONG(end - offset.QuadPart);
      std::memcpy(pv, bytes_.data() + offset.QuadPart, *read);
    }
    // Whatever was not delivered is poison: using it would show.
    std::memset(static_cast<uint8_t*>(pv) + *read, 0xCD, cb - *read);
    return S_OK;
  }
  HRESULT WriteAt(ULARGE_INTEGER, const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
  HRESULT Flush() override { return S_OK; }
  HRESULT SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG* st, DWORD) override {
    std::memset(st, 0, sizeof(*st));
    st->type = STGTY_LOCKBYTES;
    st->cbSize.QuadPart = statSize_;
    return S_OK;
  }
  ULONG refs_ = 1;

 private:
  std::vector<uint8_t> bytes_;
};

vnf_test::CompoundFileImage Sample() {
  return CompoundFileBuilder().Stream("Small", std::string(100, 's')).Stream("Large", std::string(20000, 'L')).BuildImage();
}

}  // namespace

TEST(MemoryLockBytes, GrowsOnWriteAndReadsShortAtTheEnd) {
  ComRef<ILockBytes> bytes;
  ASSERT_EQ(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Out()));
  ULARGE_INTEGER at;
  at.QuadPart = 70000;
  ULONG n = 0;
  ASSERT_EQ(S_OK, bytes->WriteAt(at, "0123456789", 10, &n));
  EXPECT_EQ(10u, n);
  STATSTG st{};
  ASSERT_EQ(S_OK, bytes->Stat(&st, STATFLAG_DEFAULT));
  EXPECT_EQ(70010u, st.cbSize.QuadPart);
  EXPECT_EQ(DWORD(STGTY_LOCKBYTES), st.type);
  char buffer[100];
  at.QuadPart = 0;
  ASSERT_EQ(S_OK, bytes->ReadAt(at, buffer, 100, &n));
  EXPECT_EQ(100u, n);
  EXPECT_EQ(std::string(100, '\0'), std::string(buffer, 100));
  at.QuadPart = 70005;
  ASSERT_EQ(S_OK, bytes->ReadAt(at, buffer, 100, &n));
  EXPECT_EQ("56789", std::string(buffer, n));
  at.QuadPart = 5;
  ASSERT_EQ(S_OK, bytes->SetSize(at));
  at.QuadPart = 0;
  ASSERT_EQ(S_OK, bytes->ReadAt(at, buffer, 100, &n));
  EXPECT_EQ(5u, n);
  EXPECT_EQ(STG_E_INVALIDFUNCTION, bytes->LockRegion(at, at, LOCK_WRITE));
  ILockBytes* same = nullptr;
  ASSERT_EQ(S_OK, bytes->QueryInterface(IID_ILockBytes, reinterpret_cast<void**>(&same)));
  EXPECT_EQ(bytes.Get(), same);
  same->Release();
}

TEST(LockBytesContract, ShortReadsAreReadFaults) {
  vnf_test::CompoundFileImage image = Sample();
  {
    FaultyLockBytes bytes(image.bytes);
    bytes.shortFrom_ = 100;  // inside the header
    IStorage* root = nullptr;
    EXPECT_EQ(STG_E_READFAULT, StgOpenStorageOnILockBytes(&bytes, nullptr, kRead, nullptr, 0, &root));
    EXPECT_EQ(nullptr, root);
    EXPECT_EQ(1u, bytes.refs_);
  }
  {
    FaultyLockBytes bytes(image.bytes);
    uint64_t large = image.SectorOffset(image.StartSector("Large"));
    bytes.shortFrom_ = large + 1000;
    ComRef<IStorage> root;
    ASSERT_EQ(S_OK, StgOpenStorageOnILockBytes(&bytes, nullptr, kRead, nullptr, 0, root.Out()));
    vnf_test::StorageTree tree = vnf_test::ReadStorageTree(root.Get());
    EXPECT_EQ(std::string(100, 's'), tree.items["Small"].bytes);
    EXPECT_EQ(STG_E_READFAULT, tree.items["Large"].result);
    // Nothing that the lock bytes did not deliver reaches the reader.
    EXPECT_EQ(std::string::npos, tree.items["Large"].bytes.find('\xCD'));
    root.Reset();
    EXPECT_EQ(1u, bytes.refs_);
  }
  {
    FaultyLockBytes bytes(image.bytes);
    bytes.failure_ = STG_E_READFAULT;
    IStorage* root = nullptr;
    EXPECT_EQ(STG_E_READFAULT, StgOpenStorageOnILockBytes(&bytes, nullptr, kRead, nullptr, 0, &root));
  }
}

TEST(LockBytesContract, TheSizeComesFromStat) {
  vnf_test::CompoundFileImage image = Sample();
  FaultyLockBytes bytes(image.bytes);
  // The lock bytes hold more than they say, as an in-memory image whose
  // stored size word is smaller than its blocks does: the rest is not file,
  // and what lay there is lost.
  bytes.statSize_ = image.SectorOffset(image.StartSector("Large")) + 512;
  ComRef<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorageOnILockBytes(&bytes, nullptr, kRead, nullptr, 0, root.Out()));
  vnf_test::StorageTree tree = vnf_test::ReadStorageTree(root.Get());
  EXPECT_EQ(std::string(100, 's'), tree.items["Small"].bytes);
  EXPECT_EQ(STG_E_READFAULT, tree.items["Large"].result);
  EXPECT_EQ(std::string(512, 'L'), tree.items["Large"].bytes);
}

namespace {

// A stream's units (sectors, or mini sectors in the mini stream, which the
// builder keeps in one run) in the chain order given, with the links set so.
struct Hops {
  const char* name;
  bool mini;
  std::vector<uint32_t> order;  // indexes into the stream's units as built
  size_t runs;                  // of consecutive units in that order
};

std::vector<uint32_t> Ascending(uint32_t from, uint32_t to) {
  std::vector<uint32_t> units;
  for (uint32_t i = from; i < to; ++i) units.push_back(i);
  return units;
}

std::vector<uint32_t> Joined(std::vector<std::vector<uint32_t>> parts) {
  std::vector<uint32_t> all;
  for (const std::vector<uint32_t>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace

// A Read of a whole stream asks the lock bytes for each run of consecutive
// units once, straight into the caller's buffer.
TEST(LockBytesContract, EachRunOfAChainIsOneReadIntoTheCallersBuffer) {
  const Hops cases[] = {
      {"one run", false, Ascending(0, 40), 1},
      {"three runs", false, Joined({Ascending(0, 20), Ascending(30, 40), Ascending(20, 30)}), 3},
      {"runs of one and two units", false, Joined({Ascending(20, 40), {3, 1, 2, 0}, Ascending(4, 20)}), 5},
      {"mini, one run", true, Ascending(0, 24), 1},
      {"mini, three runs", true, Joined({Ascending(0, 8), Ascending(16, 24), Ascending(8, 16)}), 3},
  };
  for (const Hops& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t size = c.mini ? 24 * 64 - 10 : 40 * 512 - 10;
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = char(i * 7 + i / 64);
    vnf_test::CompoundFileImage f = CompoundFileBuilder().Stream("A", data).Stream("B", std::string(5000, 'b')).BuildImage();
    const uint32_t unit = c.mini ? 64 : f.SectorBytes();
    const uint32_t first = f.StartSector("A");
    auto place = [&](uint32_t u) {
      return c.mini ? f.SectorOffset(f.firstMiniStreamSector) + uint64_t(u) * 64 : f.SectorOffset(u);
    };
    auto link = [&](uint32_t u) {
      return c.mini ? f.SectorOffset(f.firstMiniFatSector) + uint64_t(u) * 4 : f.FatEntryOffset(u);
    };
    std::string want;
    for (size_t i = 0; i < c.order.size(); ++i) {
      const uint32_t u = first + c.order[i];
      f.PutU32(link(u), i + 1 < c.order.size() ? first + c.order[i + 1] : 0xFFFFFFFE);
      want.append(reinterpret_cast<const char*>(f.bytes.data() + place(u)), unit);
    }
    want.resize(size);
    f.PutU32(f.EntryOffset("A") + vnf_test::CompoundFileImage::kStart, first + c.order[0]);
    FaultyLockBytes bytes(f.bytes);
    ComRef<IStorage> root;
    ASSERT_EQ(S_OK, StgOpenStorageOnILockBytes(&bytes, nullptr, kRead, nullptr, 0, root.Out()));
    ComRef<IStream> stream;
    ASSERT_EQ(S_OK, root->OpenStream(u"A", nullptr, kRead, 0, stream.Out()));
    bytes.reads_.clear();
    std::vector<char> buffer(1 << 20);
    ULONG got = 0;
    ASSERT_EQ(S_OK, stream->Read(buffer.data(), ULONG(buffer.size()), &got));
    EXPECT_TRUE(std::string(buffer.data(), got) == want);
    ASSERT_EQ(c.runs, bytes.reads_.size());
    size_t delivered = 0;
    for (const FaultyLockBytes::Read& read : bytes.reads_) {
      EXPECT_EQ(static_cast<const void*>(buffer.data() + delivered), read.into);
      delivered += read.count;
    }
    EXPECT_EQ(size, delivered);
  }
}
