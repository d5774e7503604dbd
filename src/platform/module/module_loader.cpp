// LoadLibrary and FreeLibrary over the dynamic linker, and the table of the
// modules they loaded.
#include "platform/module/module_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/debug.h"
#include "platform/file/path_lookup.h"
#include "platform/module.h"

namespace {

// One module that LoadLibrary loaded. Every load opens the dynamic linker's
// handle once more and every FreeLibrary closes it once, so the linker's own
// count decides when the module goes; this table only knows which handles
// LoadLibrary gave out and by which names.
struct LoadedLibrary {
  void* handle = nullptr;
  ULONG loads = 0;
  std::vector<std::string> names;
};

struct LibraryTable {
  std::mutex mutex;
  std::map<HMODULE, LoadedLibrary> modules;
};

// Never destroyed: modules may be freed by destructors that run at exit.
LibraryTable& Libraries() {
  static LibraryTable* table = new LibraryTable;
  return *table;
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && vnplatform::SameNameNoCase(text.c_str() + text.size() - n, suffix);
}

// Win32 adds ".dll" to a file name without a point; a trailing point says
// that the name has none.
std::string WithWin32Extension(std::string name) {
  const size_t slash = name.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string file = name.substr(start);
  if (file.empty() || file == "." || file == "..") return name;
  if (name.back() == '.') {
    name.pop_back();
  } else if (file.find('.') == std::string::npos) {
    name += ".dll";
  }
  return name;
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The names a module file is looked for by, in order.
std::vector<std::string> FileNameCandidates(const std::string& file) {
  std::vector<std::string> names = {file};
  if (EndsWithNoCase(file, ".dll")) {
    const std::string stem = file.substr(0, file.size() - 4);
    names.push_back("lib" + stem + ".so");
    names.push_back(stem + ".so");
  }
  return names;
}

// The absolute path of the module file that a name with a folder stands for;
// "" when there is none.
std::string FindModuleFile(const std::string& name) {
  const size_t slash = name.rfind('/');
  const std::string file = name.substr(slash + 1);
  if (file.empty()) return std::string();
  std::string folder;
  if (!vnplatform::ResolvePathNoCase(name.substr(0, slash + 1), &folder)) return std::string();
  for (const std::string& candidate : FileNameCandidates(file)) {
    const std::string entry = vnplatform::FindFolderEntry(folder, candidate);
    struct stat status;
    if (!entry.empty() && stat((folder + "/" + entry).c_str(), &status) == 0 && S_ISREG(status.st_mode))
      return folder + "/" + entry;
  }
  return std::string();
}

bool IsElfFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[4];
  const bool elf = read(fd, magic, sizeof magic) == ssize_t(sizeof magic) && std::memcmp(magic, "\177ELF", 4) == 0;
  close(fd);
  return elf;
}

constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;

void* OpenModule(const std::string& name, DWORD* error) {
  *error = ERROR_MOD_NOT_FOUND;
  if (name.find('/') == std::string::npos) {
    for (const std::string& candidate : FileNameCandidates(name))
      if (void* handle = dlopen(candidate.c_str(), kOpenFlags)) return handle;
    return nullptr;
  }
  const std::string path = FindModuleFile(name);
  if (path.empty()) return nullptr;
  void* handle = dlopen(path.c_str(), kOpenFlags);
  if (handle == nullptr && !IsElfFile(path)) *error = ERROR_BAD_EXE_FORMAT;
  return handle;
}

// The module handle is the start of the object's mapping, which dladdr
// reports for any address inside it, here its dynamic section.
HMODULE ModuleOfHandle(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
  Dl_info info;
  if (dladdr(map->l_ld, &info) == 0) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}




}  // namespace

void* LoadedLibraryHandle(HMODULE module) {
  LibraryTable& table = Libraries();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.modules.find(module);
  return it == table.modules.end() ? nullptr : it->second.handle;
}

HMODULE FindModuleLoadedAs(const std::string& fileName) {
  LibraryTable& table = Libraries();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (const auto& [module, library] : table.modules)
    for (const std::string& name : library.names)
      if (vnplatform::SameNameNoCase(name.c_str(), fileName.c_str())) return module;
  return nullptr;
}

HMODULE LoadLibraryA(const char* fileName) { return LoadLibraryExA(fileName, nullptr, 0); }

HMODULE LoadLibraryExA(const char* fileName, HANDLE file, DWORD flags) {
  if (fileName == nullptr || *fileName == 0 || file != nullptr ||
      (flags & ~DWORD(LOAD_WITH_ALTERED_SEARCH_PATH)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string name = WithWin32Extension(vnplatform::NativeSeparators(fileName));

  // The linker's lock is taken inside dlopen and dlclose, and a module's
  // constructors may look modules up: the table's lock is never held across
  // either call.
  DWORD error = ERROR_MOD_NOT_FOUND;
  void* handle = OpenModule(name, &error);
  if (handle == nullptr) {
    SetLastError(error);
    return nullptr;
  }
  const HMODULE module = ModuleOfHandle(handle);
  if (module == nullptr) {
    dlclose(handle);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  LibraryTable& table = Libraries();
  std::lock_guard<std::mutex> lock(table.mutex);
  LoadedLibrary& library = table.modules[module];
  library.handle = handle;
  ++library.loads;
  const std::string loadedAs = FileNameOf(name);
  bool known = false;
  for (const std::string& n : library.names) known = known || vnplatform::SameNameNoCase(n.c_str(), loadedAs.c_str());
  if (!known) library.names.push_back(loadedAs);
  return module;
}

BOOL FreeLibrary(HMODULE module) {
  void* handle = nullptr;
  {
    LibraryTable& table = Libraries();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.modules.find(module);
    if (it != table.modules.end()) {
      handle = it->second.handle;
      if (--it->second.loads == 0) table.modules.erase(it);
    }
  }
  if (handle != nullptr) {
    dlclose(handle);
    return TRUE;
  }
  Dl_info info;
  if (FindLoadedObject(module, &info)) return TRUE;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return FALSE;
}



