// Opening a compound file on disk while memory runs out, at each allocation
// of the open in turn and of the first storage and stream opened below its
// root and the stream's first read: each call answers
// STG_E_INSUFFICIENTMEMORY or works, and once
// everything is released no descriptor is left open. The memory of a failed
// open is the leak check's (the AddressSanitizer stage runs with it on).
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/time.h>

#include <ctime>
#include <string>

#include "platform/storage.h"
#include "tests/support/allocation_faults.h"
#include "tests/support/com_ref.h"
#include "tests/support/compound_file_builder.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/settled_file.h"

using vnf_test::AllocationShortage;

namespace {

constexpr DWORD kChild = STGM_SHARE_EXCLUSIVE | STGM_READ;

// The descriptors the process holds (the listing's own among them, both
// times alike).
int OpenDescriptors() {
  DIR* listing = opendir("/proc/self/fd");
  if (listing == nullptr) return -1;
  int count = 0;
  while (readdir(listing) != nullptr) ++count;
  closedir(listing);
  return count;
}

vnf_test::CompoundFileBuilder Sample() {
  vnf_test::CompoundFileBuilder b;
  b.Stream("Small", std::string(300, 's'));
  b.Stream("Large", std::string(200000, 'L'));
  b.Stream("Sub/Inner", std::string(3000, 'i'));
  return b;
}

// The open and the first lookups below the root, each either working or
// answering the shortage; what the stream reads when all worked, in a
// buffer of its own: the test makes no allocation of its own while the
// shortage is planned.
struct Opening {
  HRESULT open = E_FAIL, storage = E_FAIL, stream = E_FAIL, read = E_FAIL;
  char buffer[4000] = {};
  ULONG got = 0;
  std::string Bytes() const { return std::string(buffer, got); }
};

Opening OpenAndRead(const std::u16string& name, DWORD mode) {
  Opening o;
  ComRef<IStorage> root;
  o.open = StgOpenStorage(name.c_str(), nullptr, mode, nullptr, 0, root.Out());
  if (FAILED(o.open)) return o;
  ComRef<IStorage> sub;
  o.storage = root->OpenStorage(u"Sub", nullptr, kChild, nullptr, 0, sub.Out());
  if (FAILED(o.storage)) return o;
  ComRef<IStream> stream;
  o.stream = sub->OpenStream(u"Inner", nullptr, kChild, 0, stream.Out());
  if (FAILED(o.stream)) return o;
  o.read = stream->Read(o.buffer, ULONG(sizeof(o.buffer)), &o.got);
  return o;
}

bool WorkedOrShort(HRESULT hr) { return hr == S_OK || hr == STG_E_INSUFFICIENTMEMORY; }

// Every mode that reaches the file another way: in place, copied into a
// private image, or read in place as its own snapshot once it has settled.
TEST(StorageOpenShortage, EveryAllocationOfAnOpenLeavesNoDescriptorAndAnswersTheShortage) {
  vnf_test::ScratchFolder folder("vnf-open-shortage");
  const std::string fresh = folder.PathOf("fresh.cfb");
  const std::string settled = folder.PathOf("settled.cfb");
  ASSERT_TRUE(Sample().WriteTo(fresh));
  ASSERT_TRUE(Sample().WriteTo(settled));
  // A day ahead: a read-only document open never takes it for settled, and
  // copies it.
  struct timeval ahead[2] = {{time(nullptr) + 86400, 0}, {time(nullptr) + 86400, 0}};
  ASSERT_EQ(0, utimes(fresh.c_str(), ahead));
  vnf_test::WaitUntilSettled(settled);
  struct Case {
    const char* what;
    const std::string& path;
    DWORD mode;
  } cases[] = {
      {"direct read", fresh, STGM_SHARE_EXCLUSIVE | STGM_READ},
      {"direct read-write", fresh, STGM_SHARE_EXCLUSIVE | STGM_READWRITE},
      {"transacted read, copied", fresh, STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ},
      {"transacted read, in place", settled, STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ},
      {"transacted read-write", fresh, STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE | STGM_READWRITE},
  };
  for (const Case& c : cases) {
    const std::u16string name = vnf_test::Utf16(c.path);
    ASSERT_TRUE(OpenAndRead(name, c.mode).Bytes() == std::string(3000, 'i')) << c.what;
    long shortages = 0;
    for (long k = 0;; ++k) {
      const int before = OpenDescriptors();
      Opening o;
      bool spent = false;
      {
        AllocationShortage shortage(k);
        o = shortage.Run([&] { return OpenAndRead(name, c.mode); });
        spent = shortage.Spent();
      }
      if (!spent) break;
      ++shortages;
      EXPECT_EQ(before, OpenDescriptors()) << c.what << ", allocation " << k;
      EXPECT_TRUE(WorkedOrShort(o.open)) << c.what << ", allocation " << k << ": " << std::hex << o.open;
      if (o.open == S_OK) {
        EXPECT_TRUE(WorkedOrShort(o.storage)) << c.what << ", allocation " << k;
      }
      if (o.storage == S_OK) {
        EXPECT_TRUE(WorkedOrShort(o.stream)) << c.what << ", allocation " << k;
      }
      if (o.stream == S_OK) {
        EXPECT_TRUE(WorkedOrShort(o.read)) << c.what << ", allocation " << k;
      }
      if (o.read == S_OK) {
        EXPECT_TRUE(o.Bytes() == std::string(3000, 'i')) << c.what << ", allocation " << k;
      }
    }
    EXPECT_GT(shortages, 10) << c.what;
    EXPECT_TRUE(OpenAndRead(name, c.mode).Bytes() == std::string(3000, 'i')) << c.what;
  }
}

}  // namespace
