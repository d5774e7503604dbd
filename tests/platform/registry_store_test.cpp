// What stands at the registry's path: a FIFO, symbolic links, a temporary
// file a killed writer left, a registry too large to be read back, a folder
// that cannot be entered; and a disk that fails while a save writes, syncs
// or names the new file, and stays full for many changes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "platform/registry.h"
#include "platform/testing.h"
#include "tests/support/io_fault_guard.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/unprivileged_child.h"

using vnf_test::IoFaultGuard;

namespace {

std::string MessagesOf(void (*work)()) {
  ::testing::internal::CaptureStderr();
  work();
  return ::testing::internal::GetCapturedStderr();
}

void CollectTrace(const char* text, void* context) { *static_cast<std::string*>(context) += text; }

// What work sends to the trace, and in *standardError what it prints there
// while VNFACET_DEBUG_OUTPUT is not set.
std::string TraceOf(void (*work)(), std::string* standardError) {
  vnf_test::ScopedEnvironment environment;
  environment.Unset("VNFACET_DEBUG_OUTPUT");
  std::string trace;
  SetDebugOutputSink(CollectTrace, &trace);
  ::testing::internal::CaptureStderr();
  work();
  *standardError = ::testing::internal::GetCapturedStderr();
  SetDebugOutputSink(nullptr, nullptr);
  return trace;
}

LONG StoreNumber(const char* keyPath, const char* name, DWORD value) {
  return StoreValue(HKEY_CURRENT_USER, keyPath, name, REG_DWORD,
                    {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)});
}

std::string TextOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool IsLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A FIFO at the path is refused at once, with a message, instead of waiting
// for a writer that never comes; nothing is saved over it.
TEST(RegistryStore, FifoAtThePathIsAnEmptyRegistryThatIsNotReplaced) {
  RegistrySandbox sandbox;
  ASSERT_EQ(0, mkfifo(sandbox.path().c_str(), 0600));
  // Should the open wait after all, the alarm ends the test instead of
  // leaving it hanging.
  alarm(60);
  std::string messages = MessagesOf([] {
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_CANTWRITE, StoreNumber("Software", "Value", 1));
  });
  alarm(0);
  EXPECT_NE(std::string::npos, messages.find("cannot read " + sandbox.path() + " (not a regular file)")) << messages;
  struct stat st;
  ASSERT_EQ(0, lstat(sandbox.path().c_str(), &st));
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  std::remove(sandbox.path().c_str());
}

// A registry reached through symbolic links is saved in the file they lead
// to; the links stay links.
TEST(RegistryStore, SavesGoToTheTargetOfLinks) {
  struct Case {
    const char* what;
    std::vector<std::string> links;  // each link's text, the first at the path; the last leads to the file
    bool fileExists;
  } cases[] = {
      {"absolute link", {"<target>"}, true},
      {"relative link", {"<name>"}, true},
      {"chain of links", {"<path>.second", "<name>"}, true},
      {"link to a file not made yet", {"<target>"}, false},
  };
  for (const Case& c : cases) {
    RegistrySandbox sandbox;
    const std::string target = sandbox.path() + ".target";
    const std::string name = target.substr(target.rfind('/') + 1);
    auto expand = [&](std::string text) {
      for (const auto& [from, to] : {std::pair<std::string, std::string>{"<target>", target}, {"<name>", name},
                                     {"<path>", sandbox.path()}}) {
        size_t at = text.find(from);
        if (at != std::string::npos) text.replace(at, from.size(), to);
      }
      return text;
    };
    std::vector<std::string> linkPaths{sandbox.path()};
    for (size_t i = 0; i + 1 < c.links.size(); ++i) linkPaths.push_back(expand(c.links[i]));
    for (size_t i = 0; i < c.links.size(); ++i) ASSERT_EQ(0, symlink(expand(c.links[i]).c_str(), linkPaths[i].c_str()));
    if (c.fileExists) {
      std::ofstream(target) << "[HKEY_CURRENT_USER\\Before]\n\"Kept\"=dword:00000005\n";
      EXPECT_EQ(5, LoadValue(HKEY_CURRENT_USER, "Before", "Kept").data.at(0)) << c.what;
    }
    ASSERT_EQ(ERROR_SUCCESS, StoreNumber("After", "Saved", 6)) << c.what;
    for (const std::string& link : linkPaths) EXPECT_TRUE(IsLink(link)) << c.what << ": " << link;
    std::string saved = TextOf(target);
    EXPECT_NE(std::string::npos, saved.find("\"Saved\"=dword:00000006")) << c.what;
    EXPECT_EQ(c.fileExists, saved.find("\"Kept\"=dword:00000005") != std::string::npos) << c.what;
    // The save's temporary name lies beside the target and is gone.
    EXPECT_FALSE(Exists(target + ".tmp")) << c.what;
    EXPECT_FALSE(Exists(sandbox.path() + ".tmp")) << c.what;
    EXPECT_EQ(6, LoadValue(HKEY_CURRENT_USER, "After", "Saved").data.at(0)) << c.what;
    for (const std::string& path : linkPaths) std::remove(path.c_str());
    for (const char* suffix : {"", ".lock"}) std::remove((target + suffix).c_str());
  }
}

