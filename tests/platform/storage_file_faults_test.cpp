// Compound files on a disk that fails: reads that break off with EIO, and
// writes and size changes that fail, at every call of the kind in turn.
// What each test keeps is said where it stands. Contents are compared whole
// but not printed: a failure would print hundreds of kilobytes.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <string>

#include "platform/storage.h"
#include "tests/support/com_ref.h"
#include "tests/support/compound_file_builder.h"
#include "tests/support/io_fault_guard.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/settled_file.h"
#include "tests/support/storage_tree.h"

using vnf_test::ComRef;
using vnf_test::CompoundFileBuilder;
using vnf_test::IoFaultGuard;
using vnf_test::ReadStorageFile;
using vnf_test::StorageReading;

namespace {

constexpr DWORD kDocument = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ;
constexpr DWORD kDirectRead = STGM_SHARE_EXCLUSIVE | STGM_READ;
constexpr DWORD kReadWrite = STGM_SHARE_EXCLUSIVE | STGM_READWRITE;

// Streams in the mini stream and outside it, in a storage and at the root,
// long enough that a pinned document is read through its windows.
CompoundFileBuilder Sample() {
  CompoundFileBuilder b;
  b.Stream("Small", std::string(300, 's'));
  b.Stream("Large", std::string(200000, 'L'));
  b.Stream("Sub/Inner", std::string(3000, 'i'));
  b.Stream("Sub/Big", std::string(70000, 'b'));
  return b;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Stamps the file a day ahead, so that a read-only document open never
// takes it for settled, and copies it whatever the time it takes.
void StampInTheFuture(const std::string& path) {
  struct timeval ahead[2] = {{time(nullptr) + 86400, 0}, {time(nullptr) + 86400, 0}};
  ASSERT_EQ(0, utimes(path.c_str(), ahead));
}

class StorageFileFaults : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const CompoundFileBuilder& builder) {
    const std::string path = folder_.PathOf(name);
    EXPECT_TRUE(builder.WriteTo(path));
    return path;
  }
  vnf_test::ScratchFolder folder_{"vnf-storage-faults"};
};

// A read that fails part-way, at each read of the file in turn, once or for
// good: the open or the read that met it fails, never S_OK with fewer bytes;
// once the storage is released, the file opens again and reads whole. Under
// AddressSanitizer no failed open leaks. The read-only document open copies
// a file it cannot take for settled, and reads a settled one in place
// through its read-ahead windows; the direct open reads in place.
TEST_F(StorageFileFaults, AReadThatFailsPartWayIsAnErrorNeverLessData) {
  const std::string fresh = Write("fresh.cfb", Sample());
  StampInTheFuture(fresh);
  const std::string settled = Write("settled.cfb", Sample());
  vnf_test::WaitUntilSettled(settled);
  struct Case {
    const char* what;
    DWORD mode;
    const std::string& path;
  } cases[] = {
      {"document, copied", kDocument, fresh},
      {"document, in place", kDocument, settled},
      {"direct", kDirectRead, fresh},
  };
  for (const Case& c : cases) {
    const std::string& path = c.path;
    const StorageReading whole = ReadStorageFile(path, c.mode);
    ASSERT_EQ(S_OK, whole.result) << c.what;
    for (LONG count : {1, -1}) {
      LONG failed = 0;
      for (LONG k = 0;; ++k) {
        StorageReading reading;
        LONG taken = 0;
        {
          IoFaultGuard fault(IO_READ, k, count, EIO);
          reading = ReadStorageFile(path, c.mode);
          taken = fault.taken();
        }
        if (taken == 0) break;
        if (SUCCEEDED(reading.result)) {
          EXPECT_TRUE(whole.contents == reading.contents) << c.what << ", k " << k << ", count " << count;
        } else {
          ++failed;
        }
        const StorageReading again = ReadStorageFile(path, c.mode);
        EXPECT_EQ(S_OK, again.result) << c.what << ", k " << k;
        EXPECT_TRUE(whole.contents == again.contents) << c.what << ", k " << k;
      }
      EXPECT_GT(failed, 0) << c.what << ", count " << count;
    }
  }
}

