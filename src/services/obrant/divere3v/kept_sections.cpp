#include "services/obrant/divere3v/kept_sections.h"

#include <new>

#include "platform/file.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "platform/threads.h"
#include "services/obrant/divere3v/allocator_settings.h"
#include "services/obrant/divere3v/section_totals.h"
#include "services/obrant/static_critical_section.h"

namespace {

constexpr ULONGLONG kMegabyte = 1048576;
// How often the thread of idle sections looks at their ages.
constexpr DWORD kTrimPeriod = 1000;

struct KeptNode {
  MappedSectionMemory memory;
  DWORD keptAt;
  KeptNode* next;
};

// Guarded by KeptLock. Constant-initialized and trivially destroyed, so
// that it serves at any time, also in a module loaded and unloaded again;
// its lock is never deleted. The thread of idle sections and its event
// end with the stop.
struct KeptState {
  // Wakes the thread of idle sections before its period (auto-reset).
  HANDLE wake = nullptr;
  HANDLE trimmer = nullptr;
  bool trimmerRunning = false;
  bool keeping = false;
  // While set, nothing is kept and no thread of idle sections starts: the
  // one that runs is ending.
  bool stopping = false;
  KeptNode* newest = nullptr;  // newest first
  ULONGLONG keptBytes = 0;
  // The most that TotalSectionBytes held since sections last went back idle.
  ULONGLONG peakBytes = 0;
  // The runtime heap's free pages go back once idle since heapSince.
  bool heapPending = false;
  DWORD heapSince = 0;
};

struct KeptStateLockTag;
CRITICAL_SECTION* KeptLock() { return ProcessLifetimeCriticalSection<KeptStateLockTag>(); }
KeptState TheState;

KeptState& State() { return TheState; }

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
DWORD TrimWhileKept(void*) {
  KeptState& s = State();
  EnterCriticalSection(KeptLock());
  while (!s.stopping && AnythingKeptLocked(s)) {
    LeaveCriticalSection(KeptLock());
    WaitForSingleObject(s.wake, kTrimPeriod);
    EnterCriticalSection(KeptLock());
    if (s.stopping || !AnythingKeptLocked(s)) break;
    const DWORD now = GetTickCount();
    KeptNode* idle = TakeIdleLocked(s, now);
    const bool heap = TakeHeapDueLocked(s, now);
    LeaveCriticalSection(KeptLock());
    GiveBack(idle, heap);
    EnterCriticalSection(KeptLock());
  }
  s.trimmerRunning = false;
  LeaveCriticalSection(KeptLock());
  return 0;
}

// Waits for a thread of idle memory that has ended or is ending, outside the
// lock, and closes its handle.
void JoinTrimmer(HANDLE finished) {
  if (finished == nullptr) return;
  WaitForSingleObject(finished, INFINITE);
  CloseHandle(finished);
}

// Under the lock: makes sure the thread of idle memory runs. *finished gets
// the thread that ended when nothing was kept any more, for JoinTrimmer
// after the lock. False when no thread can be started: without it nothing
// kept would go back while the process is idle.
bool EnsureTrimmerLocked(KeptState& s, HANDLE* finished) {
  if (s.trimmerRunning) return true;
  if (s.stopping) return false;
  if (s.wake == nullptr) s.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (s.wake == nullptr) return false;
  HANDLE started = CreateThread(nullptr, 0, TrimWhileKept, nullptr, 0, nullptr);
  if (started == nullptr) return false;
  *finished = s.trimmer;
  s.trimmer = started;
  s.trimmerRunning = true;
  return true;
}

// Gives back everything kept and ends the thread of idle memory; keeping
// goes on afterwards when keepOn is set.
void GiveBackAll(bool keepOn) {
  KeptState& s = State();
  HANDLE trimmer = nullptr;
  HANDLE wake = nullptr;
  KeptNode* all = nullptr;
  bool heap = false;
  {
    CriticalSectionLock lock(KeptLock());
    s.stopping = true;
    wake = s.wake;
    if (!keepOn) s.keeping = false;
    trimmer = s.trimmer;
    s.trimmer = nullptr;
    all = TakeAllLocked(s);
    heap = s.heapPending;
    s.heapPending = false;
  }
  if (wake != nullptr) SetEvent(wake);
  JoinTrimmer(trimmer);
  GiveBack(all, heap);
  CriticalSectionLock lock(KeptLock());
  s.stopping = false;
  if (!keepOn && s.wake != nullptr) {
    CloseHandle(s.wake);
    s.wake = nullptr;
  }
}

}  // namespace

void StartKeepingSections() {
  KeptState& s = State();
  CriticalSectionLock lock(KeptLock());
  s.keeping = true;
}

void StopKeepingSections() { GiveBackAll(false); }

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
  HANDLE finished = nullptr;
  bool kept = false;
  {
    CriticalSectionLock lock(KeptLock());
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
  JoinTrimmer(finished);
  if (!kept) delete node;
  return kept ? TRUE : FALSE;
}

BOOL TakeKeptSection(ULONG size, MappedSectionMemory* memory) {
  KeptState& s = State();
  KeptNode* taken = nullptr;
  {
    CriticalSectionLock lock(KeptLock());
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
  CriticalSectionLock lock(KeptLock());
  if (sectionBytes > s.peakBytes) s.peakBytes = sectionBytes;
}

void CompactHeapWhenIdle() {
  KeptState& s = State();
  HANDLE finished = nullptr;
  bool deferred = false;
  {
    CriticalSectionLock lock(KeptLock());
    deferred = s.keeping && LimitBytes() > 0 && EnsureTrimmerLocked(s, &finished);
    if (deferred) {
      s.heapPending = true;
      s.heapSince = GetTickCount();
    }
  }
  JoinTrimmer(finished);
  if (!deferred) HeapCompact(GetProcessHeap(), 0);
}

void TrimKeptSections() {
  KeptState& s = State();
  KeptNode* idle = nullptr;
  bool heap = false;
  {
    CriticalSectionLock lock(KeptLock());
    if (!AnythingKeptLocked(s)) return;
    const DWORD now = GetTickCount();
    idle = TakeIdleLocked(s, now);
    heap = TakeHeapDueLocked(s, now);
  }
  GiveBack(idle, heap);
}

void ReleaseKeptSections() { GiveBackAll(true); }

ULONGLONG KeptSectionBytes() {
  KeptState& s = State();
  CriticalSectionLock lock(KeptLock());
  return s.keptBytes;
}

BOOL IsHeapCompactionPending() {
  KeptState& s = State();
  CriticalSectionLock lock(KeptLock());
  return s.heapPending ? TRUE : FALSE;
}
