/*
 * Keeps two hash tables of raw pointers: class entries keyed by class id, and module entries keyed
 * by path. JGetClassObject first checks for a cached factory. Otherwise it finds the serving
 * module, trying the class's own entry, then the server class's entry, then the registry's
 * InProcServer32 path. It loads that module through the module table and calls its
 * DllGetClassObject, falling back to CoGetClassObject when the class is unregistered, and records
 * new entries. JCreateClassTables must run before anything is cached; without the tables, lookups
 * return NULL and inserts fail. JReleaseClassCache tears the tables down. The first class lookup
 * triggers the one-time registration run.
 */
#include "services/obrant/jclass_loader.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include "platform/com_object.h"
#include "platform/text.h"
#include "services/obrant/hash_table.h"
#include "services/obrant/jregistry_settings.h"
#include "services/obrant/out_of_memory_guard.h"

namespace {

constexpr ULONG kClassBuckets = 1013;
constexpr ULONG kModuleBuckets = 503;
// Records stored by pointer, no duplicate check, not owned.
constexpr WORD kTableFlags = kHashAllowDuplicates | kHashStorePointers;
// The size of the text buffers of class ids and server paths.
constexpr int kTextSize = 1024;

// NULL until JCreateClassTables, and again after a release.
HashTable* g_classTable = nullptr;
HashTable* g_moduleTable = nullptr;
// Set at start: the class-registration library has not been called yet.
BOOL g_registrationPending = TRUE;

// Hashes only the class id's first 4 bytes: a first word of 2026 lands in bucket 2026 % 1013 =
// 1000.
ULONG HashClassId(const void* key, ULONG bucketCount) {
  DWORD firstWord;
  std::memcpy(&firstWord, key, sizeof firstWord);
  return firstWord % bucketCount;
}

// Returns 0 for equal ids, memcmp's convention, which the table takes as a match.
int EqualClassId(const void* key, const void* recordKey) { return std::memcmp(key, recordKey, sizeof(CLSID)); }

// The module table's key is an entry's path field, which points to the text.
const char* PathOfKey(const void* key) {
  // The key is the address of an entry's path field, as set by the key offset in
  // JCreateClassTables, so the pointer is read out of it.
  const char* path;
  std::memcpy(&path, key, sizeof path);
  return path;
}

ULONG HashModulePath(const void* key, ULONG bucketCount) { return HashString(PathOfKey(key), bucketCount); }

// Case-sensitive, so a path matches only when spelled alike; the registry path and
// JLoadModuleByPath with upperCase both upper-case before lookup.
int EqualModulePath(const void* key, const void* recordKey) { return lstrcmpA(PathOfKey(key), PathOfKey(recordKey)); }

// The folder of the module that holds this code, with its final '/'; empty
// when it cannot be told. Only an absolute folder will do: a relative one
// would be taken from whatever folder is current.
std::string OwnModuleFolder() {
  // Any address inside this module identifies it; the unchanged refcount means no FreeLibrary is
  // owed for the handle.
  HMODULE self = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<const char*>(&g_registrationPending), &self))
    return std::string();
  char path[4096];
  const DWORD length = GetModuleFileNameA(self, path, sizeof path);
  // A length equal to the buffer size means the path was cut short, so it is rejected.
  if (length == 0 || length >= sizeof path) return std::string();
  std::string folder(path, length);
  const size_t slash = folder.find_last_of("/\\");
  if (slash == std::string::npos || (folder[0] != '/' && folder[0] != '\\')) return std::string();
  folder.erase(slash + 1);
  return folder;
}

// The host's class-registration library, from the folder of this module
// only: a library of that name anywhere on the search path or in the current
// folder never runs.
void RunClassRegistration() {
  const std::string folder = OwnModuleFolder();
  if (folder.empty()) return;
  const std::string path = folder + "vnclasses.dll";
  // Loaded without the module table and freed straight after the export has run.
  HMODULE library = JLoadLibraryNoLock(path.c_str(), FALSE);
  if (library == nullptr) return;
  typedef void (*RegisterClasses)();
  if (const auto registerClasses = reinterpret_cast<RegisterClasses>(GetProcAddress(library, "JRegisterVarnelClasses")))
    registerClasses();
  JFreeLibrary(library);
}

// A stored text need not end in its terminator; one that leaves no room for
// it in the buffer is too long.
bool TerminateText(char* text, DWORD bytes, DWORD capacity) {
  // A NUL anywhere within the bytes read already ends the text. Otherwise one more byte must fit:
  // 1024 bytes with no NUL in a 1024-byte buffer fails.
  if (std::memchr(text, 0, bytes) != nullptr) return true;
  if (bytes >= capacity) return false;
  text[bytes] = 0;
  return true;
}

