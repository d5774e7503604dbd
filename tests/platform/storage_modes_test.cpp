// Open modes as the readers use them: the read-only transacted snapshot of a
// document, share-exclusive children, direct read-write lock bytes, and the
// checks of modes, names and files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/storage.h"
#include "tests/support/com_ref.h"
#include "tests/support/compound_file_builder.h"
#include "tests/support/settled_file.h"
#include "tests/support/storage_tree.h"

using vnf_test::ComRef;
using vnf_test::CompoundFileBuilder;

namespace {

// The mode the readers open a whole document with: a read-only transacted snapshot that denies
// nothing to others.
constexpr DWORD kDocument = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ;  // 0x10040
// Children of a document must be opened share-exclusive. The same mode also serves for a direct
// read-only root.
constexpr DWORD kChild = STGM_SHARE_EXCLUSIVE | STGM_READ;                       // 0x10
constexpr DWORD kReadWrite = STGM_SHARE_EXCLUSIVE | STGM_READWRITE;              // 0x12
// StgOpenStorage refuses this mode, as RootModesAreChecked shows. The create calls, CreateStream
// and CreateStorage take it.
constexpr DWORD kCreate = STGM_CREATE | kReadWrite;                              // 0x1012

class StorageFiles : public ::testing::Test {
 protected:
  // The folder's name carries the process id and the test's name, so tests run at once do not
  // share files. It is emptied first so that files left from an earlier run cannot change a
  // result.
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::temp_directory_path() /
              ("vnf-storage-" + std::to_string(getpid()) + "-" + info->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  static std::u16string Wide(const std::string& path) { return vnf_test::Utf16(path); }

  static std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // "r+b" neither creates nor truncates: the bytes go over the start of the file, and whatever
  // lies beyond them stays. A missing file fails the assertion.
  static void Overwrite(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
  }

  std::filesystem::path folder_;
};

// A document as the readers expect one.
CompoundFileBuilder Document(char fill) {
  // Three streams, two levels deep in storages, every byte the fill. Two calls that differ only in
  // fill give the same stream sizes.
  CompoundFileBuilder b;
  b.Stream("BODYSTORE/Body1p_b", std::string(10, fill));
  b.Stream("Display/Styles/DefaultStyles", std::string(12, fill));
  b.Stream("Display/Cache1/L0-T1", std::string(10000, fill));
  return b;
}

// Opens the stream share-exclusive and reads up to 20000 bytes in one call, keeping only what the
// call reports. A failed open gives "error", but a failed Read is not told apart: it gives only
// the bytes it reported, an empty string when it reports none.
std::string Read(IStorage* storage, const char16_t* name) {
  ComRef<IStream> stream;
  HRESULT hr = storage->OpenStream(name, nullptr, kChild, 0, stream.Out());
  if (FAILED(hr)) return "error";
  std::string out(20000, '\0');
  ULONG got = 0;
  stream->Read(&out[0], ULONG(out.size()), &got);
  out.resize(got);
  return out;
}

}  // namespace

// A read-only transacted open, a full read of its tree and even a Commit with STGC_OVERWRITE must
// leave the file's bytes and its modification time exactly as they were.
TEST_F(StorageFiles, SnapshotOpenNeverTouchesTheFile) {
  std::string path = Path("doc.vnd");
  ASSERT_TRUE(Document('a').WriteTo(path));
  // An old modification time, so that any write would show.
  struct timeval times[2] = {{1000000000, 123456}, {1000000000, 123456}};
  ASSERT_EQ(0, utimes(path.c_str(), times));
  std::string before = FileBytes(path);
  {
    ComRef<IStorage> root;
    ASSERT_EQ(S_OK, StgOpenStorage(Wide(path).c_str(), nullptr, kDocument, nullptr, 0, root.Out()));
    vnf_test::StorageTree tree = vnf_test::ReadStorageTree(root.Get());
    EXPECT_EQ(S_OK, tree.result);
    EXPECT_EQ(std::string(10000, 'a'), tree.items["Display/Cache1/L0-T1"].bytes);
    // On this read-only snapshot Commit still reports S_OK; the checks after the scope show that
    // it wrote nothing.
    EXPECT_EQ(S_OK, root->Commit(STGC_OVERWRITE));
    STATSTG st{};
    ASSERT_EQ(S_OK, root->Stat(&st, STATFLAG_DEFAULT));
    EXPECT_EQ(Wide(path), std::u16string(st.pwcsName));
    // Stat gives back the mode as it was asked for. pwcsName is allocated for the caller, hence
    // the CoTaskMemFree.
    EXPECT_EQ(kDocument, st.grfMode);
    CoTaskMemFree(st.pwcsName);
  }
  struct stat after {};
  ASSERT_EQ(0, stat(path.c_str(), &after));
  // Microseconds set through utimes come back as nanoseconds: 123456 µs is 123456000 ns, so even a
  // write that kept the same second would show.
  EXPECT_EQ(1000000000, after.st_mtim.tv_sec);
  EXPECT_EQ(123456000, after.st_mtim.tv_nsec);
  EXPECT_TRUE(FileBytes(path) == before);
}

// The file is opened right after it is written, without waiting for it to settle. The snapshot's
// contents are fixed at the open: the file is then written over and cut to nothing, and the
// snapshot still gives the old bytes of a short and a long stream.
TEST_F(StorageFiles, SnapshotDoesNotSeeLaterChangesOnDisk) {
  std::string path = Path("doc.vnd");
  ASSERT_TRUE(Document('a').WriteTo(path));
  ComRef<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorage(Wide(path).c_str(), nullptr, kDocument, nullptr, 0, root.Out()));
  // Same layout, other bytes, written over the file in place; then cut.
  Overwrite(path, Document('b').Build());
  ComRef<IStorage> direct;
  // A direct open made after the overwrite sees the new bytes, which proves they reached the file
  // before it is cut.
  ASSERT_EQ(S_OK, StgOpenStorage(Wide(path).c_str(), nullptr, kChild, nullptr, 0, direct.Out()));
  ComRef<IStorage> store;
  ASSERT_EQ(S_OK, direct->OpenStorage(u"BODYSTORE", nullptr, kChild, nullptr, 0, store.Out()));
  EXPECT_EQ(std::string(10, 'b'), Read(store.Get(), u"Body1p_b"));
  // Cut while the direct root is still open; the snapshot is read only after this.
  std::filesystem::resize_file(path, 0);

