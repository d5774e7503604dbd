// A transacted root's Commit puts a new file in the old one's place: a
// writer killed at any file call of the Commit leaves the file as it was,
// byte for byte, or reading exactly as committed; and what a caller sees of
// the file afterwards (its mode, its links, the handles of others, a second
// Commit) is what FileLockBytes::Replace says.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "platform/storage.h"
#include "tests/support/allocation_faults.h"
#include "tests/support/com_ref.h"
#include "tests/support/compound_file_builder.h"
#include "tests/support/io_fault_guard.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/storage_tree.h"

using vnf_test::IoFaultGuard;
using vnf_test::ReadStorageFile;

namespace {

constexpr DWORD kWriter = STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr DWORD kElement = STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr DWORD kReader = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ;
constexpr const char* kName = "doc.cfb";

std::string Pattern(size_t size, uint32_t tag) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i / 7) * 31 + tag * 101 + i % 7);
  return bytes;
}

// Streams outside the mini stream and in it, one in a storage: a change to
// any of them moves sectors all over the file.
vnf_test::CompoundFileBuilder Old() {
  vnf_test::CompoundFileBuilder b;
  b.Stream("Big", Pattern(150000, 1));
  b.Stream("Small", Pattern(300, 2));
  b.Stream("Sub/Inner", Pattern(40000, 3));
  return b;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(size_t(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(&bytes[0], std::streamsize(bytes.size()));
  return bytes;
}

HRESULT WriteStream(IStorage* storage, const char16_t* name, const std::string& bytes) {
  ComRef<IStream> stream;
  HRESULT hr = storage->CreateStream(name, kElement | STGM_CREATE, 0, 0, stream.Out());
  ULONG put = 0;
  if (SUCCEEDED(hr)) hr = stream->Write(bytes.data(), ULONG(bytes.size()), &put);
  return hr;
}

// The changes made before a Commit, one kind each: the file grows, shrinks,
// gains and loses elements, or changes in its mini stream alone.
HRESULT Change(IStorage* root, int kind) {
  switch (kind) {
    case 0: return WriteStream(root, u"Big", Pattern(260000, 4));
    case 1: return WriteStream(root, u"Big", Pattern(70000, 5));
    case 2: {
      HRESULT hr = root->DestroyElement(u"Sub");
      if (SUCCEEDED(hr)) hr = WriteStream(root, u"New", Pattern(90000, 6));
      return hr;
    }
    default: return WriteStream(root, u"Small", Pattern(500, 7));
  }
}
constexpr int kChangeKinds = 4;

// Opens the file at path, changes it, and commits: the first failure, or S_OK.
HRESULT CommitChange(const std::string& path, int kind) {
  ComRef<IStorage> root;
  HRESULT hr = StgOpenStorage(vnf_test::Utf16(path).c_str(), nullptr, kWriter, nullptr, 0, root.Out());
  if (SUCCEEDED(hr)) hr = Change(root.Get(), kind);
  if (SUCCEEDED(hr)) hr = root->Commit(STGC_DEFAULT);
  return hr;
}

// A point of a Commit where a writer is killed: before the call k of a kind.
struct Stop {
  IoCall call;
  LONG k;
};

// How a child that commits a change ended.
enum class Ending { kKilled, kCommitted, kFailed };

// Commits the change in a child process that the call of stop kills. Every
// write of the child moves only part of what it is asked, so that the
// writes of the new file are many, and a kill lands between them.
// unnamedFails makes the child's file system refuse files without a name.
Ending CommitInChild(const std::string& path, int kind, Stop stop, bool unnamedFails) {
  const pid_t child = fork();
  if (child == 0) {
    ComRef<IStorage> root;
    HRESULT hr = StgOpenStorage(vnf_test::Utf16(path).c_str(), nullptr, kWriter, nullptr, 0, root.Out());
    if (SUCCEEDED(hr)) hr = Change(root.Get(), kind);
    SetIoFault(IO_WRITE, 0, -1, IO_SHORT_TRANSFER);
    // The opens of a Commit are of the folder, then of the new file.
    if (unnamedFails) SetIoFault(IO_OPEN, 1, 1, EOPNOTSUPP);
    SetIoStop(stop.call, stop.k);
    if (SUCCEEDED(hr)) hr = root->Commit(STGC_DEFAULT);
    _exit(hr == S_OK ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return Ending::kFailed;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return Ending::kKilled;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Ending::kCommitted : Ending::kFailed;
}

// Each kind of call a Commit makes, every one in turn (every other write),
// for each change: a writer killed there leaves the file byte for byte as
// it was, or reading exactly as the committed change; nothing else is left
// in the folder but, when it was killed between naming the new file and
// the rename, that file, which then reads as the committed change too (or,
// named from its creation on, is all or part of it). The kill points are
// counted, not timed: the last stop of each kind is the one the Commit
// never reaches.
TEST(TransactedCommit, AWriterKilledAnywhereInACommitLeavesTheOldFileOrTheNewOne) {
  vnf_test::ScratchFolder folder("vnf-commit-kill");
  const std::vector<uint8_t> image = Old().Build();
  const std::string oldBytes(image.begin(), image.end());
  const std::string path = folder.PathOf(kName);
  std::vector<std::string> committed;
  for (int kind = 0; kind < kChangeKinds; ++kind) {
    folder.Write(kName, oldBytes);
    ASSERT_EQ(S_OK, CommitChange(path, kind));
    const vnf_test::StorageReading reading = ReadStorageFile(path, kReader);
    ASSERT_EQ(S_OK, reading.result);
    committed.push_back(reading.contents);
  }
  int runs = 0, old = 0, replaced = 0, leftovers = 0;
  struct Round {
    int kind;
    bool unnamedFails;
  } rounds[] = {{0, false}, {1, false}, {2, false}, {3, false}, {0, true}};
  for (const Round& round : rounds) {
    // Every other write of a round, the others in the next one: the writes
    // are many, and the kills stay well spread over the new file.
    const LONG firstWrite = LONG(&round - rounds) % 2;
    for (IoCall call : {IO_OPEN, IO_WRITE, IO_MODE, IO_SYNC, IO_RENAME}) {
      for (LONG k = call == IO_WRITE ? firstWrite : 0;; k += call == IO_WRITE ? 2 : 1) {
        const std::string where = "change " + std::to_string(round.kind) + ", call " + std::to_string(call) +
                                  ", k " + std::to_string(k) + (round.unnamedFails ? ", named new file" : "");
        folder.Write(kName, oldBytes);
        const Ending ending = CommitInChild(path, round.kind, {call, k}, round.unnamedFails);
        ++runs;
        ASSERT_NE(Ending::kFailed, ending) << where;
        const bool isOld = FileBytes(path) == oldBytes;
        if (isOld) {
          ++old;
        } else {
          ++replaced;
          const vnf_test::StorageReading reading = ReadStorageFile(path, kReader);
          EXPECT_EQ(S_OK, reading.result) << where;
          EXPECT_TRUE(reading.contents == committed[round.kind]) << where;
        }
        EXPECT_TRUE(ending == Ending::kKilled || !isOld) << where;
        const std::string entries = folder.Entries();
        if (entries != kName) {
          // Only the new file, before its rename; a whole one once it was named.
          ++leftovers;
          const std::string prefix = std::string(kName) + " " + kName + ".commit-";
          ASSERT_EQ(prefix, entries.substr(0, prefix.size())) << where;
          EXPECT_TRUE(isOld) << where;
          const std::string left = folder.PathOf(entries.substr(std::string(kName).size() + 1));
          if (!round.unnamedFails) {
            EXPECT_TRUE(ReadStorageFile(left, kReader).contents == committed[round.kind]) << where;
          }
          ASSERT_EQ(0, unlink(left.c_str())) << where;
        }
        if (ending == Ending::kCommitted) break;
      }
    }
  }
  EXPECT_GE(runs, 100);
  EXPECT_GT(old, 0);
  EXPECT_GT(replaced, 0);
  EXPECT_GT(leftovers, 0);
}

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The file at the name is a new one after a Commit, with the old one's
// permission bits; a second Commit and a Revert on the same root reach it.
TEST(TransactedCommit, TheFileIsReplacedWithItsModeAndTheRootGoesOnWithTheNewOne) {
  vnf_test::ScratchFolder folder("vnf-commit");
  const std::string path = folder.PathOf(kName);
  ASSERT_TRUE(Old().WriteTo(path));
  ASSERT_EQ(0, chmod(path.c_str(), 0640));
  const ino_t before = InodeOf(path);
  ComRef<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorage(vnf_test::Utf16(path).c_str(), nullptr, kWriter, nullptr, 0, root.Out()));
  ASSERT_EQ(S_OK, WriteStream(root.Get(), u"First", "one"));
  ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  struct stat st {};
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  EXPECT_NE(before, st.st_ino);
  ASSERT_EQ(S_OK, WriteStream(root.Get(), u"Second", "two"));
  ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  ASSERT_EQ(S_OK, WriteStream(root.Get(), u"Dropped", "three"));
  ASSERT_EQ(S_OK, root->Revert());
  ComRef<IStream> stream;
  EXPECT_EQ(S_OK, root->OpenStream(u"Second", nullptr, kElement, 0, stream.Out()));
  EXPECT_EQ(STG_E_FILENOTFOUND, root->OpenStream(u"Dropped", nullptr, kElement, 0, stream.Out()));
  stream.Reset();
  root.Reset();
  const std::string contents = ReadStorageFile(path, kReader).contents;
  EXPECT_NE(std::string::npos, contents.find("First=one\n"));
  EXPECT_NE(std::string::npos, contents.find("Second=two\n"));
  EXPECT_EQ(kName, folder.Entries());
}

// Where the name leads matters: through a symbolic link the file it leads
// to is replaced and the link stays; another hard link, and whoever has the
// old file open, keep the old bytes; a name that no longer leads to the
// file opened is not written over.
TEST(TransactedCommit, LinksAndHandlesOfTheOldFile) {
  vnf_test::ScratchFolder folder("vnf-commit-links");
  const std::string real = folder.PathOf(kName);
  const std::string link = folder.PathOf("link.cfb");
  const std::string hard = folder.PathOf("hard.cfb");
  ASSERT_TRUE(Old().WriteTo(real));
  const std::string oldBytes = FileBytes(real);
  ASSERT_EQ(0, symlink(kName, link.c_str()));
  ASSERT_EQ(0, ::link(real.c_str(), hard.c_str()));
  std::ifstream other(real, std::ios::binary);
  ASSERT_TRUE(other.good());
  ASSERT_EQ(S_OK, CommitChange(link, 3));
  struct stat st {};
  ASSERT_EQ(0, lstat(link.c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(oldBytes, FileBytes(real));
  EXPECT_EQ(oldBytes, FileBytes(hard));
  const std::string seen((std::istreambuf_iterator<char>(other)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(seen == oldBytes);
  EXPECT_EQ("doc.cfb hard.cfb link.cfb", folder.Entries());

  // Moved away while open, then another file put at the name.
  ComRef<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorage(vnf_test::Utf16(hard).c_str(), nullptr, kWriter, nullptr, 0, root.Out()));
  ASSERT_EQ(S_OK, WriteStream(root.Get(), u"Small", "changed"));
  const std::string moved = folder.PathOf("moved.cfb");
  ASSERT_EQ(0, rename(hard.c_str(), moved.c_str()));
  EXPECT_EQ(STG_E_NOTCURRENT, root->Commit(STGC_DEFAULT));
  ASSERT_TRUE(Old().WriteTo(hard));
  EXPECT_EQ(STG_E_NOTCURRENT, root->Commit(STGC_DEFAULT));
  root.Reset();
  EXPECT_EQ(oldBytes, FileBytes(moved));
  EXPECT_EQ(oldBytes, FileBytes(hard));
  EXPECT_EQ("doc.cfb hard.cfb link.cfb moved.cfb", folder.Entries());
}

// A folder that lets no new file be made in it: the Commit writes the file
// in place, which keeps it; a file system without unnamed files: the new
// file has a name from the start, and none is left.
TEST(TransactedCommit, WhereNoFileCanBeMadeBesideItTheFileIsWrittenInPlace) {
  vnf_test::ScratchFolder folder("vnf-commit-in-place");
  const std::string path = folder.PathOf(kName);
  struct Case {
    const char* what;
    LONG skip;   // the opens of a Commit: the folder, then the new file
    int error;
    bool keepsFile;
  } cases[] = {
      {"folder refuses", 0, EACCES, true},
      {"new file refused", 1, EPERM, true},
      {"no unnamed files", 1, EOPNOTSUPP, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Old().WriteTo(path));
    const ino_t before = InodeOf(path);
    ComRef<IStorage> root;
    ASSERT_EQ(S_OK, StgOpenStorage(vnf_test::Utf16(path).c_str(), nullptr, kWriter, nullptr, 0, root.Out()));
    ASSERT_EQ(S_OK, Change(root.Get(), 0));
    {
      IoFaultGuard fault(IO_OPEN, c.skip, 1, c.error);
      EXPECT_EQ(S_OK, root->Commit(STGC_DEFAULT)) << c.what;
      EXPECT_EQ(1, fault.taken()) << c.what;
    }
    root.Reset();
    EXPECT_EQ(c.keepsFile, before == InodeOf(path)) << c.what;
    EXPECT_NE(std::string::npos, ReadStorageFile(path, kReader).contents.find("Big=" + Pattern(260000, 4)))
        << c.what;
    EXPECT_EQ(kName, folder.Entries()) << c.what;
  }
}

// A shortage at any allocation of a Commit answers it, and leaves the old
// file, with nothing beside it; the next Commit writes the change.
TEST(TransactedCommit, AShortageInACommitLeavesTheOldFile) {
  vnf_test::ScratchFolder folder("vnf-commit-shortage");
  const std::string path = folder.PathOf(kName);
  ASSERT_TRUE(Old().WriteTo(path));
  const std::string oldBytes = FileBytes(path);
  long shortages = 0;
  for (long k = 0;; ++k) {
    ASSERT_TRUE(Old().WriteTo(path));
    ComRef<IStorage> root;
    ASSERT_EQ(S_OK, StgOpenStorage(vnf_test::Utf16(path).c_str(), nullptr, kWriter, nullptr, 0, root.Out()));
    ASSERT_EQ(S_OK, Change(root.Get(), 3));
    HRESULT hr = S_OK;
    bool spent = false;
    {
      vnf_test::AllocationShortage shortage(k);
      hr = shortage.Run([&] { return root->Commit(STGC_DEFAULT); });
      spent = shortage.Spent();
    }
    if (!spent) break;
    ++shortages;
    if (hr != S_OK) {
      EXPECT_EQ(STG_E_INSUFFICIENTMEMORY, hr) << "allocation " << k;
      EXPECT_TRUE(FileBytes(path) == oldBytes) << "allocation " << k;
      EXPECT_EQ(kName, folder.Entries()) << "allocation " << k;
      EXPECT_EQ(S_OK, root->Commit(STGC_DEFAULT)) << "allocation " << k;
    }
    EXPECT_EQ(kName, folder.Entries()) << "allocation " << k;
    EXPECT_NE(std::string::npos, ReadStorageFile(path, kReader).contents.find("Small=" + Pattern(500, 7)))
        << "allocation " << k;
  }
  EXPECT_GT(shortages, 0);
}

// A direct root writes the file itself, as it always did.
TEST(TransactedCommit, ADirectRootKeepsItsFile) {
  vnf_test::ScratchFolder folder("vnf-commit-direct");
  const std::string path = folder.PathOf(kName);
  ASSERT_TRUE(Old().WriteTo(path));
  const ino_t before = InodeOf(path);
  ComRef<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorage(vnf_test::Utf16(path).c_str(), nullptr, kElement, nullptr, 0, root.Out()));
  ASSERT_EQ(S_OK, Change(root.Get(), 0));
  ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
  root.Reset();
  EXPECT_EQ(before, InodeOf(path));
  EXPECT_EQ(kName, folder.Entries());
}

}  // namespace
