// Reading a settled document in the readers' snapshot mode, where the file is
// read in place and read ahead: reads of every size and order give the
// stream's bytes, across the edges of what was read ahead and past it; a
// change on disk is never mixed into what a reader gets, only reported as a
// read fault; and a direct open, which reads nothing ahead, sees the file as
// it is now. The reads a document's streams cost are counted.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/storage.h"
#include "tests/support/com_ref.h"
#include "tests/support/compound_file_builder.h"
#include "tests/support/io_fault_guard.h"
#include "tests/support/settled_file.h"

using vnf_test::ComRef;
using vnf_test::CompoundFileBuilder;

namespace {

constexpr DWORD kDocument = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ;
constexpr DWORD kDirect = STGM_SHARE_EXCLUSIVE | STGM_READ;
constexpr DWORD kChild = STGM_SHARE_EXCLUSIVE | STGM_READ;

constexpr size_t kBig = 5 * 1024 * 1024 + 123;  // several times the largest read-ahead
constexpr size_t kMedium = 37000;
constexpr size_t kSmall = 1500;                  // in the mini stream
constexpr int kMediums = 6;
constexpr int kSmalls = 4;

// 32-bit words that differ by position and by stream, so that bytes taken
// from the wrong offset, the wrong stream or another version of the file show.
std::string Pattern(size_t size, uint32_t tag) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    const uint32_t word = uint32_t(i / 4) * 0x9E3779B1u + tag * 0x01000193u;
    bytes[i] = char(word >> (8 * (i % 4)));
  }
  return bytes;
}

// version 1 is the file as opened, version 2 what is written over it later:
// the same layout with other bytes.
CompoundFileBuilder Document(uint32_t version) {
  CompoundFileBuilder b;
  b.Stream("Big", Pattern(kBig, version * 100));
  for (int i = 1; i <= kMediums; ++i)
    b.Stream("Store/Medium" + std::to_string(i), Pattern(kMedium, version * 100 + uint32_t(i)));
  for (int i = 1; i <= kSmalls; ++i)
    b.Stream("Store/Small" + std::to_string(i), Pattern(kSmall, version * 100 + 50 + uint32_t(i)));
  return b;
}

std::string Expected(const std::string& name, uint32_t version) {
  if (name == "Big") return Pattern(kBig, version * 100);
  if (name.compare(0, 6, "Medium") == 0) return Pattern(kMedium, version * 100 + uint32_t(std::stoi(name.substr(6))));
  return Pattern(kSmall, version * 100 + 50 + uint32_t(std::stoi(name.substr(5))));
}

std::u16string Wide(const std::string& text) { return vnf_test::Utf16(text); }

// A stream opened from root (in Store unless it is Big).
struct OpenedStream {
  ComRef<IStorage> store;
  ComRef<IStream> stream;
  HRESULT result = E_FAIL;
};

OpenedStream Open(IStorage* root, const std::string& name) {
  OpenedStream s;
  IStorage* parent = root;
  if (name != "Big") {
    s.result = root->OpenStorage(u"Store", nullptr, kChild, nullptr, 0, s.store.Out());
    if (FAILED(s.result)) return s;
    parent = s.store.Get();
  }
  s.result = parent->OpenStream(Wide(name).c_str(), nullptr, kChild, 0, s.stream.Out());
  return s;
}

// Reads count bytes at offset; the bytes delivered, and the result in *hr.
std::string ReadAt(IStream* stream, uint64_t offset, size_t count, HRESULT* hr) {
  LARGE_INTEGER at;
  at.QuadPart = int64_t(offset);
  *hr = stream->Seek(at, STREAM_SEEK_SET, nullptr);
  if (FAILED(*hr)) return std::string();
  std::string bytes(count, '\0');
  ULONG got = 0;
  *hr = stream->Read(&bytes[0], ULONG(count), &got);
  bytes.resize(got);
  return bytes;
}

// What a caller's buffer holds before a read that may fail.
constexpr char kUnread = 0x5A;

// Reads count bytes at offset into a buffer of kUnread: the whole buffer,
// the bytes delivered in *got and the result in *hr.
std::string ReadIntoUnread(IStream* stream, uint64_t offset, size_t count, ULONG* got, HRESULT* hr) {
  std::string buffer(count, kUnread);
  *got = 0;
  LARGE_INTEGER at;
  at.QuadPart = int64_t(offset);
  *hr = stream->Seek(at, STREAM_SEEK_SET, nullptr);
  if (SUCCEEDED(*hr)) *hr = stream->Read(&buffer[0], ULONG(count), got);
  return buffer;
}