// Links that loop, and a link at the lock file, refuse the save and touch
// nothing. A lock file that cannot be opened is told to the trace alone:
// nothing is printed unless the user asked for the trace.
TEST(RegistryStore, LoopingLinksAndALinkedLockFileAreRefused) {
  RegistrySandbox sandbox;
  const std::string other = sandbox.path() + ".other";
  ASSERT_EQ(0, symlink(other.c_str(), sandbox.path().c_str()));
  ASSERT_EQ(0, symlink(sandbox.path().c_str(), other.c_str()));
  std::string messages = MessagesOf([] { EXPECT_EQ(ERROR_CANTWRITE, StoreNumber("Key", "Value", 1)); });
  EXPECT_NE(std::string::npos, messages.find("cannot save " + sandbox.path())) << messages;
  EXPECT_TRUE(IsLink(sandbox.path()));
  EXPECT_TRUE(IsLink(other));
  std::remove(other.c_str());
  std::remove(sandbox.path().c_str());

  const std::string elsewhere = sandbox.path() + ".elsewhere";
  ASSERT_EQ(0, symlink(elsewhere.c_str(), (sandbox.path() + ".lock").c_str()));
  std::string printed;
  messages = TraceOf([] { EXPECT_EQ(ERROR_CANTWRITE, StoreNumber("Key", "Value", 1)); }, &printed);
  EXPECT_NE(std::string::npos, messages.find("vnfacet registry: cannot open the lock file")) << messages;
  EXPECT_EQ("", printed);
  EXPECT_FALSE(Exists(elsewhere));
  EXPECT_FALSE(Exists(sandbox.path()));
}

// The temporary name a writer killed before its rename left is cleared by
// the next save.
TEST(RegistryStore, TheNextSaveRemovesWhatAKilledWriterLeft) {
  RegistrySandbox sandbox;
  ASSERT_EQ(ERROR_SUCCESS, StoreNumber("Key", "First", 1));
  const std::string temp = sandbox.path() + ".tmp";
  std::ofstream(temp) << "[HKEY_CURRENT_USER\\Half";
  ASSERT_TRUE(Exists(temp));
  ASSERT_EQ(ERROR_SUCCESS, StoreNumber("Key", "Second", 2));
  EXPECT_FALSE(Exists(temp));
  EXPECT_EQ(1, LoadValue(HKEY_CURRENT_USER, "Key", "First").data.at(0));
  EXPECT_EQ(2, LoadValue(HKEY_CURRENT_USER, "Key", "Second").data.at(0));
}

// A registry whose text would pass the size a load accepts is not saved:
// the file keeps what it held, and so does the registry.
TEST(RegistryStore, ASaveTheNextLoadCouldNotReadIsRefused) {
  RegistrySandbox sandbox;
  ASSERT_EQ(ERROR_SUCCESS, StoreNumber("Key", "Small", 1));
  std::string before = sandbox.ReadFile();
  // Written as two hex digits and a blank a byte: 72 MB of text.
  std::vector<BYTE> huge(24u << 20, 0xAB);
  std::string messages;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ERROR_CANTWRITE, StoreValue(HKEY_CURRENT_USER, "Key", "Huge", REG_BINARY, huge));
  messages = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, messages.find("more than a registry file may hold")) << messages;
  // Compared whole but not printed: a failure would print 72 MB.
  EXPECT_TRUE(before == sandbox.ReadFile());
  EXPECT_FALSE(LoadValue(HKEY_CURRENT_USER, "Key", "Huge").exists);
  EXPECT_TRUE(LoadValue(HKEY_CURRENT_USER, "Key", "Small").exists);
  EXPECT_FALSE(Exists(sandbox.path() + ".tmp"));
}

