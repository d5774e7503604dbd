// The folder calls when memory runs out: each answers its failure with
// ERROR_NOT_ENOUGH_MEMORY as the last error, never an exception; it leaves
// its output and the thread's listing cache as they were, and succeeds once
// memory is there.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/last_error.h"
#include "tests/support/allocation_faults.h"
#include "tests/support/temp_folder.h"

namespace {

using vnf_test::TempFolder;

// What a call gave: whether it failed, and its output as text. Held in
// place: a string made within the sweep would allocate.
struct Outcome {
  Outcome(bool hasFailed, const char* text) : failed(hasFailed) {
    size_t i = 0;
    for (; i + 1 < sizeof output && text[i] != 0; ++i) output[i] = text[i];
    output[i] = 0;
  }
  bool failed;
  char output[MAX_PATH];
};

// Every name FindFirstFileA/FindNextFileA give for pattern, ';' after each.
std::string Listed(const std::string& pattern) {
  std::string names;
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return "<none>";
  do names += std::string(entry.cFileName) + ";";
  while (FindNextFileA(find, &entry));
  EXPECT_TRUE(FindClose(find));
  return names;
}

struct FolderCall {
  const char* name;
  // Whether the call runs within a listing cache of the thread's own, which
  // lives on after it.
  bool cached;
  std::function<Outcome()> call;
  // The output as it was before the call.
  const char* untouched;
};

TEST(FolderCallShortage, EveryCallAnswersTheShortageAndKeepsNoPartOfIt) {
  TempFolder tree;
  tree.File("pictures/b.bmp");
  tree.File("pictures/a.bmp");
  tree.File("pictures/c.txt");
  tree.Folder("pictures/sub");
  const std::string pictures = tree / "pictures";
  // The first entry, its output filled before so that a change shows.
  auto findFirst = [](const std::string& pattern) {
    return [pattern] {
      WIN32_FIND_DATAA entry;
      std::memset(&entry, 0xAB, sizeof entry);
      entry.cFileName[0] = 0;
      HANDLE find = FindFirstFileA(pattern.c_str(), &entry);
      if (find == INVALID_HANDLE_VALUE) return Outcome{true, entry.cFileName};
      EXPECT_TRUE(FindClose(find));
      return Outcome{false, entry.cFileName};
    };
  };
  auto searchPath = [](const std::string& list, const char* name) {
    return [list, name] {
      char out[MAX_PATH] = "untouched";
      const DWORD length = SearchPathA(list.c_str(), name, nullptr, sizeof out, out, nullptr);
      return Outcome{length == 0, out};
    };
  };
  const FolderCall calls[] = {
      {"FindFirstFileA", false, findFirst(pictures + "/*.bmp"), ""},
      {"FindFirstFileA within the listing cache", true, findFirst(pictures + "/*.bmp"), ""},
      {"FindFirstFileA of every name within the listing cache", true, findFirst(pictures + "/*.*"), ""},
      {"SearchPathA", false, searchPath(tree / "none;" + pictures, "c.txt"), "untouched"},
  };
  for (const FolderCall& c : calls) {
    SCOPED_TRACE(c.name);
    if (c.cached) BeginFolderListingCache();
    const Outcome expected = c.call();
    if (c.cached) EndFolderListingCache();
    ASSERT_FALSE(expected.failed);
    long k = 0;
    for (;; ++k) {
      SCOPED_TRACE(testing::Message() << "allocation " << k << " fails");
      SetLastError(ERROR_SUCCESS);
      if (c.cached) BeginFolderListingCache();
      vnf_test::AllocationShortage shortage(k);
      const Outcome outcome = shortage.Run(c.call);
      if (!shortage.Spent()) {
        if (c.cached) EndFolderListingCache();
        EXPECT_FALSE(outcome.failed);
        EXPECT_STREQ(expected.output, outcome.output);
        break;
      }
      if (outcome.failed) {
        EXPECT_EQ(DWORD(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
        EXPECT_STREQ(c.untouched, outcome.output);
      } else {
        EXPECT_STREQ(expected.output, outcome.output);
      }
      // A listing cut short is not kept: the whole folder is listed after.
      EXPECT_EQ("a.bmp;b.bmp;", Listed(pictures + "/*.bmp"));
      if (c.cached) EndFolderListingCache();
    }
    EXPECT_GT(k, 0) << "the call allocates nothing";
  }
}

}  // namespace