// A new class entry for the class table; a failing insert only means that
// nothing is cached.
JClassEntry* AddClassEntry(REFCLSID clsid, JModuleEntry* module) {
  JClassEntry* entry = new (std::nothrow) JClassEntry(clsid, module);
  // Without a class table the insert fails and the entry is deleted, so NULL comes back.
  if (entry != nullptr && FAILED(JInsertClassEntry(entry))) {
    delete entry;
    entry = nullptr;
  }
  return entry;
}

}  // namespace

HRESULT JCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID riid, void** out, BOOL cache) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  ComRef<IClassFactory> factory;
  const HRESULT hr = JGetClassObject(clsid, clsctx, nullptr, IID_IClassFactory, factory.OutVoid(), cache);
  if (FAILED(hr)) return hr;
  // The factory reference is released by ComRef after CreateInstance returns.
  return factory->CreateInstance(outer, riid, out);
}

HRESULT JGetClassObject(REFCLSID clsid, DWORD clsctx, COSERVERINFO* serverInfo, REFIID riid, void** out, BOOL cache) {
  return JGetClassObject(clsid, clsid, clsctx, serverInfo, riid, out, cache);
}

HRESULT JGetClassObject(REFCLSID serverClass, REFCLSID objectClass, DWORD clsctx, COSERVERINFO* serverInfo, REFIID riid,
                        void** out, BOOL cache) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  // Only in-process servers are handled; other contexts are refused up front.
  if ((clsctx & CLSCTX_INPROC_SERVER) == 0) return E_INVALIDARG;

  const bool sameClass = IsEqualCLSID(serverClass, objectClass) != 0;
  // This lookup may be the first one, so the class registration can run here.
  JClassEntry* entry = JFindClassEntry(objectClass);
  // Declared in this order so that the factory goes before the object.
  ComRef<IUnknown> object;
  ComRef<IClassFactory> factory;
  HRESULT hr;
  if (entry != nullptr && entry->classObject != nullptr) {
    hr = entry->GetClassObject(object.Out());
    if (FAILED(hr)) return hr;
  } else {
    JModuleEntry* module = entry != nullptr ? entry->module : nullptr;
    JClassEntry* serverEntry = nullptr;
    // Only a different server class can lend its module.
    if (module == nullptr && !sameClass) {
      serverEntry = JFindClassEntry(serverClass);
      if (serverEntry != nullptr) module = serverEntry->module;
    }
    char path[kTextSize];
    bool registered = module != nullptr;
    if (!registered) {
      // Only the machine key is read. S_FALSE means unregistered, and leads to CoGetClassObject.
      hr = JGetInprocServerPath(serverClass, kTextSize, path, TRUE);
      if (FAILED(hr)) return hr;
      registered = hr == S_OK;
    }
    if (registered) {
      FARPROC getClassObject = nullptr;
      // A known module entry is reused; otherwise the path gets a module-table entry, created when
      // missing, which is written back into module for the new class entries. lock TRUE keeps it
      // through a partial release.
      const HMODULE handle = module != nullptr ? JLoadModuleEntry(module, TRUE, &getClassObject)
                                               : JLoadModuleByPath(path, TRUE, FALSE, &getClassObject, &module);
      if (handle == nullptr) return E_ACCESSDENIED;
      if (getClassObject == nullptr) return E_UNEXPECTED;
      hr = reinterpret_cast<LPFNGETCLASSOBJECT>(getClassObject)(objectClass, IID_IUnknown, object.OutVoid());
    } else {
      hr = CoGetClassObject(objectClass, clsctx, serverInfo, IID_IUnknown, object.OutVoid());
    }
    if (FAILED(hr)) return hr;

    // Whatever a failing QueryInterface left in its slot is no reference.
    if (cache && FAILED(object->QueryInterface(IID_IClassFactory, factory.OutVoid()))) factory.Detach();
    if (entry != nullptr) {
      // Stores NULL when caching is off or the object is no class factory, which clears any
      // factory the entry held.
      entry->SetClassObject(factory.Get());
    } else {
      // The object class is recorded with the factory. For a distinct server class, an entry with
      // only its module is added too, so later lookups of that class skip the registry.
      if (JClassEntry* created = AddClassEntry(objectClass, module)) created->SetClassObject(factory.Get());
      if (!sameClass && serverEntry == nullptr) AddClassEntry(serverClass, module);
    }
  }
  // The ComRefs release their references on return; the caller holds only what this QueryInterface
  // hands out.
  return object->QueryInterface(riid, out);
}