// A writer of the file at path: opens it, and makes changes that grow it
// (a stream overwritten in part, one cut short, one new, one grown inside a
// storage), committing each as it goes.
class Writer {
 public:
  HRESULT Open(const std::string& path, DWORD mode) {
    return StgOpenStorage(vnf_test::Utf16(path).c_str(), nullptr, mode, nullptr, 0, root_.Out());
  }
  // The first failure of any call, or S_OK.
  HRESULT Change() {
    HRESULT hr = Write(root_.Get(), u"Large", false, 1000, std::string(5000, 'M'), -1);
    if (SUCCEEDED(hr)) hr = Write(root_.Get(), u"Small", false, 0, "", 10);
    if (SUCCEEDED(hr)) hr = Write(root_.Get(), u"New", true, 0, std::string(9000, 'n'), -1);
    if (SUCCEEDED(hr)) {
      ComRef<IStorage> sub;
      hr = root_->OpenStorage(u"Sub", nullptr, kReadWrite, nullptr, 0, sub.Out());
      if (SUCCEEDED(hr)) hr = Write(sub.Get(), u"Big", false, 70000, std::string(30000, 'B'), 120000);
      if (SUCCEEDED(hr)) hr = sub->Commit(STGC_DEFAULT);
    }
    if (SUCCEEDED(hr)) hr = root_->Commit(STGC_DEFAULT);
    return hr;
  }
  HRESULT Commit() { return root_->Commit(STGC_DEFAULT); }
  void Close() { root_.Reset(); }

 private:
  // Sets the stream's size (unless size is -1), then writes bytes at at.
  static HRESULT Write(IStorage* storage, const char16_t* name, bool create, uint64_t at, const std::string& bytes,
                       int64_t size) {
    ComRef<IStream> stream;
    HRESULT hr = create ? storage->CreateStream(name, kReadWrite, 0, 0, stream.Out())
                        : storage->OpenStream(name, nullptr, kReadWrite, 0, stream.Out());
    if (FAILED(hr)) return hr;
    if (size >= 0) {
      ULARGE_INTEGER length;
      length.QuadPart = uint64_t(size);
      hr = stream->SetSize(length);
      if (FAILED(hr)) return hr;
    }
    LARGE_INTEGER offset;
    offset.QuadPart = int64_t(at);
    hr = stream->Seek(offset, STREAM_SEEK_SET, nullptr);
    ULONG put = 0;
    if (SUCCEEDED(hr) && !bytes.empty()) hr = stream->Write(bytes.data(), ULONG(bytes.size()), &put);
    if (SUCCEEDED(hr)) hr = stream->Commit(STGC_DEFAULT);
    return hr;
  }

  ComRef<IStorage> root_;
};

struct WriteFault {
  IoCall call;
  int error;
  LONG count;
};

std::string Describe(const WriteFault& f, LONG k) {
  return "call " + std::to_string(f.call) + ", errno " + std::to_string(f.error) + ", count " +
         std::to_string(f.count) + ", k " + std::to_string(k);
}

