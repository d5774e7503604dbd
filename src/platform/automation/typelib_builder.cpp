// CreateTypeLibImage: a library described by the caller's tables, checked
// and written in the stored form.
#include <cstring>

#include "platform/automation/typelib_format.h"
#include "platform/com.h"
#include "platform/text.h"

namespace {

// A NULL string becomes empty, which validation rejects wherever a name is required.
std::u16string Text(const OLECHAR* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

// The fixed-length path ends at the first VT_EMPTY or after kTypePathLength elements. href is kept
// only when the last element is VT_USERDEFINED.
vntlb::Type TypeOf(const TypeLibType& described) {
  vntlb::Type type;
  for (int i = 0; i < kTypePathLength && described.path[i] != VT_EMPTY; ++i) type.path.push_back(described.path[i]);
  if (!type.path.empty() && type.path.back() == VT_USERDEFINED) type.href = described.href;
  return type;
}

// false for a table whose pointer is missing.
bool BuildEntry(const TypeLibTypeInfo& described, vntlb::TypeEntry* entry) {
  // Counts are checked against their limits and their table pointers before anything is copied.
  if ((described.implTypes == nullptr && described.implTypeCount != 0) ||
      (described.functions == nullptr && described.functionCount != 0) ||
      described.implTypeCount > vntlb::kMaxImplTypes || described.functionCount > vntlb::kMaxFunctions)
    return false;
  entry->kind = described.kind;
  entry->guid = described.guid;
  entry->name = Text(described.name);
  entry->help = Text(described.helpString);
  entry->helpContext = described.helpContext;
  entry->flags = described.flags;
  entry->major = described.majorVersion;
  entry->minor = described.minorVersion;
  entry->implTypes.assign(described.implTypes, described.implTypes + described.implTypeCount);
  for (UINT i = 0; i < described.functionCount; ++i) {
    const TypeLibFunction& f = described.functions[i];
    // Each parameter table is checked the same way before it is copied.
    if ((f.parameters == nullptr && f.parameterCount != 0) || f.parameterCount > vntlb::kMaxParameters) return false;
    vntlb::Function function;
    function.id = f.id;
    function.kind = f.kind;
    function.flags = f.flags;
    function.name = Text(f.name);
    function.help = Text(f.helpString);
    function.helpContext = f.helpContext;
    function.result = TypeOf(f.result);
    for (UINT p = 0; p < f.parameterCount; ++p)
      function.parameters.push_back({Text(f.parameters[p].name), f.parameters[p].flags, TypeOf(f.parameters[p].type)});
    entry->functions.push_back(std::move(function));
  }
  return true;
}

}  // namespace

// Copies the description into a Library, validates it, and writes its bytes. The image is
// CoTaskMemAlloc memory that the caller frees. On any failure *image stays NULL and *size stays 0.
HRESULT CreateTypeLibImage(const TypeLibDescription* description, BYTE** image, DWORD* size) {
  if (image == nullptr || size == nullptr) return E_POINTER;
  *image = nullptr;
  *size = 0;
  if (description == nullptr || (description->types == nullptr && description->typeCount != 0) ||
      description->typeCount > vntlb::kMaxTypes)
    return E_INVALIDARG;
  return vntlb::GuardMemory([&]() -> HRESULT {
    vntlb::Library library;
    library.libid = description->libid;
    library.lcid = description->lcid;
    library.syskind = description->syskind;
    library.major = description->majorVersion;
    library.minor = description->minorVersion;
    library.flags = description->flags;
    library.name = Text(description->name);
    library.help = Text(description->helpString);
    library.helpContext = description->helpContext;
    library.helpFile = Text(description->helpFile);
    library.types.resize(description->typeCount);
    for (UINT i = 0; i < description->typeCount; ++i)
      if (!BuildEntry(description->types[i], &library.types[i])) return E_INVALIDARG;
    // The whole-library check catches what single entries cannot, such as bases outside the types,
    // inheritance loops or too many vtable slots.
    if (!vntlb::IsValid(library)) return E_INVALIDARG;
    std::vector<BYTE> bytes;
    vntlb::WriteLibrary(library, &bytes);
    BYTE* copy = static_cast<BYTE*>(CoTaskMemAlloc(bytes.size()));
    if (copy == nullptr) return E_OUTOFMEMORY;
    std::memcpy(copy, bytes.data(), bytes.size());
    *image = copy;
    *size = DWORD(bytes.size());
    return S_OK;
  });
}
