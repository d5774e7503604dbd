#include "facetdump_document.h"

#include <cstdio>

#include "platform/automation.h"
#include "platform/text.h"
#include "server/facet_reader.h"

namespace {

// NULL when the text is not UTF-8 or memory runs out.
BSTR Utf8ToBstr(const char* text) {
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (units <= 0) return nullptr;
  BSTR result = SysAllocStringLen(nullptr, UINT(units - 1));
  if (result == nullptr) return nullptr;
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, result, units) != units) {
    SysFreeString(result);
    return nullptr;
  }
  return result;
}

}  // namespace

int DumpDocument(const char* path) {
  BSTR name = Utf8ToBstr(path);
  if (name == nullptr) {
    std::fprintf(stderr, "facetdump: the file name '%s' is not UTF-8 text\n", path);
    return 1;
  }
  FacetReader reader;
  const HRESULT hr = reader.Open(name);
  SysFreeString(name);
  if (FAILED(hr)) {
    std::fprintf(stderr, "facetdump: cannot open '%s' (0x%08X)\n", path, unsigned(hr));
    return 1;
  }
  LONG bodies = 0;
  reader.get_BodyCount(&bodies);
  std::printf("Document: %s\nBodies: %d\n", path, int(bodies));
  for (LONG body = 1; body <= bodies; ++body) {
    ULONG id = 0;
    reader.GetBodyId(body, &id);
    std::printf("  body %d: id %u\n", int(body), unsigned(id));
  }
  reader.Close();
  return 0;
}