// A transacted root writes its file at Commit alone, by putting a new file
// in its place. A Commit that fails at any call it makes of the file system
// (making the new file, writing it, setting its mode, syncing it, naming it,
// renaming it over the old one) fails and leaves the file as it was before
// the call, byte for byte, with nothing beside it; the changes stay in the
// root, and the next Commit writes them. Only a failed sync of the folder,
// after the rename, leaves the new file in place while the Commit fails. A
// disk that is full from the first write on changes nothing. Where the
// folder refuses a new file the file is written in place, and a failed
// write or read of its bytes there leaves it as it was too.
TEST_F(StorageFileFaults, ATransactedCommitThatFailsLeavesTheFileAsItWas) {
  const std::string path = folder_.PathOf("transacted.cfb");
  ASSERT_TRUE(Sample().WriteTo(path));
  Writer reference;
  ASSERT_EQ(S_OK, reference.Open(path, kReadWrite | STGM_TRANSACTED));
  ASSERT_EQ(S_OK, reference.Change());
  reference.Close();
  const StorageReading changed = ReadStorageFile(path, kDocument);
  ASSERT_EQ(S_OK, changed.result);
  struct Case {
    WriteFault fault;
    bool folderRefuses;  // the folder lets no new file be made in it
  } cases[] = {
      {{IO_OPEN, EIO, 1}, false},    {{IO_WRITE, EIO, 1}, false},    {{IO_WRITE, ENOSPC, 1}, false},
      {{IO_WRITE, ENOSPC, -1}, false}, {{IO_MODE, EPERM, 1}, false},   {{IO_SYNC, EIO, 1}, false},
      {{IO_RENAME, EIO, 1}, false},  {{IO_SIZE, EIO, 1}, false},     {{IO_WRITE, EIO, 1}, true},
      {{IO_READ, EIO, 1}, true},
  };
  for (const Case& c : cases) {
    const WriteFault& f = c.fault;
    const std::string what = Describe(f, 0) + (c.folderRefuses ? ", in place" : "");
    LONG failed = 0;
    for (LONG k = 0;; ++k) {
      ASSERT_TRUE(Sample().WriteTo(path));
      const std::string before = FileBytes(path);
      Writer writer;
      ASSERT_EQ(S_OK, writer.Open(path, kReadWrite | STGM_TRANSACTED));
      HRESULT hr = S_OK;
      LONG taken = 0;
      {
        // The first open a Commit makes is of the folder.
        IoFaultGuard refusal(IO_OPEN, 0, c.folderRefuses ? -1 : 0, EACCES);
        IoFaultGuard fault(f.call, k, f.count, f.error);
        hr = writer.Change();
        taken = fault.taken();
      }
      if (taken == 0) break;
      const std::string where = what + ", k " + std::to_string(k);
      if (FAILED(hr)) {
        ++failed;
        if (before != FileBytes(path)) {
          // Only the folder's sync comes after the rename.
          EXPECT_TRUE(f.call == IO_SYNC && k == 1) << where;
          EXPECT_TRUE(changed.contents == ReadStorageFile(path, kDocument).contents) << where;
        }
        EXPECT_EQ("transacted.cfb", folder_.Entries()) << where;
        EXPECT_EQ(S_OK, writer.Commit()) << where;
      }
      writer.Close();
      EXPECT_EQ("transacted.cfb", folder_.Entries()) << where;
      const StorageReading after = ReadStorageFile(path, kDocument);
      EXPECT_EQ(S_OK, after.result) << where;
      EXPECT_TRUE(changed.contents == after.contents) << where;
      if (f.count < 0) break;
    }
    EXPECT_GT(failed, 0) << what;
  }
}

// A direct root writes each change to its file as it is made, and the
// file's tables at each Commit and at its final Release. A call that fails
// at any write or size change of the file fails; the root's Release then
// leaves a readable compound file, whose streams the writer did not touch
// read as they did.
TEST_F(StorageFileFaults, ADirectWriteThatFailsLeavesAReadableFile) {
  const std::string path = folder_.PathOf("direct.cfb");
  ASSERT_TRUE(Sample().WriteTo(path));
  const StorageReading old = ReadStorageFile(path, kDocument);
  ASSERT_NE(std::string::npos, old.contents.find("Sub/Inner=" + std::string(3000, 'i') + "\n"));
  const WriteFault faults[] = {
      {IO_WRITE, EIO, 1}, {IO_WRITE, ENOSPC, 1}, {IO_TRUNCATE, ENOSPC, 1},
  };
  for (const WriteFault& f : faults) {
    LONG failed = 0;
    for (LONG k = 0;; ++k) {
      ASSERT_TRUE(Sample().WriteTo(path));
      Writer writer;
      ASSERT_EQ(S_OK, writer.Open(path, kReadWrite));
      HRESULT hr = S_OK;
      LONG taken = 0;
      {
        IoFaultGuard fault(f.call, k, f.count, f.error);
        hr = writer.Change();
        taken = fault.taken();
      }
      writer.Close();
      if (taken == 0) break;
      if (FAILED(hr)) ++failed;
      const StorageReading after = ReadStorageFile(path, kDocument);
      EXPECT_EQ(S_OK, after.result) << Describe(f, k);
      EXPECT_NE(std::string::npos, after.contents.find("Sub/Inner=" + std::string(3000, 'i') + "\n"))
          << Describe(f, k);
    }
    EXPECT_GT(failed, 0) << Describe(f, 0);
  }
}

}  // namespace
