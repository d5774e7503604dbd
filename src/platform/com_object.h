// COM objects: interface tables that answer QueryInterface, the
// reference-count policies, the plain and aggregated object forms and what
// the standard class factory creates with (the smart reference ComRef is
// com_ref.h's).
//
// A served class is written as a base that derives from ComObjectRoot<Policy>
// and from its interfaces, states its interfaces once in a table
// (InterfaceTable) and names the module that serves it (OwningModule). The
// forms below add IUnknown: ComObject<Base> for a plain object,
// ComAggObject<Base> for one aggregated into an outer object. Both hold a lock
// on the owning module from construction to destruction.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "platform/com.h"
#include "platform/com_ref.h"
#include "platform/export.h"
#include "platform/sync.h"

VNF_PLATFORM_BEGIN_EXPORTS

// ---- Interface tables ----

// One interface a class answers: its id and where the interface's pointer
// lies from the start of the class. A table ends with an entry whose iid is
// NULL; its first entry also answers IUnknown.
struct ComInterfaceEntry {
  const IID* iid;
  std::ptrdiff_t offset;
};

// The entry for Interface of Class under the id iid (an interface reached
// through a derived one, IDispatch through a dual interface, names the
// derived one as Interface).
template <class Class, class Interface>
ComInterfaceEntry InterfaceEntry(const IID& iid) {
  // Any aligned non-null address gives the offset of the base subobject.
  constexpr std::ptrdiff_t kProbe = 0x1000;
  Class* object = reinterpret_cast<Class*>(kProbe);
  return {&iid, reinterpret_cast<char*>(static_cast<Interface*>(object)) - reinterpret_cast<char*>(object)};
}

// The entry for a member of Class under the id iid: an inner unknown the
// class holds as a field, or a word whose address the class hands out as
// the interface (such an entry needs kQueryCountOnFirstEntry).
template <class Class, class Field>
ComInterfaceEntry MemberEntry(const IID& iid, Field Class::*member) {
  constexpr std::ptrdiff_t kProbe = 0x1000;
  Class* object = reinterpret_cast<Class*>(kProbe);
  return {&iid, reinterpret_cast<char*>(&(object->*member)) - reinterpret_cast<char*>(object)};
}

// How QueryInterfaceFromTable answers, besides the default.
enum ComQueryOptions : DWORD {
  kQueryDefault = 0,
  // A failure leaves *ppv as the caller had it, instead of clearing it.
  kQueryKeepOutOnFailure = 1,
  // The reference is taken through the table's first entry (the object's
  // own, non-delegating unknown) rather than through the interface handed
  // out: for an aggregatable object whose inner unknown counts every
  // interface it gives, and for member entries that are no interface.
  kQueryCountOnFirstEntry = 2,
};

// Answers QueryInterface for object (the start of the class the table
// describes): E_POINTER for a NULL ppv; the interface AddRef'd through itself
// into *ppv and S_OK; E_NOINTERFACE with *ppv NULL when the table lacks it.
HRESULT QueryInterfaceFromTable(void* object, const ComInterfaceEntry* table, REFIID riid, void** ppv,
                                DWORD options = kQueryDefault);

// ---- Reference counts ----

// For objects that one thread at a time uses.
struct PlainCount {
  static ULONG Increment(LONG volatile* count) { return ULONG(++*count); }
  static ULONG Decrement(LONG volatile* count) { return ULONG(--*count); }
  // False, with *count unchanged, when it is 0.
  static bool DecrementUnlessZero(LONG volatile* count, ULONG* left) {
    if (*count == 0) return false;
    *left = ULONG(--*count);
    return true;
  }
  static ULONG Load(const LONG volatile* count) { return ULONG(*count); }
  static void Store(LONG volatile* count, ULONG value) { *count = LONG(value); }
};

// For objects whose references several threads may take and drop.
struct InterlockedCount {
  static ULONG Increment(LONG volatile* count) { return ULONG(InterlockedIncrement(count)); }
  static ULONG Decrement(LONG volatile* count) { return ULONG(InterlockedDecrement(count)); }
  static bool DecrementUnlessZero(LONG volatile* count, ULONG* left) {
    LONG seen = __atomic_load_n(count, __ATOMIC_SEQ_CST);
    while (seen != 0) {
      const LONG before = InterlockedCompareExchange(count, seen - 1, seen);
      if (before == seen) {
        *left = ULONG(seen - 1);
        return true;
      }
      seen = before;
    }
    return false;
  }
  static ULONG Load(const LONG volatile* count) { return ULONG(__atomic_load_n(count, __ATOMIC_SEQ_CST)); }
  static void Store(LONG volatile* count, ULONG value) { __atomic_store_n(count, LONG(value), __ATOMIC_SEQ_CST); }
};

// What a Release does to a count that is already 0.
enum class ReleaseAtZero {
  // Counts down past 0 like any other Release, as a plain count does.
  kCountDown,
  // Returns 0 and changes nothing: the count belongs to an object being
  // destroyed, or a caller released once too often, and the object must not
  // be destroyed a second time.
  kIgnore,
};