// The bytes past the got delivered that a read left neither as the caller
// had them nor cleared: bytes it did not vouch for, handed out all the same.
size_t UnvouchedBytes(const std::string& buffer, ULONG got) {
  size_t unvouched = 0;
  for (size_t i = got; i < buffer.size(); ++i)
    if (buffer[i] != 0 && buffer[i] != kUnread) ++unvouched;
  return unvouched;
}

// Many streams of a reader's size side by side, as a document's caches lie.
constexpr int kMany = 40;

std::string ManyName(int i) { return "M" + std::to_string(100 + i); }

CompoundFileBuilder ManyStreams() {
  CompoundFileBuilder b;
  for (int i = 0; i < kMany; ++i) b.Stream("Store/" + ManyName(i), Pattern(kMedium, 900 + uint32_t(i)));
  return b;
}

// The read calls that work makes of the files it opens: the fewest reads a
// fault plan must let through for none of them to fail.
template <class Work>
LONG ReadCallsOf(Work work) {
  for (LONG k = 0;; ++k) {
    vnf_test::IoFaultGuard fault(IO_READ, k, 1, EIO);
    work();
    if (fault.taken() == 0) return k;
  }
}

void Overwrite(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(nullptr, file);
  ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
}

// Settled documents shared by the tests: one that is only read, and one for
// each test that changes its file.
class SnapshotReads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                        ("vnf-snapshot-reads-" + std::to_string(getpid())));
    std::filesystem::remove_all(*folder_);
    std::filesystem::create_directories(*folder_);
    std::vector<std::string> paths;
    for (const char* name : {"read.vnd", "over.vnd", "cut.vnd"}) {
      paths.push_back(Path(name));
      ASSERT_TRUE(Document(1).WriteTo(paths.back()));
    }
    paths.push_back(Path("many.vnd"));
    ASSERT_TRUE(ManyStreams().WriteTo(paths.back()));
    for (const std::string& path : paths) vnf_test::WaitUntilSettled(path);
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*folder_);
    delete folder_;
    folder_ = nullptr;
  }
  static std::string Path(const std::string& name) { return (*folder_ / name).string(); }

  static std::filesystem::path* folder_;
};

std::filesystem::path* SnapshotReads::folder_ = nullptr;

}  // namespace

// Each size read from the start to the end of the large stream: reads that
// end short of what was read ahead, run across its end, or are larger than
// any read-ahead, and the short read at the stream's end.
TEST_F(SnapshotReads, SequentialReadsOfEverySizeGiveTheStream) {
  const std::string expected = Expected("Big", 1);
  const size_t sizes[] = {1, 511, 4096, 37000, 65535, 65537, 300001, 1048575, 1048577, 3 * 1048576 + 7, kBig + 10};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    ComRef<IStorage> root;
    ASSERT_EQ(S_OK, StgOpenStorage(Wide(Path("read.vnd")).c_str(), nullptr, kDocument, nullptr, 0, root.Out()));
    OpenedStream s = Open(root.Get(), "Big");
    ASSERT_EQ(S_OK, s.result);
    std::string read;
    std::string piece(size, '\0');
    for (;;) {
      ULONG got = 0;
      ASSERT_EQ(S_OK, s.stream->Read(&piece[0], ULONG(size), &got));
      if (got == 0) break;
      ASSERT_EQ(std::min(size, kBig - read.size()), got);
      read.append(piece, 0, got);
    }
    EXPECT_TRUE(read == expected) << "first difference at " << std::mismatch(read.begin(), read.end(), expected.begin()).first - read.begin();
  }
}