  ASSERT_EQ(S_OK, root->OpenStorage(u"BODYSTORE", nullptr, kChild, nullptr, 0, store.Out()));
  EXPECT_EQ(std::string(10, 'a'), Read(store.Get(), u"Body1p_b"));
  ComRef<IStorage> display;
  ComRef<IStorage> cache;
  ASSERT_EQ(S_OK, root->OpenStorage(u"Display", nullptr, kChild, nullptr, 0, display.Out()));
  ASSERT_EQ(S_OK, display->OpenStorage(u"Cache1", nullptr, kChild, nullptr, 0, cache.Out()));
  EXPECT_EQ(std::string(10000, 'a'), Read(cache.Get(), u"L0-T1"));
}

// A document whose times have settled is read in place; what changes on
// disk afterwards, written over in place or cut, is never mixed into what the
// snapshot gives: a read of the changed file fails with a read fault, and
// every stream read before the change or without a failure holds the bytes
// of the open.
TEST_F(StorageFiles, ASettledSnapshotNeverMixesInLaterChanges) {
  const std::string before(10000, 'a');
  const struct {
    const char* what;
    bool cut;
  } cases[] = {{"written over", false}, {"cut", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = Path(std::string(c.what) == "cut" ? "cut.vnd" : "over.vnd");
    ASSERT_TRUE(Document('a').WriteTo(path));
    // Unlike the test above, the open follows the wait, so the snapshot reads the file on disk
    // itself when the file changes.
    vnf_test::WaitUntilSettled(path);
    ComRef<IStorage> root;
    ASSERT_EQ(S_OK, StgOpenStorage(Wide(path).c_str(), nullptr, kDocument, nullptr, 0, root.Out()));
    {
      ComRef<IStorage> store;
      ASSERT_EQ(S_OK, root->OpenStorage(u"BODYSTORE", nullptr, kChild, nullptr, 0, store.Out()));
      EXPECT_EQ(std::string(10, 'a'), Read(store.Get(), u"Body1p_b"));
    }
    // This Commit on the read-only snapshot comes before the change, and everything checked below
    // must hold after it.
    EXPECT_EQ(S_OK, root->Commit(STGC_OVERWRITE));

    if (c.cut) {
      std::filesystem::resize_file(path, 0);
    } else {
      Overwrite(path, Document('b').Build());
    }
    // The tree is read after the change. The result must be STG_E_READFAULT, and no stream may
    // hold a 'b', so any stream that does read holds only bytes from before the change.
    vnf_test::StorageTree tree = vnf_test::ReadStorageTree(root.Get());
    EXPECT_EQ(STG_E_READFAULT, tree.result);
    for (const auto& item : tree.items)
      EXPECT_EQ(std::string::npos, item.second.bytes.find('b')) << item.first;
    ComRef<IStorage> display;
    ComRef<IStorage> cache;
    // The large stream must give no bytes at all. Because Read hides a failed stream read, that
    // shows as an empty string, and a failed open as "error". If either storage fails to open,
    // nothing is checked here.
    if (SUCCEEDED(root->OpenStorage(u"Display", nullptr, kChild, nullptr, 0, display.Out())) &&
        SUCCEEDED(display->OpenStorage(u"Cache1", nullptr, kChild, nullptr, 0, cache.Out()))) {
      const std::string read = Read(cache.Get(), u"L0-T1");
      EXPECT_TRUE(read.empty() || read == "error") << read.substr(0, 16);
    }
  }
}

// Within one root, a child opened share-exclusive cannot be opened again while the first is held,
// even by a spelling of its name that differs only in case. A refused open leaves the out pointer
// null.
TEST_F(StorageFiles, ChildOpenShareExclusiveCannotBeOpenedAgain) {
  std::string path = Path("doc.vnd");
  ASSERT_TRUE(Document('a').WriteTo(path));
  ComRef<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorage(Wide(path).c_str(), nullptr, kDocument, nullptr, 0, root.Out()));
  ComRef<IStorage> display;
  ComRef<IStorage> again;
  ASSERT_EQ(S_OK, root->OpenStorage(u"Display", nullptr, kChild, nullptr, 0, display.Out()));
  EXPECT_EQ(STG_E_ACCESSDENIED, root->OpenStorage(u"Display", nullptr, kChild, nullptr, 0, again.Out()));
  EXPECT_EQ(STG_E_ACCESSDENIED, root->OpenStorage(u"DISPLAY", nullptr, kChild, nullptr, 0, again.Out()));
  EXPECT_EQ(nullptr, again.Get());

  ComRef<IStorage> styles;
  ASSERT_EQ(S_OK, display->OpenStorage(u"Styles", nullptr, kChild, nullptr, 0, styles.Out()));
  ComRef<IStream> first;
  ComRef<IStream> second;
  ComRef<IStream> clone;
  ASSERT_EQ(S_OK, styles->OpenStream(u"DefaultStyles", nullptr, kChild, 0, first.Out()));
  EXPECT_EQ(STG_E_ACCESSDENIED, styles->OpenStream(u"DefaultStyles", nullptr, kChild, 0, second.Out()));
  // A clone holds the stream open as well: the name opens again only once both the first stream
  // and its clone are released.
  EXPECT_EQ(S_OK, first->Clone(clone.Out()));
  first.Reset();
  EXPECT_EQ(STG_E_ACCESSDENIED, styles->OpenStream(u"DefaultStyles", nullptr, kChild, 0, second.Out()));
  clone.Reset();
  EXPECT_EQ(S_OK, styles->OpenStream(u"DefaultStyles", nullptr, kChild, 0, second.Out()));

  // A second open of the whole document is a file of its own.
  ComRef<IStorage> otherRoot;
  ASSERT_EQ(S_OK, StgOpenStorage(Wide(path).c_str(), nullptr, kDocument, nullptr, 0, otherRoot.Out()));
  EXPECT_EQ(S_OK, otherRoot->OpenStorage(u"Display", nullptr, kChild, nullptr, 0, again.Out()));
}

