// ITypeLib and ITypeInfo over a loaded library. The library's data never
// change once loaded, so the objects only share them; what they hand out
// (attributes, function descriptions) are copies the caller releases.
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "platform/automation/typelib_objects.h"
#include "platform/com.h"
#include "platform/com_object.h"
#include "platform/text.h"

namespace vntlb {
namespace {

// Library id that, together with the name "stdole", marks the built-in library; IsBuiltin tests
// both.
const GUID kStdOleLibId = {0x00020430, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// Positions of the two base interfaces in BuiltinLibrary's types. GetRefTypeInfo maps
// HREFTYPE_IUNKNOWN and HREFTYPE_IDISPATCH to them, and the TypeInfo constructor uses them to
// choose fixed slot ranges.
constexpr size_t kBuiltinIUnknown = 0;
constexpr size_t kBuiltinIDispatch = 1;

// The library of the two base interfaces that every library's hreftypes
// may name. They carry no function descriptions: Invoke never calls them.
std::shared_ptr<const Library> BuiltinLibrary() {
  // Built once, on the first call, through a function-local static, and then shared by every
  // caller. IDispatch names IUnknown as its only base through the HREFTYPE_IUNKNOWN reference.
  static const std::shared_ptr<const Library> builtin = [] {
    auto library = std::make_shared<Library>();
    library->libid = kStdOleLibId;
    library->major = 2;
    library->name = u"stdole";
    TypeEntry unknown;
    unknown.guid = IID_IUnknown;
    unknown.name = u"IUnknown";
    unknown.flags = TYPEFLAG_FHIDDEN;
    TypeEntry dispatch;
    dispatch.guid = IID_IDispatch;
    dispatch.name = u"IDispatch";
    dispatch.implTypes.push_back({HREFTYPE_IUNKNOWN, 0});
    library->types.push_back(std::move(unknown));
    library->types.push_back(std::move(dispatch));
    return std::shared_ptr<const Library>(std::move(library));
  }();
  return builtin;
}

// Both the id and the name must match, so a loaded library that carries only the same id is not
// treated as built-in.
bool IsBuiltin(const Library& library) { return library.libid == kStdOleLibId && library.name == u"stdole"; }

// An empty string gives a NULL BSTR and S_OK, so empty text never counts as an allocation failure.
// A failed allocation gives E_OUTOFMEMORY.
HRESULT NewBstr(const std::u16string& text, BSTR* out) {
  *out = nullptr;
  if (text.empty()) return S_OK;
  *out = SysAllocStringLen(text.data(), UINT(text.size()));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The name, help string, help context and help file asked for; each out
// pointer may be NULL. Nothing is left allocated on failure.
HRESULT Document(const std::u16string& name, const std::u16string& help, DWORD context, const std::u16string& file,
                 BSTR* pName, BSTR* pDoc, DWORD* pContext, BSTR* pFile) {
  // All requested strings are allocated before any out pointer is written, so a failure part way
  // through leaves the caller's pointers untouched. The cleanup frees the entries not yet filled
  // as well, and these are NULL.
  BSTR texts[3] = {};
  const std::u16string* sources[3] = {&name, &help, &file};
  BSTR* targets[3] = {pName, pDoc, pFile};
  for (int i = 0; i < 3; ++i) {
    if (targets[i] == nullptr) continue;
    if (FAILED(NewBstr(*sources[i], &texts[i]))) {
      for (BSTR text : texts) SysFreeString(text);
      return E_OUTOFMEMORY;
    }
  }
  for (int i = 0; i < 3; ++i)
    if (targets[i] != nullptr) *targets[i] = texts[i];
  if (pContext != nullptr) *pContext = context;
  return S_OK;
}

class TypeLibrary;

// Presents one type of the owning TypeLibrary, found by index. It reads that entry by reference
// and keeps the library alive through owner_. Each TYPEATTR or FUNCDESC it hands out is owned by
// one of its maps until the matching Release call or until this object is destroyed.
class TypeInfo final : public ITypeInfo {
 public:
  TypeInfo(TypeLibrary* owner, size_t index);

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    static const ComInterfaceEntry kInterfaces[] = {InterfaceEntry<TypeInfo, ITypeInfo>(IID_ITypeInfo),
                                                    {nullptr, 0}};
    return QueryInterfaceFromTable(this, kInterfaces, riid, ppv);
  }
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override {
    return refs_.Release([this] { delete this; });
  }

  HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) override;
  // Binding through ITypeComp is not offered; the out pointer is still cleared so the caller never
  // reads a stale value.
  HRESULT GetTypeComp(ITypeComp** ppTComp) override {
    if (ppTComp != nullptr) *ppTComp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) override;
  // No type here has variables, so every index is reported as not found.
  HRESULT GetVarDesc(UINT, VARDESC** ppVarDesc) override {
    if (ppVarDesc == nullptr) return E_INVALIDARG;
    *ppVarDesc = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) override;
  HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) override {
    if (pRefType == nullptr) return E_INVALIDARG;
    // The index runs over the entry's implemented types in stored order. For an interface,
    // validation leaves exactly one, its base.
    if (index >= entry_.implTypes.size()) return TYPE_E_ELEMENTNOTFOUND;
    *pRefType = entry_.implTypes[index].type;
    return S_OK;
  }
  HRESULT GetImplTypeFlags(UINT index, INT* pImplTypeFlags) override {
    if (pImplTypeFlags == nullptr) return E_INVALIDARG;
    if (index >= entry_.implTypes.size()) return TYPE_E_ELEMENTNOTFOUND;
    *pImplTypeFlags = entry_.implTypes[index].flags;
    return S_OK;
  }
  HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) override;
  HRESULT Invoke(void* pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                 EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                           BSTR* pBstrHelpFile) override;
  HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override { return TYPE_E_BADMODULEKIND; }
  HRESULT GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) override;
  HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return TYPE_E_BADMODULEKIND;
  }
  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) override {
    if (ppvObj == nullptr) return E_INVALIDARG;
    *ppvObj = nullptr;
    // Only a coclass can be created. Its guid serves as the CLSID, and only in-process servers are
    // asked.
    if (entry_.kind != TKIND_COCLASS) return TYPE_E_WRONGTYPEKIND;
    return CoCreateInstance(entry_.guid, pUnkOuter, CLSCTX_INPROC_SERVER, riid, ppvObj);
  }
  HRESULT GetMops(MEMBERID, BSTR* pBstrMops) override {
    // A NULL BSTR is returned for every member, meaning no operation string.
    if (pBstrMops == nullptr) return E_INVALIDARG;
    *pBstrMops = nullptr;
    return S_OK;
  }
  HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override;
  void ReleaseTypeAttr(TYPEATTR* pTypeAttr) override {
    // Erasing the map entry frees the attribute. A pointer this object never handed out finds no
    // entry and is ignored.
    std::lock_guard<std::mutex> lock(mutex_);
    typeAttrs_.erase(pTypeAttr);
  }
  void ReleaseFuncDesc(FUNCDESC* pFuncDesc) override {
    std::lock_guard<std::mutex> lock(mutex_);
    funcDescs_.erase(pFuncDesc);
  }
  // GetVarDesc never hands out a VARDESC, so there is nothing to free.
  void ReleaseVarDesc(VARDESC*) override {}

 private:
  // One allocation per handed-out FUNCDESC. params backs lprgelemdescParam, and nodes holds the
  // nested TYPEDESCs that lptdesc fields point into. A deque keeps the addresses of earlier nodes
  // valid when later ones are added.
  struct FuncDescBlock {
    FUNCDESC desc{};
    std::vector<ELEMDESC> params;
    std::deque<TYPEDESC> nodes;
  };

  // Private, so the object is destroyed only through Release when the count reaches zero.
  ~TypeInfo();
  // Linear search that returns the first function with the id. Where a property get and put share
  // an id, the one stored first wins.
  const Function* FindFunction(MEMBERID memid) const {
    for (const Function& f : entry_.functions)
      if (f.id == memid) return &f;
    return nullptr;
  }
  // Turns the path from position from onward into a TYPEDESC chain. VT_USERDEFINED stops with the
  // href; any other element with more after it links to a new node; the last element ends with a
  // null lptdesc. For example, {VT_PTR, VT_SAFEARRAY, VT_BSTR} becomes VT_PTR -> VT_SAFEARRAY ->
  // VT_BSTR and uses two nodes.
  static void Describe(const Type& type, size_t from, TYPEDESC* out, std::deque<TYPEDESC>* nodes) {
    out->vt = type.path[from];
    if (out->vt == VT_USERDEFINED) {
      out->hreftype = type.href;
    } else if (from + 1 < type.path.size()) {
      nodes->emplace_back();
      out->lptdesc = &nodes->back();
      Describe(type, from + 1, out->lptdesc, nodes);
    } else {
      out->lptdesc = nullptr;
    }
  }

  // Starts at one, so the pointer returned by the creator already owns a reference.
  RefCount<InterlockedCount, 1> refs_;
  // Keeps the TypeLibrary, and with it the shared Library that entry_ refers into, alive as long
  // as this object.
  ComRef<TypeLibrary> owner_;
  size_t index_;
  const TypeEntry& entry_;
  // Vtable slot of the first own function, and the total slot count. Both are set in the
  // constructor and stay zero for kinds other than interface.
  UINT firstSlot_ = 0;
  UINT slotCount_ = 0;
  // Guards both maps, since Get and Release calls may come from different threads.
  std::mutex mutex_;
  // Keyed by the pointer handed out, so the Release call can find the owning copy and free it.
  std::map<const TYPEATTR*, std::unique_ptr<TYPEATTR>> typeAttrs_;
  std::map<const FUNCDESC*, std::unique_ptr<FuncDescBlock>> funcDescs_;
};

