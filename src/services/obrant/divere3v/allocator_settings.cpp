#include "services/obrant/divere3v/allocator_settings.h"

#include <cstring>

#include "platform/file.h"
#include "platform/system.h"
#include "services/obrant/divere3v/conservative_mode.h"
#include "services/obrant/divere3v/section_totals.h"
#include "services/obrant/render_settings.h"

AllocatorSettings TheAllocatorSettings = {};

namespace {

// Below this many megabytes the threshold makes no sense and the allocator
// starts in conservative mode.
constexpr int kSmallestConservativeThreshold = 10;
// Megabytes of given-back sections kept for the next ones: room for the
// sections of a few large documents read at once.
constexpr int kDefaultMMFReuseLimit = 1024;

bool ReadEnvironment(const char* name, char* text, size_t size) {
  DWORD length = GetEnvironmentVariableA(name, text, DWORD(size));
  if (length == 0 || length >= size) {
    text[0] = '\0';
    return false;
  }
  return true;
}

void CopyCut(char* to, size_t size, const char* from) {
  size_t length = std::strlen(from);
  if (length >= size) length = size - 1;
  std::memcpy(to, from, length);
  to[length] = '\0';
}

}  // namespace

void ReadAllocatorSettings() {
  AllocatorSettings& s = TheAllocatorSettings;
  s.disableMMF = ReadRenderFlag("DisableMMF", 0) != 0;
  s.memoryAllocatorMap = ReadRenderFlag("MemoryAllocatorMap", 1) != 0;
  s.allocateTopDown = ReadRenderFlag("AllocateTopDown", 1) != 0;
  s.memoryAllocatorDebugLevel = ReadRenderFlag("MemoryAllocatorDebugLevel", 0) != 0;
  s.dumpVirtualMemoryMap = ReadRenderFlag("DumpVirtualMemoryMap", 0) != 0;
  s.conservativeThreshold = ReadRenderInt("ConservativeThreshold", 200);
  if (s.conservativeThreshold < kSmallestConservativeThreshold) {
    SetConservativeFlag();
  } else {
    s.allocateConservatively = ReadRenderFlag("AllocateConservatively", 0) != 0;
    if (s.allocateConservatively) SetConservativeFlag();
  }
  s.mmfReuseLimit = ReadRenderInt("MMFReuseLimit", kDefaultMMFReuseLimit);
}

void SectionFileFolder(char* folder, size_t size) {
  if (size == 0) return;
  char text[MAX_PATH] = "";
  if (IsRenderValueStored("MMFDirectory")) CopyCut(text, sizeof text, ReadRenderText("MMFDirectory", ""));
  if (text[0] == '\0' && !ReadEnvironment("VEVUVAV_TEMP", text, sizeof text)) ReadEnvironment("TEMP", text, sizeof text);
  // With no folder set the files go to the system's temporary folder, never
  // to the root of the file system.
  if (text[0] == '\0' && GetTempPathA(sizeof text, text) >= sizeof text) text[0] = '\0';
  size_t length = std::strlen(text);
  while (length > 0 && (text[length - 1] == '/' || text[length - 1] == '\\')) --length;
  text[length] = '\\';
  text[length + 1 < sizeof text ? length + 1 : length] = '\0';
  CopyCut(folder, size, text);
}
