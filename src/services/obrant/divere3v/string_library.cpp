/*
 * Keeps the process-wide string heap in a file-scope pointer: attach creates it once and sets the
 * locale, detach deletes it, and StringLibraryHeap hands out whatever pointer is current.
 */
#include "services/obrant/divere3v/string_library.h"

#include <clocale>
#include <new>

namespace {

constexpr DWORD kProcessDetach = 0;
constexpr DWORD kProcessAttach = 1;
constexpr SIZE_T kStringHeapGranule = 65536;

JVirtualHeap* g_stringHeap = nullptr;

}  // namespace

BOOL AttachStringLibrary(HINSTANCE, DWORD reason, void*) {
  if (reason == kProcessAttach) {
    // A repeated attach keeps the heap already made instead of building another.
    if (g_stringHeap == nullptr) {
      g_stringHeap = new (std::nothrow) JVirtualHeap(kStringHeapGranule);
      if (g_stringHeap == nullptr) return FALSE;
    }
    std::setlocale(LC_ALL, "");
    return TRUE;
  }
  if (reason == kProcessDetach && g_stringHeap != nullptr) {
    delete g_stringHeap;
    g_stringHeap = nullptr;
  }
  return TRUE;
}

JVirtualHeap* StringLibraryHeap() { return g_stringHeap; }