// A save that fails while it writes, syncs or names the new file, at each
// such call in turn, once or for good: the caller gets ERROR_CANTWRITE; the
// file is the one before, byte for byte, and no temporary file is left; the
// value set reads back as set; and the next save that succeeds writes it
// along with its own. A fault that the save gets past (the folder's sync
// after the rename, a naming that another way achieves) is a save like any.
TEST(RegistryStore, ASaveThatFailsKeepsTheFileAndTheValuesSet) {
  struct Case {
    IoCall call;
    int error;
  } cases[] = {
      {IO_WRITE, ENOSPC}, {IO_WRITE, EIO}, {IO_SYNC, EIO}, {IO_RENAME, EIO},
  };
  for (const Case& c : cases) {
    for (LONG count : {1, -1}) {
      LONG failed = 0;
      for (LONG k = 0;; ++k) {
        const std::string what = "call " + std::to_string(c.call) + ", errno " + std::to_string(c.error) +
                                 ", k " + std::to_string(k) + ", count " + std::to_string(count);
        RegistrySandbox sandbox;
        ASSERT_EQ(ERROR_SUCCESS, StoreNumber("Key", "Before", 1));
        const std::string before = sandbox.ReadFile();
        LONG rc = ERROR_SUCCESS;
        LONG taken = 0;
        ::testing::internal::CaptureStderr();
        {
          IoFaultGuard fault(c.call, k, count, c.error);
          rc = StoreNumber("Key", "Failed", 2);
          taken = fault.taken();
        }
        ::testing::internal::GetCapturedStderr();
        if (taken == 0) break;
        if (rc != ERROR_SUCCESS) {
          ++failed;
          EXPECT_EQ(ERROR_CANTWRITE, rc) << what;
          EXPECT_TRUE(before == sandbox.ReadFile()) << what << ": " << sandbox.ReadFile();
          EXPECT_FALSE(Exists(sandbox.path() + ".tmp")) << what;
          const StoredValue kept = LoadValue(HKEY_CURRENT_USER, "Key", "Failed");
          EXPECT_TRUE(kept.exists && kept.data.at(0) == 2) << what;
        }
        ASSERT_EQ(ERROR_SUCCESS, StoreNumber("Key", "After", 3)) << what;
        const std::string saved = sandbox.ReadFile();
        for (const char* line : {"\"Before\"=dword:00000001", "\"Failed\"=dword:00000002", "\"After\"=dword:00000003"})
          EXPECT_NE(std::string::npos, saved.find(line)) << what << ": " << line << " in " << saved;
        EXPECT_FALSE(Exists(sandbox.path() + ".tmp")) << what;
      }
      EXPECT_GT(failed, 0) << "call " << c.call << ", count " << count;
    }
  }
}

// A value whose save failed goes over what another process saved since: the
// next save keeps both, and the value reads back as set in between.
TEST(RegistryStore, AValueThatCouldNotBeSavedGoesOverWhatAnotherProcessSaved) {
  RegistrySandbox sandbox;
  ASSERT_EQ(ERROR_SUCCESS, StoreNumber("Key", "Before", 1));
  ::testing::internal::CaptureStderr();
  {
    IoFaultGuard fault(IO_WRITE, 0, -1, ENOSPC);
    EXPECT_EQ(ERROR_CANTWRITE, StoreNumber("Key", "Failed", 2));
  }
  ::testing::internal::GetCapturedStderr();
  sandbox.ReplaceFile("[HKEY_CURRENT_USER\\Key]\n\"Other\"=dword:00000004\n");
  EXPECT_EQ(4, LoadValue(HKEY_CURRENT_USER, "Key", "Other").data.at(0));
  EXPECT_EQ(2, LoadValue(HKEY_CURRENT_USER, "Key", "Failed").data.at(0));
  EXPECT_FALSE(LoadValue(HKEY_CURRENT_USER, "Key", "Before").exists);
  ASSERT_EQ(ERROR_SUCCESS, StoreNumber("Key", "After", 3));
  const std::string saved = sandbox.ReadFile();
  for (const char* line : {"\"Other\"=dword:00000004", "\"Failed\"=dword:00000002", "\"After\"=dword:00000003"})
    EXPECT_NE(std::string::npos, saved.find(line)) << line << " in " << saved;
  EXPECT_EQ(std::string::npos, saved.find("\"Before\"")) << saved;
}

