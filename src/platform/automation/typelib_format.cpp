/*
 * Writes libraries in a byte form, reads them back, and holds the rules every library must meet.
 * Reader walks the bytes in the same order WriteLibrary emits them: the header and library fields,
 * then each type with its implemented types and functions. Each count is checked against its limit
 * and against the bytes left before anything is resized. After reading, IsValid applies the checks
 * on kinds, element types, bases, inheritance chains and vtable size, the same ones
 * CreateTypeLibImage applies before writing. FirstSlot gives the vtable position that TypeInfo
 * uses for offsets and calls.
 */
#include "platform/automation/typelib_format.h"

#include "platform/byte_codec.h"

namespace vntlb {
namespace {

// Every image starts with these four bytes; Read returns TYPE_E_UNSUPFORMAT if they differ.
const BYTE kMagic[4] = {'V', 'N', 'T', 'L'};
// The smallest stored forms, for checking counts against the bytes left.
constexpr size_t kMinStringSize = 4;
// One length byte and one VARTYPE.
constexpr size_t kMinTypeSize = 1 + 2;
constexpr size_t kMinParameterSize = kMinStringSize + 2 + kMinTypeSize;
// Id, kind, flags, name, help, help context, result and parameter count.
constexpr size_t kMinFunctionSize = 4 + 2 + 2 + kMinStringSize * 2 + 4 + kMinTypeSize + 4;
constexpr size_t kImplTypeSize = 8;
// Kind, flags, guid, major, minor, name, help, help context, implemented-type count and function
// count, 44 bytes in all.
constexpr size_t kMinTypeEntrySize = 2 + 2 + 16 + 2 + 2 + kMinStringSize * 2 + 4 + 4 + 4;
// Offsets in FUNCDESC are SHORTs of bytes.
constexpr size_t kMaxSlots = 0x7FFF / sizeof(void*);

// The element types allowed at the end of a path and as the element of a SAFEARRAY.
bool IsBaseType(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_BSTR:
    case VT_BOOL:
    case VT_ERROR:
    case VT_VARIANT:
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return true;
    default:
      return false;
  }
}

// href is used as an index into the library's types; a value out of range gives false.
bool IsInterface(const Library& library, HREFTYPE href) {
  return href < library.types.size() && library.types[href].kind == TKIND_INTERFACE;
}

// Accepts any number of leading VT_PTR, then either a SAFEARRAY of a base type or one final
// element. For example, {VT_PTR, VT_SAFEARRAY, VT_I4} passes; {VT_SAFEARRAY, VT_PTR, VT_I4} fails;
// {VT_PTR} alone fails because a pointer may not come last.
bool IsValidType(const Library& library, const Type& type, bool isResult) {
  const size_t n = type.path.size();
  if (n == 0 || n > size_t(kTypePathLength)) return false;
  for (size_t i = 0; i < n; ++i) {
    const VARTYPE vt = type.path[i];
    const bool last = i + 1 == n;
    if (vt == VT_PTR) {
      if (last) return false;
      continue;
    }
    if (!last) {
      if (vt != VT_SAFEARRAY || i + 2 != n || !IsBaseType(type.path[i + 1])) return false;
      continue;
    }
    if (vt == VT_USERDEFINED)
      return type.href == HREFTYPE_IUNKNOWN || type.href == HREFTYPE_IDISPATCH || IsInterface(library, type.href);
    // Void is allowed as a result, or behind at least one VT_PTR, as in {VT_PTR, VT_VOID}.
    if (vt == VT_VOID) return isResult || i > 0;
    // HRESULT is allowed only as a bare result.
    if (vt == VT_HRESULT) return isResult && n == 1;
    return IsBaseType(vt);
  }
  return false;
}

// Property put and putref need a parameter for the value. Out and retval parameters must be
// pointers, and a retval parameter must come last.
bool IsValidFunction(const Library& library, const Function& function) {
  if (function.name.empty() || function.parameters.size() > kMaxParameters) return false;
  if (function.kind != INVOKE_FUNC && function.kind != INVOKE_PROPERTYGET && function.kind != INVOKE_PROPERTYPUT &&
      function.kind != INVOKE_PROPERTYPUTREF)
    return false;
  if (function.kind >= INVOKE_PROPERTYPUT && function.parameters.empty()) return false;
  if (!IsValidType(library, function.result, true)) return false;
  for (size_t i = 0; i < function.parameters.size(); ++i) {
    const Parameter& p = function.parameters[i];
    if (!IsValidType(library, p.type, false)) return false;
    const bool pointer = p.type.path[0] == VT_PTR;
    if ((p.flags & (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL)) != 0 && !pointer) return false;
    if ((p.flags & PARAMFLAG_FRETVAL) != 0 && i + 1 != function.parameters.size()) return false;
  }
  return true;
}

// The number of interfaces from type up to IUnknown or IDispatch, or 0 for
// a chain that is too long or loops.
size_t InheritanceDepth(const Library& library, size_t type) {
  for (size_t depth = 1; depth <= kMaxInheritanceDepth; ++depth) {
    const HREFTYPE base = library.types[type].implTypes[0].type;
    if (base == HREFTYPE_IUNKNOWN || base == HREFTYPE_IDISPATCH) return depth;
    type = base;
  }
  return 0;
}

// A coclass has no functions and lists only interfaces of this library. An interface has exactly
// one base, which is IUnknown, IDispatch or another interface here other than itself.
bool IsValidEntry(const Library& library, size_t index) {
  const TypeEntry& entry = library.types[index];
  if (entry.name.empty() || entry.implTypes.size() > kMaxImplTypes || entry.functions.size() > kMaxFunctions)
    return false;
  if (entry.kind == TKIND_COCLASS) {
    if (!entry.functions.empty()) return false;
    for (const TypeLibImplType& impl : entry.implTypes)
      if (!IsInterface(library, impl.type)) return false;
    return true;
  }
  if (entry.kind != TKIND_INTERFACE || entry.implTypes.size() != 1) return false;
  const HREFTYPE base = entry.implTypes[0].type;
  if (base != HREFTYPE_IUNKNOWN && base != HREFTYPE_IDISPATCH && (!IsInterface(library, base) || base == index))
    return false;
  for (const Function& function : entry.functions)
    if (!IsValidFunction(library, function)) return false;
  return true;
}

// ---- Reading ----

class Reader {
 public:
  // Passes TYPE_E_INVDATAREAD to the byte reader as its error code.
  Reader(const BYTE* data, size_t size) : in_(data, size, TYPE_E_INVDATAREAD) {}