// On lock bytes in memory, releasing a direct root reverts every child still held: writes, reads
// and enumeration then fail with STG_E_REVERTED. The three bytes written before the release stay,
// as the reopened tree shows.
TEST_F(StorageFiles, ReleasingTheRootRevertsItsChildren) {
  ComRef<ILockBytes> bytes;
  ASSERT_EQ(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Out()));
  ComRef<IStorage> root;
  ASSERT_EQ(S_OK, StgCreateDocfileOnILockBytes(bytes.Get(), kCreate, 0, root.Out()));
  ComRef<IStorage> child;
  ComRef<IStream> stream;
  ASSERT_EQ(S_OK, root->CreateStorage(u"Child", kCreate, 0, 0, child.Out()));
  ASSERT_EQ(S_OK, child->CreateStream(u"S", kCreate, 0, 0, stream.Out()));
  ULONG n = 0;
  ASSERT_EQ(S_OK, stream->Write("abc", 3, &n));
  root.Reset();
  EXPECT_EQ(STG_E_REVERTED, stream->Write("d", 1, &n));
  EXPECT_EQ(STG_E_REVERTED, stream->Read(&n, 1, &n));
  ComRef<IEnumSTATSTG> children;
  EXPECT_EQ(STG_E_REVERTED, child->EnumElements(0, nullptr, 0, children.Out()));
  // The reverted children are released before the lock bytes are opened again.
  stream.Reset();
  child.Reset();
  ASSERT_EQ(S_OK, StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kChild, nullptr, 0, root.Out()));
  EXPECT_EQ("f Child/S 3\n", vnf_test::ListStorageTree(vnf_test::ReadStorageTree(root.Get())).substr(8));
}