// While the disk stays full, what waits to be saved is one change for each
// value and key changed, however often they change: the latest change of
// each, and a deletion in place of the value changes it deletes. The first
// save that succeeds writes what each holds last.
TEST(RegistryStore, ChangesWhoseSaveFailedAreKeptOnceEach) {
  struct Case {
    const char* what;
    std::function<void()> changes;  // made while every write fails
    DWORD kept;
    std::vector<std::string> saved;   // lines of the file after the next good save
    std::vector<std::string> absent;  // and texts it no longer holds
  };
  const auto values = [](int count, int rounds) {
    for (int round = 0; round < rounds; ++round)
      for (int i = 0; i < count; ++i)
        ASSERT_EQ(ERROR_CANTWRITE, StoreNumber("Key", ("Value" + std::to_string(i)).c_str(), DWORD(round)));
  };
  const Case cases[] = {
      {"one value, 10,000 times", [&] { values(1, 10000); }, 1, {"\"Value0\"=dword:0000270f"}, {}},
      {"ten values, 1,000 times each",
       [&] { values(10, 1000); },
       10,
       {"\"Value0\"=dword:000003e7", "\"Value9\"=dword:000003e7"},
       {}},
      {"ten values, then their key's tree deleted",
       [&] {
         values(10, 10);
         ASSERT_EQ(ERROR_CANTWRITE, RegDeleteTreeA(HKEY_CURRENT_USER, "Key"));
       },
       1,
       {},
       {"[HKEY_CURRENT_USER\\Key]", "\"Value"}},
      {"a value, then its key deleted",
       [&] {
         for (DWORD i = 0; i < 100; ++i) ASSERT_EQ(ERROR_CANTWRITE, StoreNumber("Key\\Leaf", "Value", i));
         ASSERT_EQ(ERROR_CANTWRITE, RegDeleteKeyA(HKEY_CURRENT_USER, "Key\\Leaf"));
       },
       1,
       {"\"Before\"=dword:00000001"},
       {"Leaf"}},
      {"a subkey deleted, then its key: both deletions stay, the second needs the first",
       [&] {
         ASSERT_EQ(ERROR_CANTWRITE, RegDeleteKeyA(HKEY_CURRENT_USER, "Key\\Leaf"));
         ASSERT_EQ(ERROR_CANTWRITE, RegDeleteKeyA(HKEY_CURRENT_USER, "Key"));
       },
       2,
       {},
       {"[HKEY_CURRENT_USER\\Key", "\"Before\""}},
      {"a key made and deleted 100 times",
       [&] {
         for (int i = 0; i < 100; ++i) {
           HKEY key = nullptr;
           ASSERT_EQ(ERROR_CANTWRITE, RegCreateKeyExA(HKEY_CURRENT_USER, "Key\\Made", 0, nullptr, 0,
                                                      KEY_ALL_ACCESS, nullptr, &key, nullptr));
           ASSERT_EQ(ERROR_CANTWRITE, RegDeleteKeyA(HKEY_CURRENT_USER, "Key\\Made"));
         }
       },
       2,
       {"\"Before\"=dword:00000001"},
       {"Made"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RegistrySandbox sandbox;
    ASSERT_EQ(ERROR_SUCCESS, StoreNumber("Key", "Before", 1));
    ASSERT_EQ(ERROR_SUCCESS, StoreNumber("Key\\Leaf", "Value", 1));
    ::testing::internal::CaptureStderr();
    {
      IoFaultGuard fault(IO_WRITE, 0, -1, ENOSPC);
      c.changes();
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.kept, RegUnsavedChangeCountForTests());
    ASSERT_EQ(ERROR_SUCCESS, StoreNumber("Other", "After", 3));
    EXPECT_EQ(0u, RegUnsavedChangeCountForTests());
    const std::string saved = sandbox.ReadFile();
    for (const std::string& line : c.saved) EXPECT_NE(std::string::npos, saved.find(line + "\n")) << line << " in " << saved;
    for (const std::string& text : c.absent) EXPECT_EQ(std::string::npos, saved.find(text)) << text << " in " << saved;
    EXPECT_NE(std::string::npos, saved.find("\"After\"=dword:00000003")) << saved;
  }
}

// A registry file in a folder that cannot be entered fails every read of a
// setting. It is told to the trace once, and printed nowhere unless the
// user asked for the trace; RegGetFileProblemA gives the reason. Run as a
// user without privileges: root enters every folder.
TEST(RegistryStore, AFileThatCannotBeOpenedIsToldToTheTraceOnce) {
  vnf_test::ScratchFolder folder("vnf-registry");
  const std::string locked = folder.PathOf("locked");
  ASSERT_EQ(0, mkdir(locked.c_str(), 0));
  const std::string path = locked + "/registry.txt";
  const vnf_test::ChildRun run = vnf_test::RunAsUnprivilegedUser([&path] {
    setenv("VNFACET_REGISTRY", path.c_str(), 1);
    unsetenv("VNFACET_DEBUG_OUTPUT");
    std::string trace;
    SetDebugOutputSink(CollectTrace, &trace);
    int failed = 0;
    for (int i = 0; i < 63; ++i) {
      HKEY key = nullptr;
      if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key) != ERROR_FILE_NOT_FOUND) ++failed;
    }
    char problem[1024] = {};
    const DWORD length = RegGetFileProblemA(problem, sizeof problem);
    SetDebugOutputSink(nullptr, nullptr);
    std::printf("%s\n%u\n%s", problem, unsigned(length), trace.c_str());
    return failed;
  });
  chmod(locked.c_str(), 0700);
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.err);
  const std::string problem = "cannot open " + path + " (Permission denied)";
  EXPECT_EQ(0u, run.out.find(problem + "\n" + std::to_string(problem.size()) + "\n")) << run.out;
  EXPECT_EQ(1u, Occurrences(run.out, "vnfacet registry: " + problem + ": the registry is empty\n")) << run.out;
}

}  // namespace