// Presents a shared, never-changing Library. Each GetTypeInfo call builds a new TypeInfo, so two
// calls for one index give two distinct objects.
class TypeLibrary final : public ITypeLib {
 public:
  explicit TypeLibrary(std::shared_ptr<const Library> library) : library_(std::move(library)) {}

  const Library& library() const { return *library_; }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    static const ComInterfaceEntry kInterfaces[] = {InterfaceEntry<TypeLibrary, ITypeLib>(IID_ITypeLib),
                                                    {nullptr, 0}};
    return QueryInterfaceFromTable(this, kInterfaces, riid, ppv);
  }
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override {
    return refs_.Release([this] { delete this; });
  }

  UINT GetTypeInfoCount() override { return UINT(library_->types.size()); }
  // The new TypeInfo starts with a reference count of one, which passes to the caller.
  HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override {
    if (ppTInfo == nullptr) return E_INVALIDARG;
    *ppTInfo = nullptr;
    if (index >= library_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
    return GuardMemory([&] {
      *ppTInfo = new TypeInfo(this, index);
      return S_OK;
    });
  }
  HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) override {
    if (pTKind == nullptr) return E_INVALIDARG;
    if (index >= library_->types.size()) return TYPE_E_ELEMENTNOTFOUND;
    *pTKind = library_->types[index].kind;
    return S_OK;
  }
  // The first type with an equal guid wins.
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTInfo) override {
    if (ppTInfo == nullptr) return E_INVALIDARG;
    *ppTInfo = nullptr;
    for (size_t i = 0; i < library_->types.size(); ++i)
      if (library_->types[i].guid == guid) return GetTypeInfo(UINT(i), ppTInfo);
    return TYPE_E_ELEMENTNOTFOUND;
  }
  // The copy stays in libAttrs_ until ReleaseTLibAttr. The lock covers only the map insert, after
  // the fields are filled.
  HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) override {
    if (ppTLibAttr == nullptr) return E_INVALIDARG;
    *ppTLibAttr = nullptr;
    return GuardMemory([&] {
      auto attr = std::make_unique<TLIBATTR>();
      attr->guid = library_->libid;
      attr->lcid = library_->lcid;
      attr->syskind = library_->syskind;
      attr->wMajorVerNum = library_->major;
      attr->wMinorVerNum = library_->minor;
      attr->wLibFlags = library_->flags;
      std::lock_guard<std::mutex> lock(mutex_);
      *ppTLibAttr = attr.get();
      libAttrs_.emplace(attr.get(), std::move(attr));
      return S_OK;
    });
  }
  HRESULT GetTypeComp(ITypeComp** ppTComp) override {
    if (ppTComp != nullptr) *ppTComp = nullptr;
    return E_NOTIMPL;
  }
  // Index -1 documents the library itself. A type gets its own name, help and context, but the
  // help file is always the library's.
  HRESULT GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                           BSTR* pBstrHelpFile) override {
    const Library& l = *library_;
    if (index == -1) return Document(l.name, l.help, l.helpContext, l.helpFile, pBstrName, pBstrDocString,
                                     pdwHelpContext, pBstrHelpFile);
    if (index < 0 || size_t(index) >= l.types.size()) return TYPE_E_ELEMENTNOTFOUND;
    const TypeEntry& e = l.types[size_t(index)];
    return Document(e.name, e.help, e.helpContext, l.helpFile, pBstrName, pBstrDocString, pdwHelpContext,
                    pBstrHelpFile);
  }
  // Types are searched in stored order. A type's own name is tried before its function names, and
  // SameName ignores case. For example, with types A (function Foo) and B, the text "foo" finds
  // A's Foo and turns into "Foo".
  HRESULT IsName(LPOLESTR szNameBuf, ULONG, BOOL* pfName) override {
    if (szNameBuf == nullptr || pfName == nullptr) return E_INVALIDARG;
    *pfName = FALSE;
    const std::u16string* found = nullptr;
    for (const TypeEntry& e : library_->types) {
      if (SameName(e.name, szNameBuf)) found = &e.name;
      for (const Function& f : e.functions)
        if (found == nullptr && SameName(f.name, szNameBuf)) found = &f.name;
      if (found != nullptr) break;
    }
    // The stored spelling goes back into the caller's buffer, as it has the
    // same length.
    if (found != nullptr) {
      std::memcpy(szNameBuf, found->data(), found->size() * sizeof(OLECHAR));
      *pfName = TRUE;
    }
    return S_OK;
  }
  // On entry *pcFound is the capacity of ppTInfo and rgMemId; on return it is the number filled,
  // with at most one match per type. A match on the type's own name reports MEMBERID_NIL. A match
  // on a function reports that function's id.
  HRESULT FindName(LPOLESTR szNameBuf, ULONG, ITypeInfo** ppTInfo, MEMBERID* rgMemId, USHORT* pcFound) override {
    if (szNameBuf == nullptr || ppTInfo == nullptr || rgMemId == nullptr || pcFound == nullptr) return E_INVALIDARG;
    USHORT found = 0;
    for (size_t i = 0; i < library_->types.size() && found < *pcFound; ++i) {
      const TypeEntry& e = library_->types[i];
      MEMBERID id = MEMBERID_NIL;
      bool match = SameName(e.name, szNameBuf);
      for (size_t f = 0; !match && f < e.functions.size(); ++f) {
        match = SameName(e.functions[f].name, szNameBuf);
        id = e.functions[f].id;
      }
      if (!match) continue;
      const HRESULT hr = GetTypeInfo(UINT(i), &ppTInfo[found]);
      if (FAILED(hr)) {
        while (found != 0) ppTInfo[--found]->Release();
        return hr;
      }
      rgMemId[found++] = id;
    }
    *pcFound = found;
    return S_OK;
  }
  void ReleaseTLibAttr(TLIBATTR* pTLibAttr) override {
    std::lock_guard<std::mutex> lock(mutex_);
    libAttrs_.erase(pTLibAttr);
  }

 private:
  ~TypeLibrary() = default;

  RefCount<InterlockedCount, 1> refs_;
  std::shared_ptr<const Library> library_;
  std::mutex mutex_;
  std::map<const TLIBATTR*, std::unique_ptr<TLIBATTR>> libAttrs_;
};

