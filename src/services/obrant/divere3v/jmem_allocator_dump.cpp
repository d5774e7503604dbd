// The text report of JMemAllocator::Dump.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/debug.h"
#include "services/obrant/divere3v/jmem_allocator.h"

namespace {

// The size of the local report that goes to the debugger when no buffer is given.
constexpr size_t kOwnReportBytes = 8192;
// Each line is formatted here first, so a longer line is cut to 1023 characters.
constexpr size_t kLineBytes = 1024;

// Appends formatted lines to a buffer of known capacity, cutting the report
// where the buffer ends; the text always stays terminated.
class ReportWriter {
 public:
  ReportWriter(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity), used_(0), open_(false) {
    // A NULL buffer or a zero capacity leaves the writer closed, and every Line then does nothing.
    if (buffer_ == nullptr || capacity_ == 0) return;
    // Text already in the buffer is kept; a buffer without a terminator
    // within its capacity takes nothing.
    const void* end = std::memchr(buffer_, '\0', capacity_);
    if (end == nullptr) return;
    used_ = size_t(static_cast<const char*>(end) - buffer_);
    open_ = true;
  }

  void Line(const char* format, ...) {
    if (!open_) return;
    char line[kLineBytes];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length < 0) return;
    // vsnprintf returns the full length even when it cuts the text. n is clamped to what the line
    // buffer holds; a 1500-character line gives n = 1023.
    size_t n = size_t(length) < sizeof line ? size_t(length) : sizeof line - 1;
    // One byte is kept for the terminator. The constructor found the terminator inside the
    // capacity, so used_ is below capacity_ and this cannot wrap.
    size_t room = capacity_ - 1 - used_;
    if (n > room) n = room;
    std::memcpy(buffer_ + used_, line, n);
    used_ += n;
    buffer_[used_] = '\0';
  }

 private:
  char* buffer_;
  size_t capacity_;
  size_t used_;
  bool open_;
};

struct TagCount {
  int count = 0;
  ULONG bytes = 0;  // printed with %d, as the report always has
  void Add(ULONG size) {
    ++count;
    bytes += size;
  }
};

struct SectionCounts {
  int headers = 0;
  TagCount allocated, tail, free, end, other;
};

SectionCounts CountHeaders(const MemorySection& section) {
  SectionCounts counts;
  // Sections that are too small or fail validation are reported with zero counts and are not
  // walked.
  if (section.size < kSmallestSectionTail || section.ValidateSection() < 0) return counts;
  const char* base = static_cast<const char*>(section.base);
  ULONGLONG offset = 0;
  // The walk ends at an end header or when less than kSmallestSectionTail bytes remain; the 64-bit
  // offset cannot wrap on a large size.
  while (offset + kSmallestSectionTail <= section.size) {
    const BlockHeader* header = reinterpret_cast<const BlockHeader*>(base + offset);
    ++counts.headers;
    switch (header->tag) {
      case kBlockAllocated: counts.allocated.Add(header->size); break;
      case kBlockTail: counts.tail.Add(header->size); break;
      case kBlockFree: counts.free.Add(header->size); break;
      case kBlockEnd: counts.end.Add(header->size); break;
      default: counts.other.Add(header->size); break;
    }
    if (header->tag == kBlockEnd) break;
    // The next header follows this block's payload.
    offset += ULONGLONG(header->size) + sizeof(BlockHeader);
  }
  return counts;
}

}  // namespace

void JMemAllocator::Dump(DWORD reserved, char* buffer, const char* indent) {
  if (indent == nullptr) indent = "";
  char own[kOwnReportBytes];
  own[0] = '\0';
  // Without a caller buffer, the report goes to the local 8 KB buffer, which starts empty.
  ReportWriter out(buffer != nullptr ? buffer : own, buffer != nullptr ? reserved : sizeof own);
  out.Line("%s= JMemAllocator ======================================\r\n", indent);
  out.Line("%s   MapFileBase[%d]:   %s\r\n", indent, int(fileCounter_), mapName_ != nullptr ? mapName_ : "");
  // The in-use count is cut to 32 bits, and every value is printed as a signed int.
  out.Line("%s   BlockSize/InUse/Total: %d/%d/%d\r\n", indent, int(blockSize_), int(ULONG(bytesInUse_)),
           int(totalBytes_));
  if (freeList_ != nullptr)
    out.Line("%s   FreeCount/LCB:         %d,%d\r\n", indent, int(freeList_->count()), int(freeList_->FitSize(0)));
  int number = 0;
  // Sections are numbered from 0 in list order.
  for (const MemorySection* s = firstSection_; s != nullptr; s = s->next, ++number) {
    SectionCounts c = CountHeaders(*s);
    out.Line(
        "%s      Section[%03d],BaseAddress[0x%8.8llX],Objects[%d/%d, %d/%d(a), %d/%d(c), %d/%d(f), %d/%d(d), "
        "%d/%d(o)],%s\r\n",
        indent, number, static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(s->base)), c.headers,
        int(s->size), c.allocated.count, int(c.allocated.bytes), c.tail.count, int(c.tail.bytes), c.free.count,
        int(c.free.bytes), c.end.count, int(c.end.bytes), c.other.count, int(c.other.bytes),
        s->ValidateSection() >= 0 ? "Valid" : "Invalid");
  }
  if (buffer == nullptr) OutputDebugStringA(own);
}
