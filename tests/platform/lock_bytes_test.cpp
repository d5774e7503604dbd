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
// choosing, deliver short reads past a point while saying S_OK, or fail.
class FaultyLockBytes final : public ILockBytes {
 public:
  explicit FaultyLockBytes(std::vector<uint8_t> bytes) : statSize_(bytes.size()), bytes_(std::move(bytes)) {}

  uint64_t statSize_;
  uint64_t shortFrom_ = ~uint64_t(0);  // reads reaching past here deliver only up to it
  HRESULT failure_ = S_OK;             // returned by every ReadAt when set

  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }
  HRESULT ReadAt(ULARGE_INTEGER offset, void* pv, ULONG cb, ULONG* read) override {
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
  // stored size word is smaller than its blocks does: the rest is not file.
  bytes.statSize_ = image.SectorOffset(image.StartSector("Large")) + 512;
  ComRef<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorageOnILockBytes(&bytes, nullptr, kRead, nullptr, 0, root.Out()));
  vnf_test::StorageTree tree = vnf_test::ReadStorageTree(root.Get());
  EXPECT_EQ(std::string(100, 's'), tree.items["Small"].bytes);
  EXPECT_EQ(STG_E_DOCFILECORRUPT, tree.items["Large"].result);
  EXPECT_EQ(std::string(512, 'L'), tree.items["Large"].bytes);
}