  // A bad magic, version or reserved word gives TYPE_E_UNSUPFORMAT. A library that reads fully but
  // fails IsValid gives TYPE_E_INVDATAREAD.
  HRESULT Read(Library* library) {
    BYTE magic[4];
    WORD version = 0, reserved = 0;
    if (FAILED(in_.ReadBytes(magic, 4)) || magic[0] != kMagic[0] || magic[1] != kMagic[1] ||
        magic[2] != kMagic[2] || magic[3] != kMagic[3])
      return TYPE_E_UNSUPFORMAT;
    HRESULT hr = in_.ReadU16(&version);
    if (SUCCEEDED(hr)) hr = in_.ReadU16(&reserved);
    if (FAILED(hr)) return hr;
    if (version != kFormatVersion || reserved != 0) return TYPE_E_UNSUPFORMAT;
    WORD syskind = 0;
    DWORD typeCount = 0;
    hr = in_.ReadGuid(&library->libid);
    if (SUCCEEDED(hr)) hr = in_.ReadU32(&library->lcid);
    if (SUCCEEDED(hr)) hr = in_.ReadU16(&syskind);
    if (SUCCEEDED(hr)) hr = in_.ReadU16(&library->major);
    if (SUCCEEDED(hr)) hr = in_.ReadU16(&library->minor);
    if (SUCCEEDED(hr)) hr = in_.ReadU16(&library->flags);
    if (SUCCEEDED(hr)) hr = ReadString(&library->name);
    if (SUCCEEDED(hr)) hr = ReadString(&library->help);
    if (SUCCEEDED(hr)) hr = in_.ReadU32(&library->helpContext);
    if (SUCCEEDED(hr)) hr = ReadString(&library->helpFile);
    // The type count is checked against the bytes left, so an oversized count fails before
    // types.resize allocates.
    if (SUCCEEDED(hr)) hr = ReadCount(&typeCount, kMaxTypes, kMinTypeEntrySize);
    if (FAILED(hr)) return hr;
    if (syskind > SYS_WIN64) return TYPE_E_INVDATAREAD;
    library->syskind = SYSKIND(syskind);
    library->types.resize(typeCount);
    for (TypeEntry& entry : library->types) {
      hr = ReadEntry(&entry);
      if (FAILED(hr)) return hr;
    }
    // Nothing may follow the last type.
    if (in_.Left() != 0) return TYPE_E_INVDATAREAD;
    return IsValid(*library) ? S_OK : TYPE_E_INVDATAREAD;
  }

 private:
  // With 100 bytes left and kMinTypeEntrySize 44, at most 2 type entries are accepted.
  HRESULT ReadCount(DWORD* count, size_t limit, size_t minSize) {
    const HRESULT hr = in_.ReadU32(count);
    if (FAILED(hr)) return hr;
    return *count <= limit && *count <= in_.Left() / minSize ? S_OK : TYPE_E_INVDATAREAD;
  }

