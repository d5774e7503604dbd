// Opens a document through the installed module and prints what Open gave:
// the bundled sample's body count, or the failing HRESULT.
#include <cstdio>

#include "platform/automation.h"
#include "server/facet_reader.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::u16string path;
  for (const char* c = argv[1]; *c != 0; ++c) path += char16_t(static_cast<unsigned char>(*c));
  FacetReader* reader = new FacetReader;
  reader->AddRef();
  BSTR name = SysAllocString(path.c_str());
  const HRESULT hr = reader->Open(name);
  SysFreeString(name);
  LONG bodies = -1;
  if (SUCCEEDED(hr)) reader->get_BodyCount(&bodies);
  reader->Release();
  std::printf("Open: 0x%08X, bodies: %d\n", unsigned(hr), int(bodies));
  return SUCCEEDED(hr) ? 0 : 1;
}