// The built-in IUnknown takes slots 0 to 2, and IDispatch adds four more, for seven. Other
// interfaces start after all slots of their bases, as FirstSlot counts them. For example, an
// interface based on IDispatch with 2 functions of its own gets firstSlot_ 7 and slotCount_ 9.
TypeInfo::TypeInfo(TypeLibrary* owner, size_t index)
    : owner_(ComRef<TypeLibrary>::Share(owner)), index_(index), entry_(owner->library().types[index]) {
  if (IsBuiltin(owner_->library())) {
    firstSlot_ = index == kBuiltinIUnknown ? 0 : 3;
    slotCount_ = index == kBuiltinIUnknown ? 3 : 7;
  } else if (entry_.kind == TKIND_INTERFACE) {
    firstSlot_ = FirstSlot(owner_->library(), index);
    slotCount_ = firstSlot_ + UINT(entry_.functions.size());
  }
}

TypeInfo::~TypeInfo() = default;

// cbSizeVft is the whole vtable in bytes; 9 slots on a 64-bit build give 72. Fields not set here
// stay zero from the memset. The attribute lives in typeAttrs_ until ReleaseTypeAttr.
HRESULT TypeInfo::GetTypeAttr(TYPEATTR** ppTypeAttr) {
  if (ppTypeAttr == nullptr) return E_INVALIDARG;
  *ppTypeAttr = nullptr;
  return GuardMemory([&] {
    auto attr = std::make_unique<TYPEATTR>();
    std::memset(attr.get(), 0, sizeof(TYPEATTR));
    attr->guid = entry_.guid;
    attr->lcid = owner_->library().lcid;
    attr->memidConstructor = MEMBERID_NIL;
    attr->memidDestructor = MEMBERID_NIL;
    attr->cbSizeInstance = sizeof(void*);
    attr->typekind = entry_.kind;
    attr->cFuncs = WORD(entry_.functions.size());
    attr->cImplTypes = WORD(entry_.implTypes.size());
    attr->cbSizeVft = WORD(slotCount_ * sizeof(void*));
    attr->cbAlignment = sizeof(void*);
    attr->wTypeFlags = entry_.flags;
    attr->wMajorVerNum = entry_.major;
    attr->wMinorVerNum = entry_.minor;
    attr->tdescAlias.vt = VT_EMPTY;
    std::lock_guard<std::mutex> lock(mutex_);
    *ppTypeAttr = attr.get();
    typeAttrs_.emplace(attr.get(), std::move(attr));
    return S_OK;
  });
}