// Reads in a pseudo-random order, forward, backward and in place, of sizes
// from one byte to past the read-ahead, interleaved over every stream (the
// mini stream among them), each checked against the stream's bytes.
TEST_F(SnapshotReads, ReadsInAnyOrderGiveTheStreams) {
  ComRef<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorage(Wide(Path("read.vnd")).c_str(), nullptr, kDocument, nullptr, 0, root.Out()));
  std::vector<std::string> names = {"Big"};
  for (int i = 1; i <= kMediums; ++i) names.push_back("Medium" + std::to_string(i));
  for (int i = 1; i <= kSmalls; ++i) names.push_back("Small" + std::to_string(i));
  // Every child is share-exclusive: Store is opened once for all of its streams.
  ComRef<IStorage> store;
  ASSERT_EQ(S_OK, root->OpenStorage(u"Store", nullptr, kChild, nullptr, 0, store.Out()));
  std::vector<ComRef<IStream>> streams;
  std::vector<std::string> expected;
  for (const std::string& name : names) {
    IStorage* parent = name == "Big" ? root.Get() : store.Get();
    streams.emplace_back();
    ASSERT_EQ(S_OK, parent->OpenStream(Wide(name).c_str(), nullptr, kChild, 0, streams.back().Out())) << name;
    expected.push_back(Expected(name, 1));
  }
  const size_t sizes[] = {1, 64, 700, 4096, 20000, 70000, 1100000};
  uint64_t state = 12345;
  auto next = [&state](uint64_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % bound;
  };
  std::vector<uint64_t> positions(names.size(), 0);
  size_t k = 0;
  for (int step = 0; step < 1000; ++step) {
    // A few reads of one stream, then another.
    if (next(4) == 0) k = size_t(next(names.size()));
    const std::string& want = expected[k];
    // Mostly on from where the stream's last read ended, as readers go; now
    // and then anywhere in it.
    uint64_t offset = next(4) == 0 ? next(want.size() + 16) : positions[k];
    if (offset >= want.size()) offset = next(want.size());
    const size_t size = sizes[next(sizeof(sizes) / sizeof(sizes[0]))];
    HRESULT hr = S_OK;
    const std::string got = ReadAt(streams[k].Get(), offset, size, &hr);
    ASSERT_EQ(S_OK, hr) << names[k] << " at " << offset;
    const size_t n = size_t(std::min<uint64_t>(size, want.size() - offset));
    ASSERT_EQ(n, got.size()) << names[k] << " at " << offset;
    ASSERT_TRUE(got == want.substr(size_t(offset), n)) << names[k] << " at " << offset << ", " << size;
    positions[k] = offset + n;
  }
}

// The file written over in place or cut while a reader goes through it: what
// was read ahead before the change may still be handed out, but the first
// read that needs the file again fails with a read fault, so does every read
// after it, going back included, and no byte of the new contents is ever
// delivered, nor left in the reader's buffer past what a read delivered.
TEST_F(SnapshotReads, AChangeOnDiskIsAReadFaultNeverMixedIn) {
  const std::string expected = Expected("Big", 1);
  const struct {
    const char* file;
    bool cut;
  } cases[] = {{"over.vnd", false}, {"cut.vnd", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = Path(c.file);
    ComRef<IStorage> root;
    ASSERT_EQ(S_OK, StgOpenStorage(Wide(path).c_str(), nullptr, kDocument, nullptr, 0, root.Out()));
    OpenedStream s = Open(root.Get(), "Big");
    ASSERT_EQ(S_OK, s.result);
    const size_t kPiece = 10000;
    std::string read;
    std::string piece(kPiece, '\0');
    // Far enough for the read-ahead to have grown to its largest.
    while (read.size() < 2 * 1048576) {
      ULONG got = 0;
      ASSERT_EQ(S_OK, s.stream->Read(&piece[0], ULONG(kPiece), &got));
      read.append(piece, 0, got);
    }
    if (c.cut) {
      std::filesystem::resize_file(path, 0);
    } else {
      Overwrite(path, Document(2).Build());
    }
    HRESULT hr = S_OK;
    while (read.size() < kBig) {
      const size_t wanted = std::min(kPiece, kBig - read.size());
      ULONG got = 0;
      piece = ReadIntoUnread(s.stream.Get(), read.size(), kPiece, &got, &hr);
      read.append(piece, 0, got);
      if (FAILED(hr)) {
        EXPECT_EQ(0u, UnvouchedBytes(piece, got));
        break;
      }
      ASSERT_EQ(wanted, got);
    }
    EXPECT_EQ(STG_E_READFAULT, hr);
    EXPECT_LT(read.size(), kBig);
    EXPECT_TRUE(read == expected.substr(0, read.size()));
    OpenedStream other = Open(root.Get(), "Medium3");
    ASSERT_EQ(S_OK, other.result);
    const struct {
      IStream* stream;
      uint64_t offset;
      size_t count;
    } after[] = {{s.stream.Get(), read.size(), kPiece}, {s.stream.Get(), 0, kPiece}, {other.stream.Get(), 0, kMedium}};
    for (const auto& a : after) {
      SCOPED_TRACE(a.offset);
      ULONG got = 0;
      const std::string buffer = ReadIntoUnread(a.stream, a.offset, a.count, &got, &hr);
      EXPECT_EQ(0u, got);
      EXPECT_EQ(STG_E_READFAULT, hr);
      EXPECT_EQ(0u, UnvouchedBytes(buffer, got));
    }
  }
}

// A direct open reads nothing ahead: a read made after a change on disk gets
// the new bytes, however the reads before it went.
TEST_F(SnapshotReads, ADirectOpenSeesTheFileAsItIsNow) {
  const std::string path = Path("direct.vnd");
  ASSERT_TRUE(Document(1).WriteTo(path));
  ComRef<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorage(Wide(path).c_str(), nullptr, kDirect, nullptr, 0, root.Out()));
  OpenedStream s = Open(root.Get(), "Big");
  ASSERT_EQ(S_OK, s.result);
  HRESULT hr = S_OK;
  for (uint64_t offset = 0; offset < 300000; offset += 10000)
    ASSERT_TRUE(ReadAt(s.stream.Get(), offset, 10000, &hr) == Expected("Big", 1).substr(size_t(offset), 10000));
  Overwrite(path, Document(2).Build());
  EXPECT_TRUE(ReadAt(s.stream.Get(), 300000, 10000, &hr) == Expected("Big", 2).substr(300000, 10000));
  EXPECT_TRUE(ReadAt(s.stream.Get(), 0, 10000, &hr) == Expected("Big", 2).substr(0, 10000));
  EXPECT_EQ(S_OK, hr);
}

