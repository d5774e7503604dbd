#include "services/obrant/kept_sections.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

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

// The thread of idle sections: runs while anything is kept. The memory goes
// back outside the lock, so that allocators keeping and taking sections
// meanwhile do not wait for the system.
void TrimWhileKept() {
  KeptState& s = State();
  std::unique_lock<std::mutex> lock(s.lock);
  while (!s.stopping && s.newest != nullptr) {
    s.wake.wait_for(lock, kTrimPeriod);
    if (s.stopping) break;
    KeptNode* idle = TakeIdleLocked(s, GetTickCount());
    lock.unlock();
    GiveBackList(idle);
    lock.lock();
  }
  s.trimmerRunning = false;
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
  {
    std::lock_guard<std::mutex> lock(s.lock);
    s.keeping = false;
    s.stopping = true;
    trimmer = std::move(s.trimmer);
    all = TakeAllLocked(s);
  }
  s.wake.notify_all();
  if (trimmer.joinable()) trimmer.join();
  GiveBackList(all);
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
    kept = s.keeping && keptBytes <= limit && keptBytes + TotalSectionBytes.load() <= s.peakBytes;
    if (kept && !s.trimmerRunning) {
      // The thread that ended when the last kept section went is joined
      // below; without a thread nothing would go back while idle.
      finished = std::move(s.trimmer);
      try {
        s.trimmer = std::thread(TrimWhileKept);
        s.trimmerRunning = true;
      } catch (const std::exception&) {
        kept = false;
      }
    }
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

void TrimKeptSections() {
  KeptState& s = State();
  KeptNode* idle = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    idle = TakeIdleLocked(s, GetTickCount());
  }
  GiveBackList(idle);
}

void ReleaseKeptSections() {
  KeptState& s = State();
  KeptNode* all = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    all = TakeAllLocked(s);
  }
  GiveBackList(all);
}

ULONGLONG KeptSectionBytes() {
  KeptState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  return s.keptBytes;
}