// oVft is the byte offset of the function's slot. Index 1 of an interface with firstSlot_ 7 on a
// 64-bit build gives (7+1)*8 = 64. cParamsOpt counts the parameters flagged optional.
HRESULT TypeInfo::GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) {
  if (ppFuncDesc == nullptr) return E_INVALIDARG;
  *ppFuncDesc = nullptr;
  if (index >= entry_.functions.size()) return TYPE_E_ELEMENTNOTFOUND;
  const Function& f = entry_.functions[index];
  return GuardMemory([&] {
    auto block = std::make_unique<FuncDescBlock>();
    FUNCDESC& d = block->desc;
    d.memid = f.id;
    d.funckind = FUNC_PUREVIRTUAL;
    d.invkind = f.kind;
    d.callconv = CC_STDCALL;
    d.cParams = SHORT(f.parameters.size());
    d.oVft = SHORT((firstSlot_ + index) * sizeof(void*));
    d.wFuncFlags = f.flags;
    Describe(f.result, 0, &d.elemdescFunc.tdesc, &block->nodes);
    block->params.resize(f.parameters.size());
    for (size_t i = 0; i < f.parameters.size(); ++i) {
      ELEMDESC& e = block->params[i];
      std::memset(&e, 0, sizeof e);
      Describe(f.parameters[i].type, 0, &e.tdesc, &block->nodes);
      e.paramdesc.wParamFlags = f.parameters[i].flags;
      if (f.parameters[i].flags & PARAMFLAG_FOPT) ++d.cParamsOpt;
    }
    // NULL rather than a pointer into an empty vector when there are no parameters.
    d.lprgelemdescParam = block->params.empty() ? nullptr : block->params.data();
    std::lock_guard<std::mutex> lock(mutex_);
    *ppFuncDesc = &block->desc;
    funcDescs_.emplace(&block->desc, std::move(block));
    return S_OK;
  });
}