// A transacted read-write root writes nothing to the file until Commit. Revert drops what was done
// since the last Commit: the destroyed storage returns, a stream opened since is reverted, and the
// committed stream keeps its bytes.
TEST_F(StorageFiles, TransactedReadWriteCommitsAndReverts) {
  std::string path = Path("doc.vnd");
  ASSERT_TRUE(Document('a').WriteTo(path));
  std::string original = FileBytes(path);
  ComRef<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorage(Wide(path).c_str(), nullptr, STGM_TRANSACTED | kReadWrite, nullptr, 0, root.Out()));
  ComRef<IStream> stream;
  ASSERT_EQ(S_OK, root->CreateStream(u"New", kCreate, 0, 0, stream.Out()));
  ULONG n = 0;
  ASSERT_EQ(S_OK, stream->Write("fresh", 5, &n));
  stream.Reset();
  // Still the original bytes after the stream is written and released: the change lives in the
  // root only.
  EXPECT_TRUE(FileBytes(path) == original);
  ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  EXPECT_FALSE(FileBytes(path) == original);

  ASSERT_EQ(S_OK, root->DestroyElement(u"BODYSTORE"));
  ASSERT_EQ(S_OK, root->OpenStream(u"New", nullptr, kReadWrite, 0, stream.Out()));
  ASSERT_EQ(S_OK, root->Revert());
  EXPECT_EQ(STG_E_REVERTED, stream->Write("x", 1, &n));
  stream.Reset();
  EXPECT_EQ("fresh", Read(root.Get(), u"New"));
  root.Reset();

  // A fresh direct open shows that the commit lasted and that the reverted destroy never reached
  // the file.
  ASSERT_EQ(S_OK, StgOpenStorage(Wide(path).c_str(), nullptr, kChild, nullptr, 0, root.Out()));
  vnf_test::StorageTree tree = vnf_test::ReadStorageTree(root.Get());
  EXPECT_EQ("fresh", tree.items["New"].bytes);
  EXPECT_EQ(std::string(10, 'a'), tree.items["BODYSTORE/Body1p_b"].bytes);
}

