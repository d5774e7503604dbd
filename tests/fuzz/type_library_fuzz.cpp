// Reads arbitrary bytes as a stored type library. What reads must write back
// to the same bytes, and every description ITypeInfo hands out must be
// complete: the reader's checks are what Invoke and the registration rely on.
//
// The seeds in corpus/type_library are libraries the writer made: a dual
// interface with properties, by-reference and array parameters and a
// coclass, and a library of several interfaces deriving from each other.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/automation/typelib_format.h"
#include "platform/automation/typelib_objects.h"

namespace {

void Walk(ITypeInfo* info) {
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) __builtin_trap();
  for (UINT f = 0; f < attr->cFuncs; ++f) {
    FUNCDESC* desc = nullptr;
    if (FAILED(info->GetFuncDesc(f, &desc))) __builtin_trap();
    for (SHORT p = 0; p < desc->cParams; ++p) {
      const TYPEDESC* t = &desc->lprgelemdescParam[p].tdesc;
      while (t->vt == VT_PTR || t->vt == VT_SAFEARRAY) t = t->lptdesc;
    }
    BSTR names[8] = {};
    UINT count = 0;
    if (FAILED(info->GetNames(desc->memid, names, 8, &count))) __builtin_trap();
    for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);
    BSTR help = nullptr;
    info->GetDocumentation(desc->memid, nullptr, &help, nullptr, nullptr);
    SysFreeString(help);
    info->ReleaseFuncDesc(desc);
  }
  for (UINT i = 0; i < attr->cImplTypes; ++i) {
    HREFTYPE href = 0;
    ITypeInfo* base = nullptr;
    if (FAILED(info->GetRefTypeOfImplType(i, &href)) || FAILED(info->GetRefTypeInfo(href, &base))) __builtin_trap();
    base->Release();
  }
  info->ReleaseTypeAttr(attr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto library = std::make_shared<vntlb::Library>();
  if (vntlb::ReadLibrary(data, size, library.get()) != S_OK) return 0;
  std::vector<BYTE> written;
  vntlb::WriteLibrary(*library, &written);
  if (written.size() != size || !std::equal(written.begin(), written.end(), data)) __builtin_trap();
  ITypeLib* lib = nullptr;
  if (FAILED(vntlb::CreateTypeLibObject(library, &lib))) return 0;
  for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
    ITypeInfo* info = nullptr;
    if (FAILED(lib->GetTypeInfo(i, &info))) __builtin_trap();
    Walk(info);
    info->Release();
  }
  lib->Release();
  return 0;
}
