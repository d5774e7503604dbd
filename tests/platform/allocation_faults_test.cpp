// The allocation plan of SetAllocationFault: one count over every allocator
// of the platform and over those outside it that ask AllocationFails, here
// the program's operator new (tests/support/allocation_faults.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/com.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/registry.h"
#include "platform/testing.h"
#include "tests/support/allocation_faults.h"
#include "tests/support/platform_fault_guard.h"
#include "tests/support/scratch_folder.h"

namespace {

constexpr SIZE_T kGranule = 65536;

// One allocator: makes one allocation and gives it back; false when the
// allocation failed.
struct Allocator {
  const char* name;
  std::function<bool()> allocate;
};

class AllocationFaults : public ::testing::Test {
 protected:
  HANDLE Scratch(const std::string& name) const {
    return CreateFileA(scratch_.PathOf(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  }

  vnf_test::ScratchFolder scratch_{"vnf-allocation"};
  vnf_test::PlatformFaultGuard guard_;
};

TEST_F(AllocationFaults, EveryAllocatorFailsTheAllocationThePlanNames) {
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  void* block = HeapAlloc(heap, 0, 64);
  ASSERT_NE(block, nullptr);
  HANDLE file = Scratch("mapped.tmp");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, kGranule, nullptr);
  ASSERT_NE(mapping, nullptr);
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, 4);
  ASSERT_NE(array, nullptr);
  // Files are handles, which allocate: each mapping gets one made before.
  std::vector<HANDLE> files;
  for (int i = 0; i < 8; ++i) {
    files.push_back(Scratch("section" + std::to_string(i) + ".tmp"));
    ASSERT_NE(files.back(), INVALID_HANDLE_VALUE);
  }
  size_t nextFile = 0;
  const Allocator allocators[] = {
      {"HeapAlloc",
       [&] {
         void* p = HeapAlloc(heap, 0, 32);
         HeapFree(heap, 0, p);
         return p != nullptr;
       }},
      {"HeapReAlloc",
       [&] {
         void* p = HeapReAlloc(heap, 0, block, 128);
         if (p != nullptr) block = p;
         return p != nullptr;
       }},
      // A block taken again at its own size, in place, as a kept buffer is.
      {"HeapReAlloc in place",
       [&] { return HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, block, HeapSize(heap, 0, block)) != nullptr; }},
      {"CreateFileMappingA",
       [&] {
         HANDLE made = CreateFileMappingA(files.at(nextFile++), nullptr, PAGE_READWRITE, 0, kGranule, nullptr);
         if (made != nullptr) CloseHandle(made);
         return made != nullptr;
       }},
      {"MapViewOfFileEx",
       [&] {
         void* view = MapViewOfFileEx(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0, nullptr);
         if (view != nullptr) UnmapViewOfFile(view);
         return view != nullptr;
       }},
      {"SysAllocString",
       [&] {
         BSTR text = SysAllocString(u"text");
         SysFreeString(text);
         return text != nullptr;
       }},
      {"SafeArrayCreate",
       [&] {
         SAFEARRAY* made = SafeArrayCreateVector(VT_R8, 0, 8);
         SafeArrayDestroy(made);
         return made != nullptr;
       }},
      {"SafeArrayRedim",
       [&] {
         SAFEARRAYBOUND bound = {array->rgsabound[0].cElements + 1, 0};
         return SUCCEEDED(SafeArrayRedim(array, &bound));
       }},
      {"CoTaskMemAlloc",
       [&] {
         void* p = CoTaskMemAlloc(16);
         CoTaskMemFree(p);
         return p != nullptr;
       }},
      {"nothrow new",
       [&] {
         int* volatile p = new (std::nothrow) int[4];
         delete[] p;
         return p != nullptr;
       }},
      {"new",
       [&] {
         try {
           // Kept where the compiler must store it, so that the pair of new
           // and delete is not left out.
           int* volatile p = new int(1);
           delete p;
           return true;
         } catch (const std::bad_alloc&) {
           return false;
         }
       }},
  };
  // The plan is armed only around the allocations: the checks allocate.
  for (const Allocator& allocator : allocators) {
    SCOPED_TRACE(allocator.name);
    LONG skip = -1, count = -1;
    SetAllocationFault(0, 1);
    const bool named = allocator.allocate();
    GetAllocationFault(&skip, &count);
    const bool after = allocator.allocate();
    SetAllocationFault(0, 0);
    EXPECT_FALSE(named);
    EXPECT_EQ(skip, 0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(after);

    // One count over every kind: two allocations of others come first
    // (each of these two allocates once; a heap block also takes an entry
    // of the heap's table, through new).
    SetAllocationFault(2, 1);
    const bool firstOther = allocators[5].allocate();
    const bool secondOther = allocators[8].allocate();
    GetAllocationFault(&skip, &count);
    const bool third = allocator.allocate();
    SetAllocationFault(0, 0);
    EXPECT_TRUE(firstOther);
    EXPECT_TRUE(secondOther);
    EXPECT_EQ(skip, 0);
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(third);

    SetAllocationFault(0, -1);
    const bool once = allocator.allocate();
    const bool twice = allocator.allocate();
    SetAllocationFault(0, 0);
    const bool ended = allocator.allocate();
    EXPECT_FALSE(once);
    EXPECT_FALSE(twice);
    EXPECT_TRUE(ended);
  }
  for (HANDLE handle : files) CloseHandle(handle);
  SafeArrayDestroy(array);
  CloseHandle(mapping);
  CloseHandle(file);
  EXPECT_TRUE(HeapDestroy(heap));
}

// A plan that is never reached leaves every allocation alone and says so.
TEST_F(AllocationFaults, APlanBeyondTheLastAllocationIsNotSpent) {
  SetAllocationFault(1000000, 1);
  BSTR text = SysAllocString(u"text");
  EXPECT_NE(text, nullptr);
  SysFreeString(text);
  LONG skip = 0, count = 0;
  GetAllocationFault(&skip, &count);
  EXPECT_EQ(skip, 999999);
  EXPECT_EQ(count, 1);
}

// Closing a key allocates nothing: it closes while every allocation fails,
// as the destructors that close keys need.
TEST_F(AllocationFaults, AKeyClosesWhileMemoryHasRunOut) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\AllocationFaults", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  SetAllocationFault(0, -1);
  LSTATUS closed = ERROR_INVALID_FUNCTION;
  bool threw = false;
  try {
    closed = RegCloseKey(key);
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  SetAllocationFault(0, 0);
  EXPECT_FALSE(threw);
  EXPECT_EQ(closed, ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\AllocationFaults"), ERROR_SUCCESS);
}

}  // namespace