JClassEntry* JFindClassEntry(REFCLSID clsid) {
  if (g_registrationPending) {
    // Cleared before the library runs, so a lookup made from inside the registration does not
    // start it again.
    g_registrationPending = FALSE;
    RunClassRegistration();
  }
  if (g_classTable == nullptr) return nullptr;
  const JClassEntry key(clsid, nullptr);
  return static_cast<JClassEntry*>(HashFind(g_classTable, &key.classId));
}

JModuleEntry* JFindModuleEntry(const char* path, BOOL create) {
  if (g_moduleTable == nullptr || path == nullptr) return nullptr;
  // A key entry whose path field points at the caller's text, so PathOfKey reads it just as it
  // reads stored entries.
  const JModuleEntry key(path);
  if (void* found = HashFind(g_moduleTable, &key.path)) return static_cast<JModuleEntry*>(found);
  if (!create) return nullptr;
  JModuleEntry* entry = new (std::nothrow) JModuleEntry();
  if (entry == nullptr) return nullptr;
  // SetPath copies the text; an entry that cannot be stored is deleted rather than leaked.
  if (FAILED(entry->SetPath(path)) || FAILED(JInsertModuleEntry(entry))) {
    delete entry;
    return nullptr;
  }
  return entry;
}

HRESULT JInsertClassEntry(JClassEntry* entry) {
  if (g_classTable == nullptr) return E_UNEXPECTED;
  return HashInsert(g_classTable, entry, nullptr, 0) != nullptr ? S_OK : E_FAIL;
}

HRESULT JInsertModuleEntry(JModuleEntry* entry) {
  if (g_moduleTable == nullptr) return E_UNEXPECTED;
  return HashInsert(g_moduleTable, entry, nullptr, 0) != nullptr ? S_OK : E_FAIL;
}

HRESULT JOpenClsidKey(REFCLSID clsid, HKEY* out, const char* subkey, BOOL machineOnly) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  OLECHAR wide[kTextSize];
  char text[kTextSize];
  // Fails when the id's text does not fit the buffer.
  if (StringFromGUID2(clsid, wide, kTextSize) == 0) return E_FAIL;
  if (WideCharToMultiByte(CP_ACP, 0, wide, -1, text, kTextSize, nullptr, nullptr) == 0) return E_FAIL;

  const bool hasSubkey = subkey != nullptr && *subkey != 0;
  std::string relative = std::string("CLSID\\") + text;
  if (hasSubkey) relative.append("\\").append(subkey);
  // A named subkey is opened only to query values; the class key itself is opened for reading.
  const REGSAM access = hasSubkey ? KEY_QUERY_VALUE : KEY_READ;

  const std::string machinePath = std::string(JGetMachineVersionKey()) + "\\" + relative;
  HKEY key = nullptr;
  // A shortage is no missing class: it goes on as the strings' own would.
  if (ThrowOnShortage(RegOpenKeyExA(HKEY_LOCAL_MACHINE, machinePath.c_str(), 0, access, &key)) == ERROR_SUCCESS) {
    *out = key;
    return S_OK;
  }
  // Without a machine registration, machineOnly stops before HKEY_CLASSES_ROOT.
  if (machineOnly) return S_FALSE;
  if (ThrowOnShortage(RegOpenKeyExA(HKEY_CLASSES_ROOT, relative.c_str(), 0, access, &key)) == ERROR_SUCCESS) {
    *out = key;
    return S_OK;
  }
  return S_FALSE;
}

HRESULT JGetInprocServerPath(REFCLSID clsid, DWORD size, char* path, BOOL machineOnly) {
  if (path == nullptr || size == 0) return E_INVALIDARG;
  path[0] = 0;
  HKEY key = nullptr;
  const HRESULT hr = JOpenClsidKey(clsid, &key, "InProcServer32", machineOnly);
  if (hr != S_OK) return hr;
  char value[kTextSize];
  DWORD type = REG_NONE;
  // In: the buffer size. Out: the bytes stored, which TerminateText then checks.
  DWORD bytes = kTextSize;
  const LONG status = RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
  // Closed before the result is examined, so every path below leaves no key open.
  RegCloseKey(key);
  ThrowOnShortage(status);
  if (status != ERROR_SUCCESS || type != REG_SZ || !TerminateText(value, bytes, kTextSize)) return E_FAIL;
  UpperCaseText(value);
  // lstrcpynA copies at most n-1 characters and a terminator, with n capped at the buffer size:
  // for a size of 260, a 300-character value keeps 259.
  lstrcpynA(path, value, int(size < DWORD(kTextSize) ? size : DWORD(kTextSize)));
  path[size - 1] = 0;
  return S_OK;
}

