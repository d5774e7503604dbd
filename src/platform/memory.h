// Memory: heaps, virtual memory and views of file mappings, as kernel32 gives
// them, with fault injection for tests.
#pragma once

#include "platform/exception.h"
#include "platform/export.h"
#include "platform/win_types.h"

VNF_PLATFORM_BEGIN_EXPORTS

struct SECURITY_ATTRIBUTES;

// ---- Heaps ----
#define HEAP_NO_SERIALIZE 0x00000001
#define HEAP_GROWABLE 0x00000002
#define HEAP_GENERATE_EXCEPTIONS 0x00000004
#define HEAP_ZERO_MEMORY 0x00000008
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010

// Every heap is serialized; HEAP_NO_SERIALIZE is accepted and ignored.
// maximumSize 0 makes the heap growable; otherwise the blocks of the heap may
// not exceed it in total. A heap created with HEAP_GENERATE_EXCEPTIONS, or a
// call that passes it, raises StructuredException(STATUS_NO_MEMORY) where it
// would otherwise return NULL for lack of memory.
HANDLE HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize);
// Frees every block of the heap. The process heap cannot be destroyed.
BOOL HeapDestroy(HANDLE heap);
void* HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
void* HeapReAlloc(HANDLE heap, DWORD flags, void* block, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, void* block);
// The size that was asked for, or (SIZE_T)-1 for a pointer that is no block of the heap.
SIZE_T HeapSize(HANDLE heap, DWORD flags, const void* block);
// The C runtime coalesces its free blocks as they are freed; this gives the
// runtime's free pages back to the system and answers 0 with the last error
// NO_ERROR (0 without a change of the last error for an unknown handle).
SIZE_T HeapCompact(HANDLE heap, DWORD flags);
HANDLE GetProcessHeap();

// ---- Virtual memory ----
#define MEM_COMMIT 0x00001000
#define MEM_RESERVE 0x00002000
#define MEM_DECOMMIT 0x00004000
#define MEM_RELEASE 0x00008000
#define MEM_FREE 0x00010000
#define MEM_PRIVATE 0x00020000
#define MEM_MAPPED 0x00040000
#define MEM_TOP_DOWN 0x00100000
#define MEM_IMAGE 0x01000000

#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define PAGE_WRITECOPY 0x08
#define PAGE_EXECUTE 0x10
#define PAGE_EXECUTE_READ 0x20
#define PAGE_EXECUTE_READWRITE 0x40

struct MEMORY_BASIC_INFORMATION {
  void* BaseAddress;
  void* AllocationBase;
  DWORD AllocationProtect;
  SIZE_T RegionSize;
  DWORD State;
  DWORD Protect;
  DWORD Type;
};
typedef MEMORY_BASIC_INFORMATION* PMEMORY_BASIC_INFORMATION;

// Reservations are placed at multiples of 64 KB. At an address that is taken,
// VirtualAlloc fails with ERROR_INVALID_ADDRESS and never replaces the mapping.
// Supported protections: PAGE_NOACCESS, PAGE_READONLY and PAGE_READWRITE.
void* VirtualAlloc(void* address, SIZE_T size, DWORD allocationType, DWORD protect);
BOOL VirtualFree(void* address, SIZE_T size, DWORD freeType);
// The size of a large page: memory on its multiples can be served a whole
// page of this size at its first write, one fault and one clearing where
// pages of 4 KB take 512 of each.
SIZE_T GetLargePageMinimum();
// Reports the reservations and views of this layer region by region, as Win32
// does; the rest of the user address space comes from the kernel's view of the
// process. Fails (0, ERROR_INVALID_PARAMETER) above the user address space.
SIZE_T VirtualQuery(const void* address, MEMORY_BASIC_INFORMATION* buffer, SIZE_T length);

// VirtualQuery for a walk that probes region after region: the kernel's map
// of the process is read once, when the snapshot is taken, rather than at
// every call. This layer's own reservations are still read as they stand;
// what the kernel maps for others after the snapshot is not seen, as it
// would not be a moment after a VirtualQuery either.
class AddressSpaceSnapshot {
 public:
  AddressSpaceSnapshot();
  ~AddressSpaceSnapshot();
  AddressSpaceSnapshot(const AddressSpaceSnapshot&) = delete;
  AddressSpaceSnapshot& operator=(const AddressSpaceSnapshot&) = delete;

  // As VirtualQuery.
  SIZE_T Query(const void* address, MEMORY_BASIC_INFORMATION* buffer, SIZE_T length) const;

 private:
  struct KernelMap;
  KernelMap* map_;
};

// ---- File mappings ----
#define SEC_COMMIT 0x08000000
#define FILE_MAP_COPY 0x0001
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F

#ifndef ERROR_FILE_INVALID
#define ERROR_FILE_INVALID 1006L
#endif
#ifndef ERROR_MAPPED_ALIGNMENT
#define ERROR_MAPPED_ALIGNMENT 1132L
#endif
#ifndef ERROR_DISK_FULL
#define ERROR_DISK_FULL 112L
#endif
#ifndef ERROR_USER_MAPPED_FILE
#define ERROR_USER_MAPPED_FILE 1224L
#endif

// A mapping of a file opened with CreateFileA, PAGE_READONLY or PAGE_READWRITE.
// A read-write mapping larger than its file extends the file, with its disk
// space allocated at once. Named mappings are not supported.
// A read-write mapping of an empty scratch file that CreateFileA created with
// CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE and share mode 0 is memory-backed: its
// content is memory that the mapping owns, and the file stays empty. It fails
// with ERROR_NOT_ENOUGH_MEMORY when the system could not commit that memory.
// It has one view at a time, of the whole mapping (offset 0, size 0 or the
// mapping's size), and no FILE_MAP_COPY view: others fail with
// ERROR_NOT_SUPPORTED. Its content lives while the mapping handle or the view
// does, across views. From its creation on, ReadFile, WriteFile and
// CreateFileMappingA on the file's handle fail with ERROR_USER_MAPPED_FILE.
HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES* attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, const char* name);
// A requested base address must be a multiple of 64 KB; if any of the range is
// taken the call fails with ERROR_INVALID_ADDRESS and replaces nothing. The
// view of a memory-backed mapping of 2 MB or more, placed by the system, is on
// a 2 MB boundary.
void* MapViewOfFileEx(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes,
                      void* baseAddress);
void* MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(const void* baseAddress);

// ---- Local memory ----
// Fixed local memory only (LMEM_FIXED, LMEM_ZEROINIT).
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Returns NULL on success, as on Win32.
HLOCAL LocalFree(HLOCAL mem);
#define LMEM_FIXED 0
#define LMEM_ZEROINIT 0x40
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

VNF_PLATFORM_END_EXPORTS
