#include "services/obrant/kept_sections.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "platform/file.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "services/obrant/allocator_settings.h"
#include "services/obrant/section_totals.h"

namespace {

constexpr ULONGLONG kMegabyte = 1048576;
// How often, in real time, the thread of idle sections looks at their ages.
constexpr std::chrono::milliseconds kTrimPeriod(1000);

struct KeptNode {
  MappedSectionMemory memory;
  DWORD keptAt;
  KeptNode* next;
};

// Made once and never destroyed: the thread of idle sections may still wait
// on it while a process that never tore the services down exits.
struct KeptState {
  std::mutex lock;
  std::condition_variable wake;
  std::thread trimmer;
  bool trimmerRunning = false;
  bool keeping = false;
  bool stopping = false;
  KeptNode* newest = nullptr;  // newest first
  ULONGLONG keptBytes = 0;
  // The most that TotalSectionBytes held since sections last went back idle.
  ULONGLONG peakBytes = 0;
  // The runtime heap's free pages go back once idle since heapSince.
  bool heapPending = false;
  DWORD heapSince = 0;
};

KeptState& State() {
  static KeptState* state = new KeptState;
  return *state;
}

ULONGLONG LimitBytes() {
  const int megabytes = TheAllocatorSettings.mmfReuseLimit;
  return megabytes > 0 ? ULONGLONG(megabytes) * kMegabyte : 0;
}

void GiveBackList(KeptNode* list) {
  while (list != nullptr) {
    KeptNode* next = list->next;
    GiveBackMappedSection(list->memory);
    delete list;
    list = next;
  }
}

// Under the lock: unlinks and returns the sections idle at now. What is
// still kept and in use is then what the documents of late needed.
KeptNode* TakeIdleLocked(KeptState& s, DWORD now) {
  KeptNode* idle = nullptr;
  for (KeptNode** link = &s.newest; *link != nullptr;) {
    KeptNode* node = *link;
    if (now - node->keptAt < kSectionIdleTime) {
      link = &node->next;
      continue;
    }
    *link = node->next;
    s.keptBytes -= node->memory.size;
    node->next = idle;
    idle = node;
  }
  if (idle != nullptr) s.peakBytes = TotalSectionBytes.load() + s.keptBytes;
  return idle;
}

KeptNode* TakeAllLocked(KeptState& s) {
  KeptNode* all = s.newest;
  s.newest = nullptr;
  s.keptBytes = 0;
  s.peakBytes = TotalSectionBytes.load();
  return all;
}

bool AnythingKeptLocked(const KeptState& s) { return s.newest != nullptr || s.heapPending; }

// Under the lock: whether the heap's free pages are due to go back at now,
// and if so no longer pending.
bool TakeHeapDueLocked(KeptState& s, DWORD now) {
  if (!s.heapPending || now - s.heapSince < kSectionIdleTime) return false;
  s.heapPending = false;
  return true;
}

// What TrimKeptSections and the thread of idle memory give back, outside the
// lock, so that allocators keeping and taking sections meanwhile do not
// wait for the system.
void GiveBack(KeptNode* sections, bool heap) {
  GiveBackList(sections);
  if (heap) HeapCompact(GetProcessHeap(), 0);
}

// The thread of idle memory: runs while anything is kept. It reads the
// clock only then, so that a test that gives everything back before its
// clock hook goes is never called through a hook that is gone.
void TrimWhileKept() {
  KeptState& s = State();
  std::unique_lock<std::mutex> lock(s.lock);
  while (!s.stopping && AnythingKeptLocked(s)) {
    s.wake.wait_for(lock, kTrimPeriod);
    if (s.stopping || !AnythingKeptLocked(s)) break;
    const DWORD now = GetTickCount();
    KeptNode* idle = TakeIdleLocked(s, now);
    const bool heap = TakeHeapDueLocked(s, now);
    lock.unlock();
    GiveBack(idle, heap);
    lock.lock();
  }
  s.trimmerRunning = false;
}

// Under the lock: makes sure the thread of idle memory runs. *finished gets
// the thread that ended when nothing was kept any more, to be joined after
// the lock. False when no thread can be started: without it nothing kept
// would go back while the process is idle.
bool EnsureTrimmerLocked(KeptState& s, std::thread* finished) {
  if (s.trimmerRunning) return true;
  *finished = std::move(s.trimmer);
  try {
    s.trimmer = std::thread(TrimWhileKept);
  } catch (const std::exception&) {
    return false;
  }
  s.trimmerRunning = true;
  return true;
}

}  // namespace

