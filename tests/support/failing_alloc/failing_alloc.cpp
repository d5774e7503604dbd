// A library preloaded into a test's child (LD_PRELOAD) that fails one call of
// the C library's allocator: malloc, calloc, realloc or mmap. It reaches what
// the tests' allocation plan does not: the dynamic loader's and the C
// library's own allocations (dlopen, thread-local storage, thread-exit
// destructors) and those of third-party libraries.
//
// Counting starts when the library is loaded, or again at each
// vnf_failing_alloc_arm. VNF_FAILING_ALLOC_AT=k fails call k (from 0) of
// the count begun at load; VNF_FAILING_ALLOC_COUNT names a file that
// receives the number of calls counted, written at exit.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
}

namespace {

std::atomic<long> g_calls{0};
std::atomic<long> g_failAt{-1};

// True for the call that is to fail. Plain atomics: the first calls come
// before the C library has finished its own start-up.
bool Fails() { return g_calls.fetch_add(1) == g_failAt.load(); }

__attribute__((constructor)) void ReadPlan() {
  if (const char* at = getenv("VNF_FAILING_ALLOC_AT")) {
    g_calls = 0;
    g_failAt = strtol(at, nullptr, 10);
  }
}

__attribute__((destructor)) void WriteCount() {
  const char* path = getenv("VNF_FAILING_ALLOC_COUNT");
  if (path == nullptr) return;
  char text[32];
  const int length = snprintf(text, sizeof text, "%ld\n", g_calls.load());
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  if (write(fd, text, size_t(length)) != length) {
    // The count is missing then, which the test reports.
  }
  close(fd);
}

}  // namespace

extern "C" {

// Counts from 0 again and fails call k of the new count (none for k < 0);
// gives the number of calls counted before.
__attribute__((visibility("default"))) long vnf_failing_alloc_arm(long k) {
  g_failAt = -1;
  const long before = g_calls.exchange(0);
  g_failAt = k;
  return before;
}

// The calls counted since the library was loaded or last armed.
__attribute__((visibility("default"))) long vnf_failing_alloc_calls() { return g_calls.load(); }

__attribute__((visibility("default"))) void* malloc(size_t size) {
  if (Fails()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

__attribute__((visibility("default"))) void* calloc(size_t count, size_t size) {
  if (Fails()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(count, size);
}

__attribute__((visibility("default"))) void* realloc(void* block, size_t size) {
  if (Fails()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_realloc(block, size);
}

__attribute__((visibility("default"))) void* mmap(void* address, size_t length, int protection, int flags, int fd,
                                                  off_t offset) {
  if (Fails()) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  return reinterpret_cast<void*>(syscall(SYS_mmap, address, length, protection, flags, fd, offset));
}

__attribute__((visibility("default"))) void* mmap64(void* address, size_t length, int protection, int flags, int fd,
                                                    off_t offset) {
  return mmap(address, length, protection, flags, fd, offset);
}

}