// The reference count of a class that gives itself IUnknown (a service
// object, which locks no module): kInitial is the count after
// construction, kAtZero what a surplus Release does. The class's Release
// names what its final Release does instead of leaving that to a form:
//   ULONG Release() override { return refs_.Release([this] { delete this; }); }
template <class CountPolicy, ULONG kInitial = 0, ReleaseAtZero kAtZero = ReleaseAtZero::kCountDown>
class RefCount {
 public:
  RefCount() = default;
  RefCount(const RefCount&) = delete;
  RefCount& operator=(const RefCount&) = delete;

  ULONG AddRef() { return CountPolicy::Increment(&count_); }
  // The count after the release. The release that takes it to 0 runs
  // onFinal (with the count already 0) before returning.
  template <class OnFinal>
  ULONG Release(OnFinal&& onFinal) {
    ULONG count = 0;
    if (kAtZero == ReleaseAtZero::kIgnore) {
      if (!CountPolicy::DecrementUnlessZero(&count_, &count)) return 0;
    } else {
      count = CountPolicy::Decrement(&count_);
    }
    if (count == 0) onFinal();
    return count;
  }
  ULONG Value() const { return CountPolicy::Load(&count_); }
  // Overwrites the count of an object being destroyed with a mark that a
  // stale pointer to it then shows.
  void Mark(ULONG mark) { CountPolicy::Store(&count_, mark); }

 private:
  LONG volatile count_ = LONG(kInitial);
};

// The count of a served class; the object forms below give it IUnknown.
template <class CountPolicy>
class ComObjectRoot {
 public:
  ULONG InternalAddRef() { return CountPolicy::Increment(&refCount_); }
  ULONG InternalRelease() { return CountPolicy::Decrement(&refCount_); }

 protected:
  ComObjectRoot() = default;
  ~ComObjectRoot() = default;

 private:
  LONG volatile refCount_ = 0;
};

// ---- Object forms ----

// Holds a lock on the module that serves Base, taken before the object is
// built and dropped after it is gone, so the module cannot be found
// unloadable while any part of the object runs.
template <class Base>
class ComModuleLock {
 protected:
  ComModuleLock() { Base::OwningModule().Lock(); }
  ~ComModuleLock() { Base::OwningModule().Unlock(); }
};

// The plain form: Base with IUnknown from its table and count. The last
// Release deletes the object.
template <class Base>
class ComObject final : private ComModuleLock<Base>, public Base {
 public:
  ComObject() = default;

  // A new object with count 0 (QueryInterface gives the first reference):
  // S_OK, or E_OUTOFMEMORY with *object NULL.
  static HRESULT CreateInstance(ComObject** object) {
    *object = new (std::nothrow) ComObject;
    return *object != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return QueryInterfaceFromTable(static_cast<Base*>(this), Base::InterfaceTable(), riid, ppv);
  }
  ULONG AddRef() override { return this->InternalAddRef(); }
  ULONG Release() override {
    const ULONG count = this->InternalRelease();
    if (count == 0) delete this;
    return count;
  }
};

// Base inside an aggregate: its interfaces forward IUnknown to the outer
// object, which controls its life.
template <class Base>
class ComContainedObject final : public Base {
 public:
  explicit ComContainedObject(IUnknown* outer) : outer_(outer) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return outer_->QueryInterface(riid, ppv); }
  ULONG AddRef() override { return outer_->AddRef(); }
  ULONG Release() override { return outer_->Release(); }

 private:
  IUnknown* outer_;
};

// The aggregated form: the inner IUnknown that the outer object holds. It
// counts its own references and answers IUnknown with itself and every
// other interface of Base's table with the contained object, whose
// references go to the outer object.
template <class Base>
class ComAggObject final : private ComModuleLock<Base>, public IUnknown {
 public:
  explicit ComAggObject(IUnknown* outer) : contained_(outer) {}

  static HRESULT CreateInstance(IUnknown* outer, ComAggObject** object) {
    *object = new (std::nothrow) ComAggObject(outer);
    return *object != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return QueryInterfaceFromTable(static_cast<Base*>(&contained_), Base::InterfaceTable(), riid, ppv);
  }
  ULONG AddRef() override { return contained_.InternalAddRef(); }
  ULONG Release() override {
    const ULONG count = contained_.InternalRelease();
    if (count == 0) delete this;
    return count;
  }

  Base* Contained() { return &contained_; }

 private:
  ComContainedObject<Base> contained_;
};

// How a class object makes an instance: pUnkOuter NULL gives the plain form,
// else the aggregated one (the caller has checked that riid is IID_IUnknown
// then). ppv is not NULL and already NULL.
typedef HRESULT (*ComCreatorFunction)(IUnknown* pUnkOuter, REFIID riid, void** ppv);

// The creator of Base's two forms. E_OUTOFMEMORY when the object cannot be
// made; when it does not answer riid the object is destroyed and the
// QueryInterface failure returned.
template <class Base>
HRESULT CreateComInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (pUnkOuter != nullptr) {
    ComAggObject<Base>* object = nullptr;
    HRESULT hr = ComAggObject<Base>::CreateInstance(pUnkOuter, &object);
    if (FAILED(hr)) return hr;
    hr = object->QueryInterface(riid, ppv);
    if (FAILED(hr)) delete object;
    return hr;
  }
  ComObject<Base>* object = nullptr;
  HRESULT hr = ComObject<Base>::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  hr = object->QueryInterface(riid, ppv);
  if (FAILED(hr)) delete object;
  return hr;
}

VNF_PLATFORM_END_EXPORTS
