// The class cache: the process-wide way in which the graphics services create
// COM objects of other in-process servers. It remembers per class id the
// module that serves the class and, when asked to, its class factory, and per
// module path the loaded module and its DllGetClassObject. Servers are found
// under the product's machine key (HKEY_LOCAL_MACHINE\<machine version
// key>\CLSID\{class id}\InProcServer32); a class the product does not
// register goes to CoGetClassObject.
//
// Before its first lookup the cache lets the host application's
// class-registration library register classes: the library "vnclasses.dll"
// (found as LoadLibraryA finds a path: "vnclasses.dll" in any case, else
// "libvnclasses.so", else "vnclasses.so") in the folder of the module that
// holds this code, never anywhere else, and its export JRegisterVarnelClasses.
// A missing library is no error. This is tried once per process.
//
// Not thread-safe: callers use the cache from one thread at a time.
#pragma once

#include "platform/com.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "services/obrant/jclass_entry.h"
#include "services/obrant/jmodule_entry.h"

// Creates an object through the class factory of clsid. E_INVALIDARG for a
// NULL out; otherwise JGetClassObject's failure or the factory's result.
HRESULT JCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID riid, void** out, BOOL cache);
// The class object of clsid, served by the server of the same class.
HRESULT JGetClassObject(REFCLSID clsid, DWORD clsctx, COSERVERINFO* serverInfo, REFIID riid, void** out, BOOL cache);
// The class object of objectClass from the server registered for
// serverClass. With cache, the class factory is kept for later calls.
// E_INVALIDARG (NULL out, clsctx without CLSCTX_INPROC_SERVER), E_FAIL (a
// registration that cannot be read), E_ACCESSDENIED (the server does not
// load), E_UNEXPECTED (it has no DllGetClassObject), the server's result, or
// for a class the machine key does not register, CoGetClassObject's.
HRESULT JGetClassObject(REFCLSID serverClass, REFCLSID objectClass, DWORD clsctx, COSERVERINFO* serverInfo, REFIID riid,
                        void** out, BOOL cache);

// NULL without a class table or entry. Runs the one-time class registration.
JClassEntry* JFindClassEntry(REFCLSID clsid);
// NULL without a module table. With create, a missing entry is made with a
// copy of path; NULL when that fails.
JModuleEntry* JFindModuleEntry(const char* path, BOOL create);
// E_UNEXPECTED without the table, E_FAIL when nothing was stored, S_OK.
HRESULT JInsertClassEntry(JClassEntry* entry);
HRESULT JInsertModuleEntry(JModuleEntry* entry);

// Opens CLSID\{clsid}[\subkey] below the machine version key of
// HKEY_LOCAL_MACHINE, else (unless machineOnly) below HKEY_CLASSES_ROOT.
// S_OK with the key, S_FALSE when neither has it, E_INVALIDARG for a NULL
// out, E_FAIL when the class id cannot be made text.
HRESULT JOpenClsidKey(REFCLSID clsid, HKEY* out, const char* subkey, BOOL machineOnly);
// The upper-cased InProcServer32 path of clsid in path (at most size
// characters with the terminator). S_OK; S_FALSE when the class has no such
// key; E_INVALIDARG for a NULL path or a size of 0; E_FAIL when the value is
// missing, no REG_SZ, or with its terminator longer than 1,024 bytes.
HRESULT JGetInprocServerPath(REFCLSID clsid, DWORD size, char* path, BOOL machineOnly);

// Loads the entry's module unless it is loaded, hands out its
// DllGetClassObject when asked (NULL when it has none), and with lock keeps
// the module through a partial release. The module handle, or NULL.
HMODULE JLoadModuleEntry(JModuleEntry* entry, BOOL lock, FARPROC* getClassObject);
// The same for the module table's entry of path, made when missing; with
// upperCase the path is upper-cased first. *entry receives the entry.
HMODULE JLoadModuleByPath(const char* path, BOOL lock, BOOL upperCase, FARPROC* getClassObject, JModuleEntry** entry);
// With useCache the module is entered in the module table first (NULL when
// that fails) and is then held twice: by the cache and by the caller.
HMODULE JLoadLibrary(const char* name, BOOL useCache, BOOL lock);
HMODULE JLoadLibraryNoLock(const char* name, BOOL useCache);
// LoadLibraryA, then LoadLibraryExA with LOAD_WITH_ALTERED_SEARCH_PATH.
HMODULE JLoadLibraryFile(const char* path);
void JFreeLibrary(HMODULE module);

// Makes whichever table is missing. E_OUTOFMEMORY when one is still missing.
HRESULT JCreateClassTables();
// Destroys every class entry (giving back cached factories) and the class
// table. With all, every module entry (freeing its module) and the module
// table as well; otherwise only the module entries that no class lookup
// loaded. After either, class lookups go on without a class table: nothing
// is cached until JCreateClassTables runs again.
void JReleaseClassCache(BOOL all);

// Upper-cases the ASCII letters of text in place and returns it.
char* UpperCaseText(char* text);
