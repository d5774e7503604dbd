// LoadLibrary and FreeLibrary over the dynamic linker, and the table of the
// modules they loaded.
#include "platform/module/module_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "platform/debug.h"
#include "platform/file/path_lookup.h"
#include "platform/module.h"
#include "platform/module/loaded_objects.h"
#include "platform/module/module_names.h"
#include "platform/os/file_io.h"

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

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.empty() ? "/" : a.c_str(), &sa) == 0 && stat(b.empty() ? "/" : b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The absolute path of a loaded object, other than the program, that is the
// module named by one of candidates; with a folder ("" for the root), only
// one that was loaded from that folder. "" when there is none.
std::string FindLoadedModulePath(const std::vector<std::string>& candidates, const std::string* folder) {
  const std::vector<vnplatform::LoadedObject> objects = vnplatform::LoadedObjects();
  for (size_t i = 1; i < objects.size(); ++i) {
    const vnplatform::LoadedObject& object = objects[i];
    // A relative path would be taken from whatever folder is current now.
    if (object.path.empty() || object.path[0] != '/' || !vnplatform::IsModuleNamed(object, candidates)) continue;
    if (folder == nullptr || SameFolder(object.path.substr(0, object.path.rfind('/')), *folder)) return object.path;
  }
  return std::string();
}

// The absolute path of the module file that a name with a folder stands for:
// a file there named by one of the candidates, else a module loaded from that
// folder under such a name (the soname link "libX.so.0" for "X.dll" where no
// development link "libX.so" is installed). "" when there is none.
std::string FindModuleFile(const std::string& name) {
  const size_t slash = name.rfind('/');
  const std::string file = name.substr(slash + 1);
  if (file.empty()) return std::string();
  std::string folder;
  if (!vnplatform::ResolvePathNoCase(name.substr(0, slash + 1), &folder)) return std::string();
  const std::vector<std::string> candidates = vnplatform::ModuleFileCandidates(file);
  for (const std::string& candidate : candidates) {
    const std::string entry = vnplatform::FindFolderEntry(folder, candidate);
    struct stat status;
    if (!entry.empty() && stat((folder + "/" + entry).c_str(), &status) == 0 && S_ISREG(status.st_mode))
      return folder + "/" + entry;
  }
  return FindLoadedModulePath(candidates, &folder);
}

bool IsElfFile(const std::string& path) {
  const int fd = vnplatform::os::Open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[4];
  size_t got = 0;
  const bool elf = vnplatform::os::ReadFully(fd, magic, sizeof magic, &got) && got == sizeof magic &&
                   std::memcmp(magic, "\177ELF", 4) == 0;
  vnplatform::os::Close(fd);
  return elf;
}

constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;

// dlopen, with ERROR_NOT_ENOUGH_MEMORY in *error when the linker ran out of
// memory (mapping the file, its tables or its thread-local block), which it
// tells only in its message: "out of memory" when even the message could not
// be made, else the system's text of ENOMEM or its own "cannot allocate
// memory ...".
void* OpenLinked(const char* path, DWORD* error) {
  void* handle = dlopen(path, kOpenFlags);
  if (handle != nullptr) return handle;
  const char* message = dlerror();
  if (message != nullptr && (strcasestr(message, "cannot allocate memory") != nullptr ||
                             strcasestr(message, "out of memory") != nullptr))
    *error = ERROR_NOT_ENOUGH_MEMORY;
  return nullptr;
}

void* OpenModule(const std::string& name, DWORD* error) {
  *error = ERROR_MOD_NOT_FOUND;
  if (name.find('/') == std::string::npos) {
    // As on Win32, a module already loaded under the name is that module,
    // whatever file the search path would find first; the linker itself
    // knows it by its exact soname only.
    const std::vector<std::string> candidates = vnplatform::ModuleFileCandidates(name);
    const std::string loaded = FindLoadedModulePath(candidates, nullptr);
    if (!loaded.empty()) {
      if (void* handle = OpenLinked(loaded.c_str(), error)) return handle;
    }
    for (const std::string& candidate : candidates)
      if (void* handle = OpenLinked(candidate.c_str(), error)) return handle;
    return nullptr;
  }
  const std::string path = FindModuleFile(name);
  if (path.empty()) return nullptr;
  void* handle = OpenLinked(path.c_str(), error);
  if (handle == nullptr && *error != ERROR_NOT_ENOUGH_MEMORY && !IsElfFile(path)) *error = ERROR_BAD_EXE_FORMAT;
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

// Records one more load of module by the file name loadedAs; false, with
// the table as it was, when memory runs out.
bool RecordLoad(LibraryTable& table, HMODULE module, void* handle, const std::string& loadedAs) {
  std::lock_guard<std::mutex> lock(table.mutex);
  const auto found = table.modules.find(module);
  const bool added = found == table.modules.end();
  try {
    LoadedLibrary& library = added ? table.modules[module] : found->second;
    bool known = false;
    for (const std::string& n : library.names) known = known || vnplatform::SameNameNoCase(n.c_str(), loadedAs.c_str());
    if (!known) library.names.push_back(loadedAs);
    library.handle = handle;
    ++library.loads;
  } catch (const std::bad_alloc&) {
    if (added) table.modules.erase(module);
    return false;
  }
  return true;
}

HMODULE LoadNamed(const std::string& name) {
  // What can throw comes before the module is opened.
  LibraryTable& table = Libraries();
  const std::string loadedAs = FileNameOf(name);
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
  if (module == nullptr || !RecordLoad(table, module, handle, loadedAs)) {
    dlclose(handle);
    SetLastError(module == nullptr ? ERROR_MOD_NOT_FOUND : ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return module;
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
  // A host loads modules where a shortage must be answered, never thrown.
  try {
    return LoadNamed(WithWin32Extension(vnplatform::NativeSeparators(fileName)));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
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



