// Inside the platform layer only: the table of the reservations and views
// that this layer made. The kernel merges neighbouring mappings, so its own
// view of the process cannot tell them apart; this table can.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/handles/kernel_object.h"
#include "platform/memory.h"

namespace vnplatform {

constexpr uintptr_t kPageSize = 4096;
constexpr uintptr_t kAllocationGranularity = 65536;
// The top of the user address space with four-level page tables; the kernel
// maps nothing above it unless asked for such an address.
constexpr uintptr_t kUserSpaceEnd = 0x7FFFFFFFF000;
// The size of a transparent huge page: anonymous memory aligned to it can be
// served a whole page at a fault.
constexpr uintptr_t kHugePageSize = uintptr_t(2) << 20;

struct Reservation {
  uintptr_t base = 0;
  uintptr_t size = 0;
  DWORD type = MEM_PRIVATE;  // MEM_PRIVATE (VirtualAlloc) or MEM_MAPPED (a view)
  DWORD allocationProtect = 0;
  std::vector<DWORD> pageProtect;        // per page; 0 while only reserved
  std::shared_ptr<KernelObject> source;  // the mapping that a view keeps alive
};

struct AddressSpace {
  std::mutex mutex;
  std::map<uintptr_t, Reservation> reservations;  // by base
};

AddressSpace& TheAddressSpace();

// Under the lock: the reservation containing address, or NULL.
Reservation* FindReservation(AddressSpace& space, uintptr_t address);
// Under the lock: whether [base, base + size) touches any reservation.
bool OverlapsReservation(const AddressSpace& space, uintptr_t base, uintptr_t size);

// Maps size bytes at exactly base, or with base 0 anywhere at a multiple of
// 64 KB. An address that is taken fails; nothing is ever replaced.
// Returns 0 on failure with errno set.
uintptr_t MapRange(uintptr_t base, uintptr_t size, int protection, int flags, int fd, off_t offset);
// Maps size bytes anywhere at a multiple of alignment (a power of two, at
// least 64 KB). Returns 0 on failure with errno set.
uintptr_t MapRangeAligned(uintptr_t size, uintptr_t alignment, int protection, int flags, int fd, off_t offset);

}  // namespace vnplatform
