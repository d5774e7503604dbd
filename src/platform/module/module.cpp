// Module handles over the dynamic linker's list of loaded objects: the
// lookups, which never load (GetModuleHandle, GetProcAddress, GetModuleFileName).
#include "platform/module.h"

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "platform/module/loaded_objects.h"
#include "platform/module/message_table.h"
#include "platform/module/module_loader.h"
#include "platform/module/module_names.h"

namespace {

// The ntdll handle only has to differ from every real module handle; the
// address of this object lies inside the platform library, never at the
// start of a mapping.
char g_ntdllPseudoModule;

HMODULE NtdllHandle() { return reinterpret_cast<HMODULE>(&g_ntdllPseudoModule); }

// The platform library stands in for the automation library, so that a
// run-time lookup of its exports (UnRegisterTypeLib) finds them here.
HMODULE PlatformLibraryHandle() {
  Dl_info info;
  if (dladdr(&g_ntdllPseudoModule, &info) == 0) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

std::string ProgramPath() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::string();
    if (size_t(length) < buffer.size()) return std::string(buffer.data(), size_t(length));
    buffer.resize(buffer.size() * 2);
  }
}

std::string ProgramFileName() {
  const std::string path = ProgramPath();
  const size_t slash = path.rfind('/');
  return slash != std::string::npos ? path.substr(slash + 1) : path;
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Found once: a module's teardown asks for it (to tell its own resources
// from the program's), where a shortage could not be answered.
HMODULE ProgramHandle() {
  static const HMODULE program = reinterpret_cast<HMODULE>(vnplatform::LoadedObjects().front().base);
  return program;
}

}  // namespace

HMODULE GetModuleHandleA(const char* moduleName) {
  if (moduleName == nullptr) return ProgramHandle();

  std::string name = moduleName;
  const size_t separator = name.find_last_of("/\\");
  if (separator != std::string::npos) name.erase(0, separator + 1);
  // Win32 adds ".dll" to a name without an extension; a trailing point says
  // that the name has none.
  if (!name.empty() && name.back() == '.') {
    name.pop_back();
  } else if (name.find('.') == std::string::npos) {
    name += ".dll";
  }
  if (SameName(name, "ntdll.dll")) return NtdllHandle();
  if (SameName(name, "oleaut32.dll")) return PlatformLibraryHandle();

  const std::vector<vnplatform::LoadedObject> objects = vnplatform::LoadedObjects();
  if (EndsWithNoCase(name, ".exe")) {
    const std::string program = ProgramFileName();
    const std::string stem = name.substr(0, name.size() - 4);
    if (!program.empty() && (SameName(program, name) || SameName(program, stem)))
      return reinterpret_cast<HMODULE>(objects[0].base);
  }
  const std::vector<std::string> candidates = vnplatform::ModuleFileCandidates(name);
  for (size_t i = 1; i < objects.size(); ++i)
    if (vnplatform::IsModuleNamed(objects[i], candidates)) return reinterpret_cast<HMODULE>(objects[i].base);
  if (HMODULE loaded = FindModuleLoadedAs(name)) return loaded;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

const MessageTable* FindModuleMessageTable(HMODULE module) {
  return module == NtdllHandle() ? &NtStatusMessageTable() : nullptr;
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
  Dl_info info;
  if (!FindLoadedObject(module, &info)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (reinterpret_cast<uintptr_t>(procName) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* handle = LoadedLibraryHandle(module);
  void* opened = nullptr;
  if (handle == nullptr) {
    opened = module == GetModuleHandleA(nullptr) ? dlopen(nullptr, RTLD_LAZY)
                                                 : dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    handle = opened;
  }
  void* symbol = handle != nullptr ? dlsym(handle, procName) : nullptr;
  if (opened != nullptr) dlclose(opened);
  // dlsym also searches the module's dependencies; Win32 finds only the
  // module's own exports.
  Dl_info owner;
  if (symbol == nullptr || dladdr(symbol, &owner) == 0 || owner.dli_fbase != module) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size) {
  std::string path;
  Dl_info info;
  if (module == nullptr || module == GetModuleHandleA(nullptr)) {
    path = ProgramPath();
  } else if (FindLoadedObject(module, &info) && info.dli_fname != nullptr) {
    path = info.dli_fname;
  }
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (fileName == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() >= size) {
    std::memcpy(fileName, path.data(), size - 1);
    fileName[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(fileName, path.c_str(), path.size() + 1);
  return DWORD(path.size());
}

BOOL GetModuleHandleExA(DWORD flags, const char* moduleName, HMODULE* module) {
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  constexpr DWORD kKnown = GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
  if ((flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) == 0 || (flags & ~kKnown) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
    Dl_info info;
    if (moduleName == nullptr || dladdr(moduleName, &info) == 0 || info.dli_fbase == nullptr) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    *module = static_cast<HMODULE>(info.dli_fbase);
    return TRUE;
  }
  *module = GetModuleHandleA(moduleName);
  return *module != nullptr;
}
