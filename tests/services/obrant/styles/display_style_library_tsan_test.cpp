// Libraries on different threads share the process-wide registry and its
// pooled sets: loading one document, making styles for packed codes, asking
// for their answer records and releasing the libraries at once must neither
// race nor leave entries behind.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/storage.h"
#include "services/obrant/gcompressed_stream.h"
#include "services/obrant/storage_helpers.h"
#include "services/obrant/styles/display_style_library.h"
#include "services/obrant/styles/style_registry.h"

namespace {

// A library stream of styles whose sets are equal, so that every library
// shares the same pooled sets.
void WriteDocument(IStorage* root) {
  IStorage* display = OpenOrCreateStorage(root, "Display", TRUE);
  IStorage* styles = OpenOrCreateStorage(display, "Styles", TRUE);
  GCompressedStream* stream = CreateCompressedStream(styles, "Library0", TRUE);
  for (ULONG id = 1; id <= 6; ++id) {
    StyleEntry entry(id % 2 ? 1 : 2, 0x80000000 | id, "shared", new StyleAttributeSet, nullptr, 0);
    WriteStyleEntry(&entry, stream);
  }
  stream->Release();
  styles->Release();
  display->Release();
}

TEST(StyleLibraryThreads, LibrariesOnSeveralThreadsShareTheRegistry) {
  // Each thread opens a document of its own that holds the same styles.
  std::vector<IStorage*> copies;
  for (int t = 0; t < 4; ++t) {
    ILockBytes* copyBytes = nullptr;
    CreateILockBytesOnHGlobal(nullptr, TRUE, &copyBytes);
    IStorage* copy = nullptr;
    ASSERT_EQ(S_OK, StgCreateDocfileOnILockBytes(copyBytes, STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0,
                                                 &copy));
    copyBytes->Release();
    WriteDocument(copy);
    copies.push_back(copy);
  }

  StyleRegistry* registry = GetStyleRegistry();
  const ULONG before = registry->entryCount();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (IStorage* copy : copies) {
    threads.emplace_back([&failures, copy] {
      for (int round = 0; round < 50; ++round) {
        IDisplayStyleLibrary* library = OpenDisplayStyleLibrary(copy, TRUE);
        if (library == nullptr) {
          ++failures;
          continue;
        }
        StyleInfo info{};
        for (ULONG id = 1; id <= 6; ++id)
          if (library->GetStyleInfoById(0x80000000 | id, &info, kStyleInfoAttributeSet) != S_OK || info.shareCount == 0)
            ++failures;
        if (library->GetStyleInfoById(0x40000000 | ULONG(round % 5), &info, kStyleInfoMaterialDescriptor) != S_OK)
          ++failures;
        library->Release();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (IStorage* copy : copies) copy->Release();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(before, registry->entryCount());
}

}  // namespace
