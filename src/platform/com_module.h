// The COM module of an in-process server: its object map, its lock count and
// the class objects it has handed out, which back the server's four exports.
#pragma once

#include "platform/com.h"
#include "platform/com_object.h"
#include "platform/export.h"
#include "platform/sync.h"

VNF_PLATFORM_BEGIN_EXPORTS

// One class of the module. A map ends with an entry whose clsid is NULL.
struct ObjectMapEntry {
  const CLSID* clsid;
  // Writes (doRegister TRUE) or removes the class's registry keys.
  HRESULT (*updateRegistry)(BOOL doRegister);
  ComCreatorFunction createInstance;
};

// A module object lives for the whole life of its module; Init and Term
// bracket the time in which it serves classes. Its lock count counts live
// objects, locked class factories and class-object references held by
// clients, and is changed with interlocked operations; the map's class
// objects are made under the module's critical section.
class ComModule {
 public:
  ComModule() = default;
  ComModule(const ComModule&) = delete;
  ComModule& operator=(const ComModule&) = delete;

  // E_INVALIDARG for a NULL map, E_OUTOFMEMORY when the class-object cache
  // cannot be made, E_UNEXPECTED when the module is already initialised.
  HRESULT Init(const ObjectMapEntry* map, HINSTANCE instance, const GUID* libid);
  // Releases the cached class objects; the module serves no class after it.
  void Term();

  LONG Lock();
  LONG Unlock();
  LONG GetLockCount() const;

  // The class object of clsid, made on first request and cached: E_POINTER
  // for a NULL ppv; CLASS_E_CLASSNOTAVAILABLE for a class the map lacks (or
  // before Init); otherwise the class object's QueryInterface for riid.
  HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

  // Every entry's registration hook in map order: register mode stops at the
  // first failure and returns it; unregister mode ignores the results.
  HRESULT RegisterClasses();
  void UnregisterClasses();

  // Runs the module's REGISTRY resource id with the registrar, %MODULE%
  // standing for the module's full path: the path it was loaded by, or for
  // a versioned library its soname link ("libX.so.0") in that folder, which
  // loads the same file.
  HRESULT UpdateRegistryFromResource(UINT id, BOOL doRegister);
  // Registers the type library of the module's own file (its TYPELIB
  // resource 1), with the module's path (as above) as the library's file.
  HRESULT RegisterTypeLibrary();
  // Unregisters that library (the version, locale and platform it
  // describes) through UnRegisterTypeLib, looked up at run time in
  // "oleaut32.dll"; its result.
  HRESULT UnregisterTypeLibrary();

  HINSTANCE ModuleInstance() const { return instance_; }
  const GUID& TypeLibraryId() const { return libid_; }

 private:
  const ObjectMapEntry* map_ = nullptr;
  size_t entryCount_ = 0;
  ComRef<IClassFactory>* factories_ = nullptr;  // the cached class objects, by map entry
  HINSTANCE instance_ = nullptr;
  GUID libid_ = {};
  CRITICAL_SECTION lock_ = {};
  LONG volatile lockCount_ = 0;
};

// The standard class factory over create: CreateInstance gives E_POINTER for
// a NULL ppv, sets *ppv NULL, refuses an outer object with an interface id
// other than IID_IUnknown (CLASS_E_NOAGGREGATION) and otherwise returns
// create's result; LockServer raises and lowers module's lock count. The
// factory is made with one reference, which its holder (the module's cache)
// keeps; every further reference also locks the module, so a client that
// holds a class object keeps the module loaded. NULL when memory runs out.
IClassFactory* CreateComClassFactory(ComModule* module, ComCreatorFunction create);

VNF_PLATFORM_END_EXPORTS
