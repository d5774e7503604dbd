/*
 * Walks the dynamic linker's list of loaded objects with dl_iterate_phdr and records, for each,
 * its path, file name, soname and handle. The handle is the page-aligned start of its lowest
 * loadable segment. The soname is read from the object's own mapped dynamic section, and only
 * after the string table has been found inside a loaded segment. The name and handle lookups build
 * this list anew on every call.
 */
#include "platform/module/loaded_objects.h"

#include <link.h>
#include <unistd.h>

#include <cstring>

#include "platform/module/module_names.h"

namespace vnplatform {
namespace {

// Whether [address, address + size) lies inside one of the object's loaded
// segments.
bool InLoadedSegment(const dl_phdr_info* info, uintptr_t address, uintptr_t size) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    const uintptr_t start = info->dlpi_addr + header.p_vaddr;
    // Written as a difference so that address + size cannot overflow; a range longer than the
    // segment fails on the size test first.
    if (address >= start && size <= header.p_memsz && address - start <= header.p_memsz - size) return true;
  }
  return false;
}

// The DT_SONAME entry of the object's dynamic section, read from its mapping.
std::string SonameOfObject(const dl_phdr_info* info) {
  const ElfW(Dyn)* dynamic = nullptr;
  size_t entries = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type == PT_DYNAMIC) {
      dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + header.p_vaddr);
      entries = header.p_memsz / sizeof(ElfW(Dyn));
    }
  }
  uintptr_t table = 0, tableSize = 0, offset = 0;
  bool named = false;
  // The loop stops at DT_NULL or at the end of the segment, whichever comes first, and a repeated
  // tag keeps its last value.
  for (size_t i = 0; i < entries && dynamic[i].d_tag != DT_NULL; ++i) {
    if (dynamic[i].d_tag == DT_STRTAB) table = dynamic[i].d_un.d_ptr;
    if (dynamic[i].d_tag == DT_STRSZ) tableSize = dynamic[i].d_un.d_val;
    if (dynamic[i].d_tag == DT_SONAME) {
      offset = dynamic[i].d_un.d_val;
      named = true;
    }
  }
  // An offset at or past the table size would start the name outside the table.
  if (!named || table == 0 || offset >= tableSize) return std::string();
  // The linker turns the addresses of a writable dynamic section into
  // run-time addresses when it loads the object; a read-only one (the
  // vDSO's) keeps those of the file.
  if (!InLoadedSegment(info, table, tableSize)) table += info->dlpi_addr;
  if (!InLoadedSegment(info, table, tableSize)) return std::string();
  const char* text = reinterpret_cast<const char*>(table + offset);
  // strnlen stops at the table's end, so a name with no terminator is cut there instead of being
  // read past it.
  return std::string(text, strnlen(text, tableSize - offset));
}

int CollectObject(dl_phdr_info* info, size_t, void* data) {
  auto* objects = static_cast<std::vector<LoadedObject>*>(data);
  uintptr_t lowest = UINTPTR_MAX;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type == PT_LOAD && header.p_vaddr < lowest) lowest = header.p_vaddr;
  }
  // An object with no loadable segment adds no entry; returning 0 lets the walk go on to the next
  // object.
  if (lowest == UINTPTR_MAX) return 0;
  const uintptr_t pageMask = ~static_cast<uintptr_t>(sysconf(_SC_PAGESIZE) - 1);
  LoadedObject object;
  object.path = info->dlpi_name != nullptr ? info->dlpi_name : "";
  const size_t slash = object.path.rfind('/');
  object.fileName = slash == std::string::npos ? object.path : object.path.substr(slash + 1);
  object.soname = SonameOfObject(info);
  // Example: dlpi_addr 0x7f0000000000, lowest p_vaddr 0x1040 and 4096-byte pages give the base
  // 0x7f0000001000.
  object.base = (info->dlpi_addr + lowest) & pageMask;
  objects->push_back(std::move(object));
  return 0;
}

}  // namespace

std::vector<LoadedObject> LoadedObjects() {
  std::vector<LoadedObject> objects;
  dl_iterate_phdr(CollectObject, &objects);
  return objects;
}

bool IsModuleNamed(const LoadedObject& object, const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates) {
    if (ModuleNameMatches(candidate, object.fileName)) return true;
    if (!object.soname.empty() && ModuleNameMatches(candidate, object.soname)) return true;
  }
  return false;
}

std::string SonameOf(HMODULE module) {
  for (const LoadedObject& object : LoadedObjects())
    if (object.base == reinterpret_cast<uintptr_t>(module)) return object.soname;
  return std::string();
}

}  // namespace vnplatform