// StgOpenStorage takes a read-only or read-write root in these share modes. It refuses create,
// delete-on-release, priority, simple, both access bits at once and the other bit patterns listed.
TEST_F(StorageFiles, RootModesAreChecked) {
  std::string path = Path("doc.vnd");
  ASSERT_TRUE(Document('a').WriteTo(path));
  struct Case {
    DWORD mode;
    HRESULT expected;
  } cases[] = {
      {kDocument, S_OK},
      {kChild, S_OK},
      {kReadWrite, S_OK},
      {STGM_READ | STGM_SHARE_DENY_WRITE, S_OK},
      {STGM_WRITE | STGM_READWRITE, STG_E_INVALIDFLAG},
      {STGM_READ | 0x50, STG_E_INVALIDFLAG},
      {kCreate, STG_E_INVALIDFLAG},
      {kChild | STGM_DELETEONRELEASE, STG_E_INVALIDFLAG},
      {kChild | STGM_PRIORITY, STG_E_INVALIDFLAG},
      {kChild | STGM_SIMPLE, STG_E_INVALIDFLAG},
      {kChild | 0x80000000u, STG_E_INVALIDFLAG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ComRef<IStorage> root;
    EXPECT_EQ(c.expected, StgOpenStorage(Wide(path).c_str(), nullptr, c.mode, nullptr, 0, root.Out()));
    // A refused open must leave the out pointer empty, and an accepted one must fill it.
    EXPECT_EQ(c.expected == S_OK, bool(root));
  }
  ComRef<IStorage> root;
  // A nonzero reserved argument and a null out pointer are told apart from bad flags.
  EXPECT_EQ(STG_E_INVALIDPARAMETER, StgOpenStorage(Wide(path).c_str(), nullptr, kChild, nullptr, 1, root.Out()));
  EXPECT_EQ(STG_E_INVALIDPOINTER, StgOpenStorage(Wide(path).c_str(), nullptr, kChild, nullptr, 0, nullptr));
}

// Children of the read-only snapshot must be opened share-exclusive. Transacted is taken for a
// storage but not for a stream, and create is refused. Read-write, though a valid flag, is denied
// under this read-only root.
TEST_F(StorageFiles, ChildModesAreChecked) {
  std::string path = Path("doc.vnd");
  ASSERT_TRUE(Document('a').WriteTo(path));
  ComRef<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorage(Wide(path).c_str(), nullptr, kDocument, nullptr, 0, root.Out()));
  struct Case {
    DWORD mode;
    HRESULT storage;
    HRESULT stream;
  } cases[] = {
      {kChild, S_OK, S_OK},
      {STGM_READ, STG_E_INVALIDFLAG, STG_E_INVALIDFLAG},
      {STGM_READ | STGM_SHARE_DENY_NONE, STG_E_INVALIDFLAG, STG_E_INVALIDFLAG},
      {STGM_READ | STGM_SHARE_DENY_WRITE, STG_E_INVALIDFLAG, STG_E_INVALIDFLAG},
      {kChild | STGM_TRANSACTED, S_OK, STG_E_INVALIDFLAG},
      {kChild | STGM_CREATE, STG_E_INVALIDFLAG, STG_E_INVALIDFLAG},
      {kReadWrite, STG_E_ACCESSDENIED, STG_E_ACCESSDENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ComRef<IStorage> storage;
    EXPECT_EQ(c.storage, root->OpenStorage(u"BODYSTORE", nullptr, c.mode, nullptr, 0, storage.Out()));
    // Released before the next open, since a storage the case opened share-exclusive would make
    // that open fail with STG_E_ACCESSDENIED.
    storage.Reset();
    ASSERT_EQ(S_OK, root->OpenStorage(u"BODYSTORE", nullptr, kChild, nullptr, 0, storage.Out()));
    ComRef<IStream> stream;
    EXPECT_EQ(c.stream, storage->OpenStream(u"Body1p_b", nullptr, c.mode, 0, stream.Out()));
  }
  ComRef<IStorage> storage;
  ComRef<IStream> stream;
  // A missing name and a storage asked for as a stream both give STG_E_FILENOTFOUND. A non-null
  // priority storage or reserved pointer gives STG_E_INVALIDPARAMETER.
  EXPECT_EQ(STG_E_FILENOTFOUND, root->OpenStorage(u"Missing", nullptr, kChild, nullptr, 0, storage.Out()));
  EXPECT_EQ(STG_E_FILENOTFOUND, root->OpenStream(u"BODYSTORE", nullptr, kChild, 0, stream.Out()));
  EXPECT_EQ(STG_E_INVALIDPARAMETER, root->OpenStorage(u"BODYSTORE", root.Get(), kChild, nullptr, 0, storage.Out()));
  int reserved = 0;
  EXPECT_EQ(STG_E_INVALIDPARAMETER, root->OpenStream(u"X", &reserved, kChild, 0, stream.Out()));
}

// A text file long enough for a header, an empty file and a document cut to 300 bytes are all
// refused as bad headers. A missing file, a missing folder, the folder itself and names that
// cannot be used each get their own error.
TEST_F(StorageFiles, FilesThatCannotBeOpened) {
  std::string text = Path("text.txt");
  std::ofstream(text) << "This is not a compound file, though it is long enough to hold a header. "
                      << std::string(600, '.');
  std::string empty = Path("empty.vnd");
  std::ofstream(empty).close();
  std::string cut = Path("cut.vnd");
  std::vector<uint8_t> bytes = Document('a').Build();
  bytes.resize(300);
  std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  // An unpaired high surrogate, which has no UTF-8 form, so the name is refused.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  struct Case {
    std::u16string name;
    HRESULT expected;
  } cases[] = {
      {Wide(Path("missing.vnd")), STG_E_FILENOTFOUND},
      {Wide(Path("no/such/folder/doc.vnd")), STG_E_PATHNOTFOUND},
      {Wide(folder_.string()), STG_E_ACCESSDENIED},
      {Wide(text), STG_E_INVALIDHEADER},
      {Wide(empty), STG_E_INVALIDHEADER},
      {Wide(cut), STG_E_INVALIDHEADER},
      {u"", STG_E_INVALIDNAME},
      {lone, STG_E_INVALIDNAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(vnf_test::Utf8(c.name.c_str()));
    ComRef<IStorage> root;
    EXPECT_EQ(c.expected, StgOpenStorage(c.name.c_str(), nullptr, kDocument, nullptr, 0, root.Out()));
  }
  ComRef<IStorage> root;
  // A null name is refused as a name, like the empty one. StgIsStorageFile answers S_FALSE for a
  // file that is not compound and an error for one that is missing.
  EXPECT_EQ(STG_E_INVALIDNAME, StgOpenStorage(nullptr, nullptr, kDocument, nullptr, 0, root.Out()));
  EXPECT_EQ(S_FALSE, StgIsStorageFile(Wide(text).c_str()));
  EXPECT_EQ(STG_E_FILENOTFOUND, StgIsStorageFile(Wide(Path("missing.vnd")).c_str()));
}

// Creates a file under a name with characters outside ASCII, writes a stream and releases both.
// The file must then exist on disk, be a compound file and read back.
TEST_F(StorageFiles, CreatingFiles) {
  std::string path = Path("d\u00f6c \u2713.vnd");  // converted to UTF-8 only at the open
  std::u16string name = Wide(path);
  {
    ComRef<IStorage> root;
    ASSERT_EQ(S_OK, StgCreateDocfile(name.c_str(), kCreate, 0, root.Out()));
    ComRef<IStream> stream;
    ASSERT_EQ(S_OK, root->CreateStream(u"S", kCreate, 0, 0, stream.Out()));
    ULONG n = 0;
    ASSERT_EQ(S_OK, stream->Write("hello", 5, &n));
  }
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(S_OK, StgIsStorageFile(name.c_str()));
  ComRef<IStorage> root;
  // Without STGM_CREATE an existing file is refused, and a create that asks for read-only access
  // is refused as a flag.
  EXPECT_EQ(STG_E_FILEALREADYEXISTS, StgCreateDocfile(name.c_str(), kReadWrite, 0, root.Out()));
  EXPECT_EQ(STG_E_INVALIDFLAG, StgCreateDocfile(name.c_str(), STGM_CREATE | kChild, 0, root.Out()));
  ASSERT_EQ(S_OK, StgOpenStorage(name.c_str(), nullptr, kChild, nullptr, 0, root.Out()));
  EXPECT_EQ("hello", Read(root.Get(), u"S"));
  root.Reset();

  // Version 4 through the creation options.
  std::string v4 = Path("v4.vnd");
  // Version 1 of the options, a reserved zero, 4096-byte sectors and no template file.
  STGOPTIONS options = {1, 0, 4096, nullptr};
  IStorage* created = nullptr;
  ASSERT_EQ(S_OK, StgCreateStorageEx(Wide(v4).c_str(), kCreate, STGFMT_DOCFILE, 0, &options, nullptr, IID_IStorage,
                                     reinterpret_cast<void**>(&created)));
  created->Release();
  std::string header = FileBytes(v4);
  // Three whole sectors: the header, one FAT sector and the directory, as with the 512-byte
  // sectors on lock bytes below.
  ASSERT_EQ(4096u * 3, header.size());
  // In the compound file header, byte 26 holds the major version and byte 30 the sector shift; 2
  // to the 12th is 4096.
  EXPECT_EQ(4, header[26]);
  EXPECT_EQ(12, header[30]);
  // Versions 3 and 4 of the format have 512- and 4096-byte sectors only, so 1024 is refused.
  options.ulSectorSize = 1024;
  EXPECT_EQ(STG_E_INVALIDPARAMETER, StgCreateStorageEx(Wide(v4).c_str(), kCreate, STGFMT_DOCFILE, 0, &options,
                                                       nullptr, IID_IStorage, reinterpret_cast<void**>(&created)));
  EXPECT_EQ(E_NOINTERFACE, StgCreateStorageEx(Wide(v4).c_str(), kCreate, STGFMT_DOCFILE, 0, nullptr, nullptr,
                                              IID_IStream, reinterpret_cast<void**>(&created)));

  // No name: a temporary file that goes with its storage.
  ASSERT_EQ(S_OK, StgCreateDocfile(nullptr, kCreate | STGM_DELETEONRELEASE, 0, root.Out()));
  STATSTG st{};
  ASSERT_EQ(S_OK, root->Stat(&st, STATFLAG_DEFAULT));
  std::string temporary = vnf_test::Utf8(st.pwcsName);
  CoTaskMemFree(st.pwcsName);
  EXPECT_FALSE(temporary.empty());
  EXPECT_FALSE(std::filesystem::exists(temporary));
}

// Memory lock bytes holding four bytes at offset 100000 are not empty. A create without
// STGM_CREATE refuses them, an open finds no valid header, and StgIsStorageILockBytes says
// S_FALSE. With STGM_CREATE the old contents are replaced and the size falls to the new file's
// three 512-byte sectors.
TEST(StorageOnLockBytes, CreateReplacesOrRefusesExistingContents) {
  ComRef<ILockBytes> bytes;
  ASSERT_EQ(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Out()));
  ULARGE_INTEGER at;
  at.QuadPart = 100000;
  ULONG n = 0;
  ASSERT_EQ(S_OK, bytes->WriteAt(at, "junk", 4, &n));
  ComRef<IStorage> root;
  EXPECT_EQ(STG_E_FILEALREADYEXISTS, StgCreateDocfileOnILockBytes(bytes.Get(), kReadWrite, 0, root.Out()));
  EXPECT_EQ(STG_E_INVALIDHEADER, StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kChild, nullptr, 0, root.Out()));
  EXPECT_EQ(S_FALSE, StgIsStorageILockBytes(bytes.Get()));
  ASSERT_EQ(S_OK, StgCreateDocfileOnILockBytes(bytes.Get(), kCreate, 0, root.Out()));
  STATSTG st{};
  ASSERT_EQ(S_OK, bytes->Stat(&st, STATFLAG_NONAME));
  EXPECT_EQ(3u * 512, st.cbSize.QuadPart);  // header, FAT and directory only
  EXPECT_EQ(S_OK, StgIsStorageILockBytes(bytes.Get()));
  ASSERT_EQ(S_OK, root->Stat(&st, STATFLAG_DEFAULT));
  // Lock bytes give the root no file name, so Stat reports none.
  EXPECT_EQ(nullptr, st.pwcsName);
  EXPECT_EQ(DWORD(STGTY_STORAGE), st.type);
}
