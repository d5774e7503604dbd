/*
 * Tests the text report JMemAllocator writes: a banner, block size, bytes in use and total, free
 * count, and one line per section with its base and object counts. SetUp leaves one 1,024-byte
 * section with a freed 100-byte block and a live 200-byte one, and builds the report expected. The
 * tests cover appending, indenting, clipping to capacity, the debugger sink and a damaged section.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/debug.h"
#include "services/obrant/divere3v/jmem_allocator.h"

namespace {

// The base is read from the allocator and printed in uppercase hex of at least 8 digits, so the
// line matches on any run.
std::string SectionLine(const JMemAllocator& a, const char* objects, const char* indent = "") {
  char line[512];
  std::snprintf(line, sizeof line, "%s      Section[000],BaseAddress[0x%8.8llX],Objects[%s],Valid\r\n", indent,
                static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(a.firstSection()->base)), objects);
  return line;
}

class DumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    allocator_ = new JMemAllocator(1024, nullptr);
    // The 100 bytes are rounded up to 104, the free size the report shows; only the 200 stay in
    // use.
    void* first = allocator_->Alloc(100);
    allocator_->Alloc(200);
    allocator_->Free(first);
    // The end sentinel lies in the last 48 bytes, where the count stops.
    expected_ = std::string("= JMemAllocator ======================================\r\n") +
                "   MapFileBase[0]:   \r\n" + "   BlockSize/InUse/Total: 1024/200/1024\r\n" +
                "   FreeCount/LCB:         1,104\r\n" +
                SectionLine(*allocator_, "3/1024, 1/200(a), 1/680(c), 1/104(f), 0/0(d), 0/0(o)");
  }
  void TearDown() override { allocator_->Release(); }

  JMemAllocator* allocator_ = nullptr;
  std::string expected_;
};

TEST_F(DumpTest, AppendsTheReportToTheCallersText) {
  char buffer[2048] = "before\r\n";
  allocator_->Dump(sizeof buffer, buffer, nullptr);
  EXPECT_EQ(std::string(buffer), "before\r\n" + expected_);
}

TEST_F(DumpTest, IndentsEveryLine) {
  char buffer[2048] = "";
  allocator_->Dump(sizeof buffer, buffer, "> ");
  std::string text(buffer);
  EXPECT_EQ(text.find("> = JMemAllocator"), 0u);
  EXPECT_NE(text.find("\r\n>    MapFileBase[0]"), std::string::npos);
  EXPECT_NE(text.find(SectionLine(*allocator_, "3/1024, 1/200(a), 1/680(c), 1/104(f), 0/0(d), 0/0(o)", "> ")),
            std::string::npos);
}

TEST_F(DumpTest, NeverWritesPastTheCapacity) {
  const std::string full = "before\r\n" + expected_;
  // Capacity covers the whole buffer, caller text and terminator included: at most capacity - 1
  // characters remain, so 9 keeps only the 8 characters of before and its line end.
  for (size_t capacity : {size_t(9), size_t(60), size_t(200), full.size(), full.size() + 1, full.size() + 100}) {
    char buffer[1024];
    std::memset(buffer, '#', sizeof buffer);
    std::strcpy(buffer, "before\r\n");
    allocator_->Dump(DWORD(capacity), buffer, nullptr);
    size_t kept = capacity - 1 < full.size() ? capacity - 1 : full.size();
    EXPECT_EQ(std::string(buffer), full.substr(0, kept)) << capacity;
    for (size_t i = capacity; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << capacity << " at " << i;
  }
}

TEST_F(DumpTest, NoCapacityOrNoTerminatorWritesNothing) {
  char buffer[64];
  std::memset(buffer, '#', sizeof buffer);
  buffer[0] = '\0';
  // Capacity 0 writes not even a terminator.
  allocator_->Dump(0, buffer, nullptr);
  EXPECT_EQ(buffer[1], '#');
  std::memset(buffer, '#', sizeof buffer);
  // With no terminator within the capacity there is nowhere to append, and nothing is written.
  allocator_->Dump(32, buffer, nullptr);
  for (char c : buffer) ASSERT_EQ(c, '#');
}

TEST_F(DumpTest, WithoutABufferTheReportGoesToTheDebugger) {
  std::string captured;
  SetDebugOutputSink([](const char* text, void* context) { *static_cast<std::string*>(context) += text; }, &captured);
  allocator_->DumpToDebugger();
  SetDebugOutputSink(nullptr, nullptr);
  EXPECT_EQ(captured, expected_);
}

TEST_F(DumpTest, AnInvalidSectionShowsZeros) {
  // A bad tag on the section's first header makes the section report zero counts and Invalid.
  reinterpret_cast<BlockHeader*>(allocator_->firstSection()->base)->tag = 0x4321;
  char buffer[2048] = "";
  allocator_->Dump(sizeof buffer, buffer, nullptr);
  std::string text(buffer);
  EXPECT_NE(text.find("Objects[0/1024, 0/0(a), 0/0(c), 0/0(f), 0/0(d), 0/0(o)],Invalid\r\n"), std::string::npos);
}

}  // namespace