// What reading streams one after another costs in read calls of the file,
// beyond those of the open: in place, a document reads many streams with a
// few reads that each fill the caller's buffer and read ahead, and a large
// stream read in large pieces with one read a piece; a direct open reads
// each stream with one read. Every stream still reads whole and right.
TEST_F(SnapshotReads, StreamsReadOneAfterAnotherCostFewReadCalls) {
  const struct {
    const char* what;
    const char* file;
    DWORD mode;
    size_t piece;
    LONG most;  // read calls for all the streams
  } cases[] = {
      {"document, many streams", "many.vnd", kDocument, 65536, kMany / 5},
      {"direct, many streams", "many.vnd", kDirect, 65536, kMany},
      {"document, large stream", "read.vnd", kDocument, 1048576, LONG(kBig / 1048576 + 1)},
      {"direct, large stream", "read.vnd", kDirect, 1048576, LONG(kBig / 1048576 + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool many = std::string(c.file) == "many.vnd";
    std::vector<std::string> names;
    if (many) {
      for (int i = 0; i < kMany; ++i) names.push_back(ManyName(i));
    } else {
      names.push_back("Big");
    }
    bool right = true;
    auto work = [&](bool read) {
      ComRef<IStorage> root;
      if (FAILED(StgOpenStorage(Wide(Path(c.file)).c_str(), nullptr, c.mode, nullptr, 0, root.Out()))) return;
      ComRef<IStorage> store;
      if (many && FAILED(root->OpenStorage(u"Store", nullptr, kChild, nullptr, 0, store.Out()))) return;
      std::string piece(c.piece, '\0');
      for (size_t i = 0; i < names.size(); ++i) {
        ComRef<IStream> stream;
        if (FAILED((many ? store : root)->OpenStream(Wide(names[i]).c_str(), nullptr, kChild, 0, stream.Out()))) return;
        std::string bytes;
        ULONG got = 0;
        while (read && SUCCEEDED(stream->Read(&piece[0], ULONG(c.piece), &got)) && got != 0) bytes.append(piece, 0, got);
        if (read) right = right && bytes == (many ? Pattern(kMedium, 900 + uint32_t(i)) : Expected("Big", 1));
      }
    };
    const LONG open = ReadCallsOf([&] { work(false); });
    const LONG all = ReadCallsOf([&] { work(true); });
    right = true;
    work(true);
    EXPECT_TRUE(right);
    EXPECT_GT(all, open);
    EXPECT_LE(all - open, c.most) << "open " << open << ", all " << all;
  }
}