void StartKeepingSections() {
  KeptState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  s.keeping = true;
}

void StopKeepingSections() {
  KeptState& s = State();
  std::thread trimmer;
  KeptNode* all = nullptr;
  bool heap = false;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    s.keeping = false;
    s.stopping = true;
    trimmer = std::move(s.trimmer);
    all = TakeAllLocked(s);
    heap = std::exchange(s.heapPending, false);
  }
  s.wake.notify_all();
  if (trimmer.joinable()) trimmer.join();
  GiveBack(all, heap);
  std::lock_guard<std::mutex> lock(s.lock);
  s.stopping = false;
}

void GiveBackMappedSection(const MappedSectionMemory& memory) {
  UnmapViewOfFile(memory.base);
  CloseHandle(memory.mapping);
  CloseHandle(memory.file);
}

BOOL KeepSection(const MappedSectionMemory& memory) {
  KeptState& s = State();
  const ULONGLONG limit = LimitBytes();
  KeptNode* node = new (std::nothrow) KeptNode{memory, GetTickCount(), nullptr};
  if (node == nullptr) return FALSE;
  std::thread finished;
  bool kept = false;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    const ULONGLONG keptBytes = s.keptBytes + memory.size;
    // Kept and live sections together never hold more than the live ones
    // held at once lately: what no document needed goes back at once.
    kept = s.keeping && keptBytes <= limit && keptBytes + TotalSectionBytes.load() <= s.peakBytes &&
           EnsureTrimmerLocked(s, &finished);
    if (kept) {
      node->next = s.newest;
      s.newest = node;
      s.keptBytes = keptBytes;
    }
  }
  if (finished.joinable()) finished.join();
  if (!kept) delete node;
  return kept ? TRUE : FALSE;
}

BOOL TakeKeptSection(ULONG size, MappedSectionMemory* memory) {
  KeptState& s = State();
  KeptNode* taken = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    for (KeptNode** link = &s.newest; *link != nullptr; link = &(*link)->next) {
      if ((*link)->memory.size != size) continue;
      taken = *link;
      *link = taken->next;
      s.keptBytes -= size;
      break;
    }
  }
  if (taken == nullptr) return FALSE;
  *memory = taken->memory;
  delete taken;
  return TRUE;
}

void NoteSectionBytes(ULONGLONG sectionBytes) {
  KeptState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  if (sectionBytes > s.peakBytes) s.peakBytes = sectionBytes;
}

void CompactHeapWhenIdle() {
  KeptState& s = State();
  std::thread finished;
  bool deferred = false;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    deferred = s.keeping && LimitBytes() > 0 && EnsureTrimmerLocked(s, &finished);
    if (deferred) {
      s.heapPending = true;
      s.heapSince = GetTickCount();
    }
  }
  if (finished.joinable()) finished.join();
  if (!deferred) HeapCompact(GetProcessHeap(), 0);
}

void TrimKeptSections() {
  KeptState& s = State();
  KeptNode* idle = nullptr;
  bool heap = false;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    if (!AnythingKeptLocked(s)) return;
    const DWORD now = GetTickCount();
    idle = TakeIdleLocked(s, now);
    heap = TakeHeapDueLocked(s, now);
  }
  GiveBack(idle, heap);
}

void ReleaseKeptSections() {
  KeptState& s = State();
  KeptNode* all = nullptr;
  bool heap = false;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    all = TakeAllLocked(s);
    heap = std::exchange(s.heapPending, false);
  }
  GiveBack(all, heap);
}

ULONGLONG KeptSectionBytes() {
  KeptState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  return s.keptBytes;
}

BOOL IsHeapCompactionPending() {
  KeptState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  return s.heapPending ? TRUE : FALSE;
}
