// The type library as the platform keeps it: the model that ITypeLib and
// ITypeInfo answer from, and its stored form. Private to the platform; the
// fuzz target reads stored libraries through it.
//
// Stored form, little-endian, every field in this order:
//   library:  the bytes "VNTL", u16 format version (1), u16 0,
//             GUID libid, u32 lcid, u16 syskind, u16 major, u16 minor,
//             u16 library flags, string name, string help string,
//             u32 help context, string help file, u32 type count, types
//   type:     u16 TYPEKIND, u16 type flags, GUID, u16 major, u16 minor,
//             string name, string help string, u32 help context,
//             u32 implemented-type count, (u32 hreftype, i32 flags) each,
//             u32 function count, functions
//   function: i32 member id, u16 INVOKEKIND, u16 function flags,
//             string name, string help string, u32 help context,
//             type result, u32 parameter count, parameters
//   parameter: string name, u16 parameter flags, type
//   type:     u8 path length (1 to 4), that many u16 VARTYPEs from the
//             outside in, then u32 hreftype when the last is VT_USERDEFINED
//   string:   u32 length in UTF-16 units, then the units
// GUIDs are u32, u16, u16 and 8 bytes. A GUID's, a count's or a string's
// length is checked against the bytes that remain before anything is
// allocated for it; the vtable slots are not stored but follow from the
// order of the functions after their base interface's.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/typelib.h"

namespace vntlb {

constexpr WORD kFormatVersion = 1;
// Limits of the stored form, within what TYPEATTR and FUNCDESC can count:
// a vtable offset (a SHORT of bytes) must fit every slot.
constexpr size_t kMaxTypes = 4096;
constexpr size_t kMaxFunctions = 1024;
constexpr size_t kMaxParameters = 64;
constexpr size_t kMaxImplTypes = 64;
constexpr size_t kMaxInheritanceDepth = 16;

struct Type {
  std::vector<VARTYPE> path;
  HREFTYPE href = 0;
};

struct Parameter {
  std::u16string name;
  USHORT flags = 0;
  Type type;
};

struct Function {
  MEMBERID id = 0;
  INVOKEKIND kind = INVOKE_FUNC;
  WORD flags = 0;
  std::u16string name;
  std::u16string help;
  DWORD helpContext = 0;
  Type result;
  std::vector<Parameter> parameters;
};

struct TypeEntry {
  TYPEKIND kind = TKIND_INTERFACE;
  GUID guid{};
  std::u16string name;
  std::u16string help;
  DWORD helpContext = 0;
  WORD flags = 0;
  WORD major = 0;
  WORD minor = 0;
  std::vector<TypeLibImplType> implTypes;
  std::vector<Function> functions;
};

struct Library {
  GUID libid{};
  LCID lcid = 0;
  SYSKIND syskind = SYS_WIN32;
  WORD major = 0;
  WORD minor = 0;
  WORD flags = 0;
  std::u16string name;
  std::u16string help;
  DWORD helpContext = 0;
  std::u16string helpFile;
  std::vector<TypeEntry> types;
};

// Whether the library holds only what ITypeInfo can describe and Invoke can
// rely on (the rules of CreateTypeLibImage in platform/typelib.h).
bool IsValid(const Library& library);
// The vtable slot of the first function of an interface of a valid library:
// the slots of its base interfaces before it.
UINT FirstSlot(const Library& library, size_t type);

// S_OK, TYPE_E_UNSUPFORMAT (no such magic or version) or TYPE_E_INVDATAREAD
// (truncated, damaged or invalid).
HRESULT ReadLibrary(const BYTE* data, size_t size, Library* library);
void WriteLibrary(const Library& library, std::vector<BYTE>* out);

// Runs f, turning a failed allocation into E_OUTOFMEMORY: the interfaces of
// the type library never let an exception out.
template <typename F>
HRESULT GuardMemory(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace vntlb
