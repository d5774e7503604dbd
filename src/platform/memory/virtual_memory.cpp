/*
 * Implements VirtualAlloc, VirtualFree and VirtualQuery on top of mmap, mprotect and madvise. Each
 * reservation made here goes into the shared AddressSpace table, under its mutex, with one
 * protection entry per page, so queries can tell neighbouring reservations apart and report
 * committed and reserved pages. Addresses outside the table are answered from /proc/self/maps,
 * parsed into sorted, non-overlapping KernelRegions in which the lowest 64 KB and the main stack's
 * growth room show as reserved. MapRange and MapRangeAligned place mappings at 64 KB multiples
 * without replacing an existing one. AddressSpaceSnapshot parses the kernel map once and reuses it
 * for every Query.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/memory/address_space.h"
#include "platform/os/file_io.h"
#include "platform/debug.h"

namespace vnplatform {

// One line of the kernel's map of the process, or a range that this layer
// knows to be unusable although the kernel shows nothing there.
struct KernelRegion {
  // Half-open: the region covers [start, end), as the partition_point in FillFromKernel assumes.
  uintptr_t start;
  uintptr_t end;
  // MEM_COMMIT or MEM_RESERVE; protect is 0 for a reserved range.
  DWORD state;
  DWORD protect;
  DWORD type;
};

namespace {

// Both need unit to be a power of two; for example RoundUp(0x11001, 0x1000) is 0x12000 and
// RoundDown gives 0x11000.
uintptr_t RoundDown(uintptr_t value, uintptr_t unit) { return value & ~(unit - 1); }
uintptr_t RoundUp(uintptr_t value, uintptr_t unit) { return (value + unit - 1) & ~(unit - 1); }

// Only these three protections have a mapping; any other value returns false, which VirtualAlloc
// turns into ERROR_INVALID_PARAMETER.
bool ProtectionOf(DWORD protect, int* protection) {
  switch (protect) {
    case PAGE_NOACCESS: *protection = PROT_NONE; return true;
    case PAGE_READONLY: *protection = PROT_READ; return true;
    case PAGE_READWRITE: *protection = PROT_READ | PROT_WRITE; return true;
    default: return false;
  }
}

// Reads the first three characters of a permissions field such as "r-xp", which gives
// PAGE_EXECUTE_READ; execute with write always gives PAGE_EXECUTE_READWRITE.
DWORD ProtectFromPermissions(const char* perms) {
  bool r = perms[0] == 'r', w = perms[1] == 'w', x = perms[2] == 'x';
  if (x) return w ? PAGE_EXECUTE_READWRITE : r ? PAGE_EXECUTE_READ : PAGE_EXECUTE;
  if (w) return PAGE_READWRITE;
  return r ? PAGE_READONLY : PAGE_NOACCESS;
}

// An unopenable file yields empty text, so KernelRegions then reports only the low 64 KB as taken.
std::string ReadProcessMaps() {
  std::string text;
  int fd = vnplatform::os::Open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[16384];
  // n starts full so the first read happens; the loop goes on while reads fill the whole buffer,
  // appends a partial last chunk and stops, and stops without appending when a read fails.
  size_t n = sizeof buffer;
  while (n == sizeof buffer && vnplatform::os::ReadFully(fd, buffer, sizeof buffer, &n)) text.append(buffer, n);
  vnplatform::os::Close(fd);
  return text;
}

// The room below the main thread's stack into which it grows. The kernel
// shows only the part in use, but mapping there would stop the stack.
uintptr_t StackGrowthRoom() {
  constexpr uintptr_t kGuardGap = 1 << 20;
  constexpr uintptr_t kLargestRoom = uintptr_t(1) << 30;
  rlimit limit;
  // Without getrlimit the room is 8 MB; with a limit of 8 MB the result is 8 MB plus the 1 MB gap,
  // 9 MB, and an unlimited stack gives 1 GB plus 1 MB.
  uintptr_t room = 8 << 20;
  if (getrlimit(RLIMIT_STACK, &limit) == 0)
    room = limit.rlim_cur == RLIM_INFINITY ? kLargestRoom : std::min<uintptr_t>(limit.rlim_cur, kLargestRoom);
  return RoundUp(room, kPageSize) + kGuardGap;
}

// Builds the regions in ascending address order with none overlapping another, which
// FillFromKernel's binary search relies on.
std::vector<KernelRegion> KernelRegions() {
  std::vector<KernelRegion> regions;
  // The lowest 64 KB can never be mapped.
  regions.push_back({0, kAllocationGranularity, MEM_RESERVE, 0, MEM_PRIVATE});
  std::string text = ReadProcessMaps();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(pos, eol - pos);
    pos = eol + 1;
    unsigned long long start = 0, end = 0, inode = 0;
    char perms[8] = {};
    int nameOffset = 0;
    // The fields are the address range, permissions, inode and the offset of the path name; offset
    // and device are skipped, and a line that yields fewer than four fields is ignored.
    if (std::sscanf(line.c_str(), "%llx-%llx %7s %*s %*s %llu %n", &start, &end, perms, &inode, &nameOffset) < 4)
      continue;
    // Ranges starting at or above the user address space end are outside what VirtualQuery answers
    // for.
    if (start >= kUserSpaceEnd) continue;
    const char* name = nameOffset > 0 && size_t(nameOffset) <= line.size() ? line.c_str() + nameOffset : "";
    DWORD protect = ProtectFromPermissions(perms);
    // Inaccessible ranges, such as guard pages, are reported as reserved rather than committed.
    DWORD state = protect == PAGE_NOACCESS ? MEM_RESERVE : MEM_COMMIT;
    // A nonzero inode means a file backs the range; anonymous memory, the heap and the stack count
    // as private.
    DWORD type = inode != 0 ? MEM_MAPPED : MEM_PRIVATE;
    // Clipping to [64 KB, kUserSpaceEnd) keeps each line from overlapping the fixed first region.
    uintptr_t from = std::max<uintptr_t>(uintptr_t(start), kAllocationGranularity);
    uintptr_t to = std::min<uintptr_t>(uintptr_t(end), kUserSpaceEnd);
    if (from >= to) continue;
    if (std::strcmp(name, "[stack]") == 0) {
      uintptr_t room = StackGrowthRoom();
      // The growth room ends at the stack's lowest mapped page; for a stack at 0x7ffd00000000 and
      // 9 MB of room it starts at 0x7ffcff700000, but never below the previous region's end or 64
      // KB.
      uintptr_t lowest = from > room ? from - room : kAllocationGranularity;
      if (!regions.empty()) lowest = std::max(lowest, regions.back().end);
      if (lowest < from) regions.push_back({lowest, from, MEM_RESERVE, 0, MEM_PRIVATE});
    }
    // Trimming the start to the last region's end keeps the list non-overlapping when a line falls
    // inside the stack's growth room.
    if (!regions.empty() && from < regions.back().end) from = regions.back().end;
    if (from < to) regions.push_back({from, to, state, state == MEM_COMMIT ? protect : 0, type});
  }
  return regions;
}

// The reported region runs forward from page only, across the following pages with the same
// protection; with pageProtect {4, 4, 0, 4}, index 0 gives 8 KB committed and index 2 gives 4 KB
// reserved.
void FillFromReservation(const Reservation& r, uintptr_t page, MEMORY_BASIC_INFORMATION* info) {
  size_t first = (page - r.base) / kPageSize;
  size_t last = first;
  while (last + 1 < r.pageProtect.size() && r.pageProtect[last + 1] == r.pageProtect[first]) ++last;
  info->BaseAddress = reinterpret_cast<void*>(page);
  info->AllocationBase = reinterpret_cast<void*>(r.base);
  info->AllocationProtect = r.allocationProtect;
  info->RegionSize = (last - first + 1) * kPageSize;
  info->State = r.pageProtect[first] != 0 ? MEM_COMMIT : MEM_RESERVE;
  info->Protect = r.pageProtect[first];
  info->Type = r.type;
}

// An address outside this layer's reservations: the kernel's regions, cut
// back so that they never reach into a reservation.
void FillFromKernel(const AddressSpace& space, const std::vector<KernelRegion>& regions, uintptr_t page,
                    MEMORY_BASIC_INFORMATION* info) {
  // The neighbouring reservations bound the answer: lowBound is where the one below ends and
  // highBound where the one above begins.
  uintptr_t lowBound = 0;
  uintptr_t highBound = kUserSpaceEnd;
  auto next = space.reservations.upper_bound(page);
  if (next != space.reservations.end()) highBound = next->first;
  if (next != space.reservations.begin()) {
    auto previous = std::prev(next);
    lowBound = previous->second.base + previous->second.size;
  }
  uintptr_t freeEnd = highBound;
  // The regions are in address order and never overlap: the first that ends
  // above the page holds it, or begins the next taken range.
  auto holder = std::partition_point(regions.begin(), regions.end(),
                                     [page](const KernelRegion& region) { return region.end <= page; });
  // The page lies in a gap before this region, so it is free up to the region's start or the next
  // reservation, whichever comes first.
  if (holder != regions.end() && holder->start > page) {
    freeEnd = std::min(freeEnd, holder->start);
  } else if (holder != regions.end()) {
    const KernelRegion& region = *holder;
    info->BaseAddress = reinterpret_cast<void*>(page);
    // Clamped so a kernel region that a reservation merged into never reports a base inside that
    // reservation.
    info->AllocationBase = reinterpret_cast<void*>(std::max(region.start, lowBound));
    info->AllocationProtect = region.protect != 0 ? region.protect : PAGE_NOACCESS;
    // Cut at the next reservation, so walking by RegionSize lands on the reservation's base.
    info->RegionSize = std::min(region.end, highBound) - page;
    info->State = region.state;
    info->Protect = region.protect;
    info->Type = region.type;
    return;
  }
  // No region ends above the page: it is free up to the next reservation or the end of user space.
  info->BaseAddress = reinterpret_cast<void*>(page);
  info->AllocationBase = nullptr;
  info->AllocationProtect = 0;
  info->RegionSize = freeEnd - page;
  info->State = MEM_FREE;
  info->Protect = PAGE_NOACCESS;
  info->Type = 0;
}

}  // namespace

AddressSpace& TheAddressSpace() {
  // Created on first use and never deleted, so it is never destroyed at exit.
  static AddressSpace* space = new AddressSpace;
  return *space;
}

Reservation* FindReservation(AddressSpace& space, uintptr_t address) {
  // upper_bound finds the first base above address; the entry before it has the last base at or
  // below, and holds address only if address falls before its end. With a reservation at 0x10000
  // of 0x2000 bytes, 0x11000 finds it and 0x12000 does not.
  auto it = space.reservations.upper_bound(address);
  if (it == space.reservations.begin()) return nullptr;
  --it;
  Reservation& r = it->second;
  return address < r.base + r.size ? &r : nullptr;
}

bool OverlapsReservation(const AddressSpace& space, uintptr_t base, uintptr_t size) {
  // The first reservation starting at or after base overlaps if it starts before base + size;
  // otherwise only the one before can overlap, by ending above base.
  auto it = space.reservations.lower_bound(base);
  if (it != space.reservations.end() && it->first < base + size) return true;
  if (it == space.reservations.begin()) return false;
  --it;
  return it->second.base + it->second.size > base;
}

uintptr_t MapRange(uintptr_t base, uintptr_t size, int protection, int flags, int fd, off_t offset) {
  if (base != 0) {
    void* p = mmap(reinterpret_cast<void*>(base), size, protection, flags | MAP_FIXED_NOREPLACE, fd, offset);
    if (p == MAP_FAILED) return 0;
    if (reinterpret_cast<uintptr_t>(p) != base) {
      // A kernel that takes the flag as a hint placed it elsewhere.
      munmap(p, size);
      // EEXIST lets VirtualAlloc report the taken address as ERROR_INVALID_ADDRESS.
      errno = EEXIST;
      return 0;
    }
    return base;
  }
  return MapRangeAligned(size, kAllocationGranularity, protection, flags, fd, offset);
}

uintptr_t MapRangeAligned(uintptr_t size, uintptr_t alignment, int protection, int flags, int fd, off_t offset) {
  // Over-reserve, then place the mapping at the boundary inside our own
  // placeholder and give back the slack on either side.
  uintptr_t span = size + alignment;
  // For size 0x30000 at 64 KB alignment and a placeholder at 0x7f0000005000, the mapping goes to
  // 0x7f0000010000; 0xB000 is unmapped below it and 0x5000 above.
  void* placeholder = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (placeholder == MAP_FAILED) return 0;
  uintptr_t start = reinterpret_cast<uintptr_t>(placeholder);
  uintptr_t aligned = RoundUp(start, alignment);
  // MAP_FIXED is used here because the range is inside the placeholder this call just made, so it
  // replaces only that.
  void* p = mmap(reinterpret_cast<void*>(aligned), size, protection, flags | MAP_FIXED, fd, offset);
  if (p == MAP_FAILED) {
    // errno is saved because munmap may change it before the caller reads it.
    int error = errno;
    munmap(placeholder, span);
    errno = error;
    return 0;
  }
  if (aligned > start) munmap(placeholder, aligned - start);
  if (start + span > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), start + span - aligned - size);
  return aligned;
}

}  // namespace vnplatform

using vnplatform::kAllocationGranularity;
using vnplatform::kPageSize;
using vnplatform::kUserSpaceEnd;

void* VirtualAlloc(void* address, SIZE_T size, DWORD allocationType, DWORD protect) {
  int protection = 0;
  if (size == 0 || !vnplatform::ProtectionOf(protect, &protection) ||
      (allocationType & (MEM_RESERVE | MEM_COMMIT)) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  uintptr_t requested = reinterpret_cast<uintptr_t>(address);
  // Rejects sizes or addresses for which requested + size would pass the user address space end,
  // including unsigned overflow.
  if (size > kUserSpaceEnd || requested > kUserSpaceEnd - size) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return nullptr;
  }
  vnplatform::AddressSpace& space = vnplatform::TheAddressSpace();
  std::lock_guard<std::mutex> lock(space.mutex);
  bool commit = (allocationType & MEM_COMMIT) != 0;
  // A commit without an address reserves and commits a new range in one step.
  if ((allocationType & MEM_RESERVE) != 0 || address == nullptr) {
    uintptr_t base = vnplatform::RoundDown(requested, kAllocationGranularity);
    // At address 0x12345000 with size 0x1800 the base is 0x12340000 and the length 0x7000,
    // covering every page of the request; the returned address is the rounded-down base.
    uintptr_t length =
        address != nullptr ? vnplatform::RoundUp(requested + size, kPageSize) - base : vnplatform::RoundUp(size, kPageSize);
    // This layer's own reservations are checked in the table, before mmap, so none is replaced or
    // partly reused.
    if (base != 0 && vnplatform::OverlapsReservation(space, base, length)) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return nullptr;
    }
    // A reserve-only range is mapped PROT_NONE; MAP_NORESERVE keeps the kernel from charging swap
    // for it up front.
    uintptr_t mapped = vnplatform::MapRange(base, length, commit ? protection : PROT_NONE,
                                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == 0) {
      // EEXIST only means a taken address when a base was asked for; every other mapping failure
      // reads as lack of memory.
      SetLastError(base != 0 && errno == EEXIST ? ERROR_INVALID_ADDRESS : ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    vnplatform::Reservation r;
    r.base = mapped;
    r.size = length;
    r.type = MEM_PRIVATE;
    r.allocationProtect = protect;
    // One entry per page, holding the committed protection or 0 while the page is only reserved.
    r.pageProtect.assign(length / kPageSize, commit ? protect : 0);
    space.reservations.emplace(mapped, std::move(r));
    return reinterpret_cast<void*>(mapped);
  }
  // Commit inside a reservation of our own.
  uintptr_t first = vnplatform::RoundDown(requested, kPageSize);
  uintptr_t end = vnplatform::RoundUp(requested + size, kPageSize);
  vnplatform::Reservation* r = vnplatform::FindReservation(space, first);
  // Committing needs the whole page range inside one VirtualAlloc reservation; views are refused
  // here.
  if (r == nullptr || r->type != MEM_PRIVATE || end > r->base + r->size) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return nullptr;
  }
  // Pages already committed get the new protection too.
  if (mprotect(reinterpret_cast<void*>(first), end - first, protection) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::fill(r->pageProtect.begin() + (first - r->base) / kPageSize, r->pageProtect.begin() + (end - r->base) / kPageSize,
            protect);
  return reinterpret_cast<void*>(first);
}

BOOL VirtualFree(void* address, SIZE_T size, DWORD freeType) {
  uintptr_t requested = reinterpret_cast<uintptr_t>(address);
  vnplatform::AddressSpace& space = vnplatform::TheAddressSpace();
  std::lock_guard<std::mutex> lock(space.mutex);
  vnplatform::Reservation* r = vnplatform::FindReservation(space, requested);
  // Views (MEM_MAPPED) are refused here, and so is any address outside this layer's reservations.
  if (r == nullptr || r->type != MEM_PRIVATE) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  if (freeType == MEM_RELEASE) {
    // A release frees the whole reservation at once, so it takes size 0 and the reservation's
    // exact base.
    if (size != 0 || requested != r->base) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    munmap(address, r->size);
    space.reservations.erase(r->base);
    return TRUE;
  }
  if (freeType != MEM_DECOMMIT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uintptr_t first = vnplatform::RoundDown(requested, kPageSize);
  // Size 0 decommits from the page of address to the reservation's end.
  uintptr_t end = size == 0 ? r->base + r->size : vnplatform::RoundUp(requested + size, kPageSize);
  // end < first can only come from overflow of requested + size.
  if (end > r->base + r->size || end < first) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Decommitted pages read as zero when they are committed again.
  madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
  // PROT_NONE makes access to the pages fault, and their 0 entries make VirtualQuery report them
  // as MEM_RESERVE.
  mprotect(reinterpret_cast<void*>(first), end - first, PROT_NONE);
  std::fill(r->pageProtect.begin() + (first - r->base) / kPageSize, r->pageProtect.begin() + (end - r->base) / kPageSize,
            0);
  return TRUE;
}

namespace vnplatform {
namespace {

// regions: the kernel's map as a snapshot read it, or NULL to read it now.
SIZE_T QueryAddressSpace(const void* address, MEMORY_BASIC_INFORMATION* buffer, SIZE_T length,
                         const std::vector<KernelRegion>* regions) {
  uintptr_t page = RoundDown(reinterpret_cast<uintptr_t>(address), kPageSize);
  // Checked before the lock: the buffer must hold one MEMORY_BASIC_INFORMATION and the page must
  // lie below user space end.
  if (buffer == nullptr || length < sizeof(MEMORY_BASIC_INFORMATION) || page >= kUserSpaceEnd) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  AddressSpace& space = TheAddressSpace();
  std::lock_guard<std::mutex> lock(space.mutex);
  // This layer's reservations take precedence over the kernel's map, which merges neighbouring
  // mappings.
  if (const Reservation* r = FindReservation(space, page))
    FillFromReservation(*r, page, buffer);
  else if (regions != nullptr)
    FillFromKernel(space, *regions, page, buffer);
  else
    FillFromKernel(space, KernelRegions(), page, buffer);
  return sizeof(MEMORY_BASIC_INFORMATION);
}

}  // namespace
}  // namespace vnplatform

// kHugePageSize, 2 MB, the size of a transparent huge page.
SIZE_T GetLargePageMinimum() { return vnplatform::kHugePageSize; }

SIZE_T VirtualQuery(const void* address, MEMORY_BASIC_INFORMATION* buffer, SIZE_T length) {
  return vnplatform::QueryAddressSpace(address, buffer, length, nullptr);
}

struct AddressSpaceSnapshot::KernelMap {
  std::vector<vnplatform::KernelRegion> regions;
};

// The map is held until the regions are read: a shortage in the reading
// throws out of the constructor, and no destructor frees it then.
AddressSpaceSnapshot::AddressSpaceSnapshot() : map_(nullptr) {
  std::unique_ptr<KernelMap> map(new KernelMap);
  vnplatform::AddressSpace& space = vnplatform::TheAddressSpace();
  // The lock is held during the read, so no VirtualAlloc or VirtualFree of this layer happens in
  // the middle of it.
  std::lock_guard<std::mutex> lock(space.mutex);
  map->regions = vnplatform::KernelRegions();
  map_ = map.release();
}

AddressSpaceSnapshot::~AddressSpaceSnapshot() { delete map_; }

SIZE_T AddressSpaceSnapshot::Query(const void* address, MEMORY_BASIC_INFORMATION* buffer, SIZE_T length) const {
  // Only the kernel regions come from the snapshot; the reservation table is read live under its
  // lock.
  return vnplatform::QueryAddressSpace(address, buffer, length, &map_->regions);
}