  HRESULT ReadString(std::u16string* text) {
    DWORD length = 0;
    HRESULT hr = in_.ReadU32(&length);
    if (FAILED(hr)) return hr;
    // Each unit takes two bytes. After this check, the unit reads below cannot run past the end.
    if (length > in_.Left() / 2) return TYPE_E_INVDATAREAD;
    text->resize(length);
    for (char16_t& unit : *text) {
      WORD value = 0;
      in_.ReadU16(&value);
      unit = char16_t(value);
    }
    return S_OK;
  }

  HRESULT ReadType(Type* type) {
    BYTE length = 0;
    HRESULT hr = in_.ReadU8(&length);
    if (FAILED(hr)) return hr;
    // The length runs from 1 to kTypePathLength. The href follows only when the last element is
    // VT_USERDEFINED, as Writer::TypeOf stores it.
    if (length == 0 || length > kTypePathLength) return TYPE_E_INVDATAREAD;
    type->path.resize(length);
    for (VARTYPE& vt : type->path) {
      hr = in_.ReadU16(&vt);
      if (FAILED(hr)) return hr;
    }
    if (type->path.back() == VT_USERDEFINED) return in_.ReadU32(&type->href);
    return S_OK;
  }

  HRESULT ReadFunction(Function* function) {
    DWORD id = 0, count = 0;
    WORD kind = 0;
    HRESULT hr = in_.ReadU32(&id);
    if (SUCCEEDED(hr)) hr = in_.ReadU16(&kind);
    if (SUCCEEDED(hr)) hr = in_.ReadU16(&function->flags);
    if (SUCCEEDED(hr)) hr = ReadString(&function->name);
    if (SUCCEEDED(hr)) hr = ReadString(&function->help);
    if (SUCCEEDED(hr)) hr = in_.ReadU32(&function->helpContext);
    if (SUCCEEDED(hr)) hr = ReadType(&function->result);
    if (SUCCEEDED(hr)) hr = ReadCount(&count, kMaxParameters, kMinParameterSize);
    if (FAILED(hr)) return hr;
    // Only a value the enumeration can hold is stored; which kinds are
    // allowed is the validation's business.
    if (kind > INVOKE_PROPERTYPUTREF) return TYPE_E_INVDATAREAD;
    function->id = MEMBERID(id);
    function->kind = INVOKEKIND(kind);
    function->parameters.resize(count);
    for (Parameter& p : function->parameters) {
      hr = ReadString(&p.name);
      if (SUCCEEDED(hr)) hr = in_.ReadU16(&p.flags);
      if (SUCCEEDED(hr)) hr = ReadType(&p.type);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  HRESULT ReadEntry(TypeEntry* entry) {
    WORD kind = 0;
    DWORD implCount = 0, functionCount = 0;
    HRESULT hr = in_.ReadU16(&kind);
    if (SUCCEEDED(hr)) hr = in_.ReadU16(&entry->flags);
    if (SUCCEEDED(hr)) hr = in_.ReadGuid(&entry->guid);
    if (SUCCEEDED(hr)) hr = in_.ReadU16(&entry->major);
    if (SUCCEEDED(hr)) hr = in_.ReadU16(&entry->minor);
    if (SUCCEEDED(hr)) hr = ReadString(&entry->name);
    if (SUCCEEDED(hr)) hr = ReadString(&entry->help);
    if (SUCCEEDED(hr)) hr = in_.ReadU32(&entry->helpContext);
    if (SUCCEEDED(hr)) hr = ReadCount(&implCount, kMaxImplTypes, kImplTypeSize);
    if (FAILED(hr)) return hr;
    // The kind, read as a WORD, must lie below TKIND_MAX before the cast.
    if (kind >= TKIND_MAX) return TYPE_E_INVDATAREAD;
    entry->kind = TYPEKIND(kind);
    entry->implTypes.resize(implCount);
    for (TypeLibImplType& impl : entry->implTypes) {
      DWORD flags = 0;
      hr = in_.ReadU32(&impl.type);
      if (SUCCEEDED(hr)) hr = in_.ReadU32(&flags);
      if (FAILED(hr)) return hr;
      impl.flags = INT(flags);
    }
    // The function count is stored after the implemented types, so it can be read only once they
    // are consumed.
    hr = ReadCount(&functionCount, kMaxFunctions, kMinFunctionSize);
    if (FAILED(hr)) return hr;
    entry->functions.resize(functionCount);
    for (Function& function : entry->functions) {
      hr = ReadFunction(&function);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  ByteReader in_;
};

// ---- Writing ----

class Writer {
 public:
  // Numbers are stored low byte first, so U16(0x1234) appends 0x34 and then 0x12, and U32 writes
  // its low half first.
  explicit Writer(std::vector<BYTE>* out) : out_(out) {}

  void U8(BYTE v) { out_->push_back(v); }
  void U16(WORD v) {
    U8(BYTE(v));
    U8(BYTE(v >> 8));
  }
  void U32(DWORD v) {
    U16(WORD(v));
    U16(WORD(v >> 16));
  }
  // Data1, Data2 and Data3 as numbers, then the eight bytes of Data4 in order, 16 bytes in all, as
  // counted in kMinTypeEntrySize.
  void Guid(const GUID& g) {
    U32(g.Data1);
    U16(g.Data2);
    U16(g.Data3);
    for (BYTE b : g.Data4) U8(b);
  }
  void String(const std::u16string& text) {
    U32(DWORD(text.size()));
    for (char16_t unit : text) U16(WORD(unit));
  }
  void TypeOf(const Type& type) {
    U8(BYTE(type.path.size()));
    for (VARTYPE vt : type.path) U16(vt);
    if (!type.path.empty() && type.path.back() == VT_USERDEFINED) U32(type.href);
  }

 private:
  std::vector<BYTE>* out_;
};

}  // namespace

// Every entry is checked first, because InheritanceDepth and FirstSlot follow implTypes[0] and
// need every interface to have one base that is an interface here.
bool IsValid(const Library& library) {
  if (library.name.empty() || library.types.size() > kMaxTypes || library.syskind > SYS_WIN64) return false;
  for (size_t i = 0; i < library.types.size(); ++i)
    if (!IsValidEntry(library, i)) return false;
  for (size_t i = 0; i < library.types.size(); ++i) {
    if (library.types[i].kind != TKIND_INTERFACE) continue;
    if (InheritanceDepth(library, i) == 0) return false;
    // The last function's slot must fit, so that its byte offset fits in FUNCDESC's SHORT oVft.
    if (FirstSlot(library, i) + library.types[i].functions.size() > kMaxSlots) return false;
  }
  return true;
}

// Adds the function counts of every base up to the root, then 3 for IUnknown or 7 for IDispatch.
// For A -> B -> IDispatch with B having 4 functions, A starts at slot 11. A chain that never
// reaches either root gives kMaxSlots + 1, which IsValid rejects.
UINT FirstSlot(const Library& library, size_t type) {
  size_t slots = 0;
  for (size_t depth = 0; depth <= kMaxInheritanceDepth; ++depth) {
    const HREFTYPE base = library.types[type].implTypes[0].type;
    if (base == HREFTYPE_IUNKNOWN) return UINT(slots + 3);
    if (base == HREFTYPE_IDISPATCH) return UINT(slots + 7);
    type = base;
    slots += library.types[type].functions.size();
  }
  return UINT(kMaxSlots + 1);
}

// The library is reset first, so after a failure it holds only what was read before the error,
// never the caller's earlier contents.
HRESULT ReadLibrary(const BYTE* data, size_t size, Library* library) {
  *library = Library();
  return GuardMemory([&] { return Reader(data, size).Read(library); });
}

// Does no validation; CreateTypeLibImage calls IsValid before this. The field order must match
// Reader step for step.
void WriteLibrary(const Library& library, std::vector<BYTE>* out) {
  Writer w(out);
  for (BYTE b : kMagic) w.U8(b);
  w.U16(kFormatVersion);
  w.U16(0);
  w.Guid(library.libid);
  w.U32(library.lcid);
  w.U16(WORD(library.syskind));
  w.U16(library.major);
  w.U16(library.minor);
  w.U16(library.flags);
  w.String(library.name);
  w.String(library.help);
  w.U32(library.helpContext);
  w.String(library.helpFile);
  w.U32(DWORD(library.types.size()));
  for (const TypeEntry& entry : library.types) {
    w.U16(WORD(entry.kind));
    w.U16(entry.flags);
    w.Guid(entry.guid);
    w.U16(entry.major);
    w.U16(entry.minor);
    w.String(entry.name);
    w.String(entry.help);
    w.U32(entry.helpContext);
    w.U32(DWORD(entry.implTypes.size()));
    for (const TypeLibImplType& impl : entry.implTypes) {
      w.U32(impl.type);
      w.U32(DWORD(impl.flags));
    }
    w.U32(DWORD(entry.functions.size()));
    for (const Function& f : entry.functions) {
      w.U32(DWORD(f.id));
      w.U16(WORD(f.kind));
      w.U16(f.flags);
      w.String(f.name);
      w.String(f.help);
      w.U32(f.helpContext);
      w.TypeOf(f.result);
      w.U32(DWORD(f.parameters.size()));
      for (const Parameter& p : f.parameters) {
        w.String(p.name);
        w.U16(p.flags);
        w.TypeOf(p.type);
      }
    }
  }
}

}  // namespace vntlb