// Names come back as the function name first, then parameter names in order, cut at cMaxNames. A
// function with two parameters and cMaxNames 2 gives the function name and the first parameter
// name, with *pcNames 2.
HRESULT TypeInfo::GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) {
  if (rgBstrNames == nullptr || pcNames == nullptr) return E_INVALIDARG;
  *pcNames = 0;
  const Function* f = FindFunction(memid);
  if (f == nullptr) return TYPE_E_ELEMENTNOTFOUND;
  std::vector<const std::u16string*> names = {&f->name};
  for (const Parameter& p : f->parameters) names.push_back(&p.name);
  UINT count = 0;
  for (; count < cMaxNames && count < names.size(); ++count) {
    rgBstrNames[count] = SysAllocStringLen(names[count]->data(), UINT(names[count]->size()));
    // The strings already made are freed, and *pcNames stays zero.
    if (rgBstrNames[count] == nullptr) {
      while (count != 0) SysFreeString(rgBstrNames[--count]);
      return E_OUTOFMEMORY;
    }
  }
  *pcNames = count;
  return S_OK;
}

// rgszNames[0] names the function, and the rest name its parameters, which get their zero-based
// position as id. Ids start as MEMBERID_NIL, so an unknown parameter keeps NIL in its slot. The
// result is then DISP_E_UNKNOWNNAME, while the other ids are still filled.
HRESULT TypeInfo::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) {
  if (rgszNames == nullptr || pMemId == nullptr || cNames == 0) return E_INVALIDARG;
  for (UINT i = 0; i < cNames; ++i) pMemId[i] = MEMBERID_NIL;
  const Function* found = nullptr;
  for (const Function& f : entry_.functions) {
    if (rgszNames[0] != nullptr && SameName(f.name, rgszNames[0])) {
      found = &f;
      break;
    }
  }
  if (found == nullptr) return DISP_E_UNKNOWNNAME;
  pMemId[0] = found->id;
  HRESULT hr = S_OK;
  for (UINT i = 1; i < cNames; ++i) {
    for (size_t p = 0; p < found->parameters.size(); ++p)
      if (rgszNames[i] != nullptr && SameName(found->parameters[p].name, rgszNames[i])) pMemId[i] = MEMBERID(p);
    if (pMemId[i] == MEMBERID_NIL) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

// Calls the first function with the id whose kind shares a bit with wFlags, so a property get and
// put with one id are told apart by the caller's flags. Its vtable slot is firstSlot_ plus its
// index, the same slot GetFuncDesc reports.
HRESULT TypeInfo::Invoke(void* pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                         VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  if (pvInstance == nullptr || pDispParams == nullptr) return E_INVALIDARG;
  for (size_t i = 0; i < entry_.functions.size(); ++i) {
    const Function& f = entry_.functions[i];
    if (f.id != memid || (wFlags & f.kind) == 0) continue;
    // The result is cleared before the call, whether or not the call then succeeds.
    if (pVarResult != nullptr) VariantInit(pVarResult);
    return GuardMemory([&] {
      return CallMember(pvInstance, f, firstSlot_ + UINT(i), pDispParams, pVarResult, pExcepInfo, puArgErr);
    });
  }
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT TypeInfo::GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                   BSTR* pBstrHelpFile) {
  const std::u16string& file = owner_->library().helpFile;
  if (memid == MEMBERID_NIL)
    return Document(entry_.name, entry_.help, entry_.helpContext, file, pBstrName, pBstrDocString, pdwHelpContext,
                    pBstrHelpFile);
  const Function* f = FindFunction(memid);
  if (f == nullptr) return TYPE_E_ELEMENTNOTFOUND;
  return Document(f->name, f->help, f->helpContext, file, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile);
}

// The two base-interface references resolve into a freshly made built-in library object. Any other
// href is an index into the owner's types. Inside the built-in library there is nothing else to
// resolve.
HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_INVALIDARG;
  *ppTInfo = nullptr;
  if (hRefType == HREFTYPE_IUNKNOWN || hRefType == HREFTYPE_IDISPATCH) {
    ComRef<ITypeLib> builtin;
    const HRESULT hr = CreateTypeLibObject(BuiltinLibrary(), builtin.Out());
    if (FAILED(hr)) return hr;
    return builtin->GetTypeInfo(UINT(hRefType == HREFTYPE_IUNKNOWN ? kBuiltinIUnknown : kBuiltinIDispatch), ppTInfo);
  }
  if (IsBuiltin(owner_->library())) return TYPE_E_ELEMENTNOTFOUND;
  return owner_->GetTypeInfo(hRefType, ppTInfo);
}

HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) {
  if (ppTLib == nullptr) return E_INVALIDARG;
  // The added reference belongs to the caller, who releases it.
  owner_->AddRef();
  *ppTLib = owner_.Get();
  if (pIndex != nullptr) *pIndex = UINT(index_);
  return S_OK;
}

}  // namespace

// Compares one code unit at a time after towupper. The text must end exactly where the name ends,
// so "Foo" matches "FOO" but neither "Fo" nor "Food".
bool SameName(const std::u16string& name, const OLECHAR* text) {
  size_t i = 0;
  for (; i < name.size(); ++i)
    if (text[i] == 0 || towupper(name[i]) != towupper(text[i])) return false;
  return text[i] == 0;
}

// On success, *out holds the new object's single initial reference.
HRESULT CreateTypeLibObject(std::shared_ptr<const Library> library, ITypeLib** out) {
  *out = nullptr;
  return GuardMemory([&] {
    *out = new TypeLibrary(std::move(library));
    return S_OK;
  });
}

}  // namespace vntlb