HMODULE JLoadModuleEntry(JModuleEntry* entry, BOOL lock, FARPROC* getClassObject) {
  if (entry == nullptr) return nullptr;
  // Loaded once on demand; the handle stays in the entry for later calls.
  if (entry->module == nullptr) entry->module = JLoadLibraryFile(entry->path);
  if (getClassObject != nullptr) {
    // Looked up once per module and remembered, including a NULL result.
    if (entry->module != nullptr && entry->getClassObject == nullptr)
      entry->getClassObject = GetProcAddress(entry->module, "DllGetClassObject");
    *getClassObject = entry->getClassObject;
  }
  // Nothing in this module clears the flag; it spares the entry during a partial release.
  if (lock) entry->locked = 1;
  return entry->module;
}

HMODULE JLoadModuleByPath(const char* path, BOOL lock, BOOL upperCase, FARPROC* getClassObject, JModuleEntry** entry) {
  if (path == nullptr) return nullptr;
  std::string upper;
  // Upper-cases a private copy, leaving the caller's text unchanged.
  if (upperCase) {
    upper = path;
    UpperCaseText(&upper[0]);
    path = upper.c_str();
  }
  JModuleEntry* found = JFindModuleEntry(path, TRUE);
  if (found == nullptr) return nullptr;
  const HMODULE module = JLoadModuleEntry(found, lock, getClassObject);
  if (entry != nullptr) *entry = found;
  return module;
}

HMODULE JLoadLibrary(const char* name, BOOL useCache, BOOL lock) {
  // The cache entry loads the module first; JLoadLibraryFile then takes a second reference for the
  // caller.
  if (useCache && JLoadModuleByPath(name, lock, TRUE, nullptr, nullptr) == nullptr) return nullptr;
  return JLoadLibraryFile(name);
}

HMODULE JLoadLibraryNoLock(const char* name, BOOL useCache) { return JLoadLibrary(name, useCache, FALSE); }

HMODULE JLoadLibraryFile(const char* path) {
  // The second attempt resolves the module's dependencies from its own folder.
  if (HMODULE module = LoadLibraryA(path)) return module;
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void JFreeLibrary(HMODULE module) { FreeLibrary(module); }

HRESULT JCreateClassTables() {
  // Records are stored by pointer, with the key found at the given offset inside each entry.
  if (g_classTable == nullptr)
    g_classTable = HashCreate(kClassBuckets, HashClassId, EqualClassId, offsetof(JClassEntry, classId),
                              sizeof(JClassEntry), kTableFlags);
  if (g_moduleTable == nullptr)
    g_moduleTable = HashCreate(kModuleBuckets, HashModulePath, EqualModulePath, offsetof(JModuleEntry, path),
                               sizeof(JModuleEntry), kTableFlags);
  return g_classTable != nullptr && g_moduleTable != nullptr ? S_OK : E_OUTOFMEMORY;
}

void JReleaseClassCache(BOOL all) {
  // Class entries go first: their factories are given back while the
  // modules that serve them are still loaded.
  if (g_classTable != nullptr) {
    HashResetIteration(g_classTable);
    while (JClassEntry* entry = static_cast<JClassEntry*>(HashNext(g_classTable))) delete entry;
    HashDestroy(g_classTable);
    g_classTable = nullptr;
  }
  if (g_moduleTable == nullptr) return;
  HashResetIteration(g_moduleTable);
  while (JModuleEntry* entry = static_cast<JModuleEntry*>(HashNext(g_moduleTable))) {
    if (all) {
      delete entry;
    } else if (!entry->locked) {
      HashRemoveCurrent(g_moduleTable);
      delete entry;
    }
  }
  if (all) {
    HashDestroy(g_moduleTable);
    g_moduleTable = nullptr;
  }
}

char* UpperCaseText(char* text) {
  // ASCII letters only: a path's other bytes are UTF-8 sequences here, which
  // a single-byte case mapping would break.
  for (char* p = text; *p != 0; ++p)
    if (*p >= 'a' && *p <= 'z') *p = char(*p - 'a' + 'A');
  return text;
}
