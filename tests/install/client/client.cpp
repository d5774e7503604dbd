// Opens a document through the installed module, which it links and asks for
// the reader's class object, and prints what Open gave: the bundled sample's
// body count, or the failing HRESULT.
#include <cstdio>
#include <string>

#include "platform/automation.h"
#include "server/ifacet_reader.h"
#include "server/module_exports.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::u16string path;
  for (const char* c = argv[1]; *c != 0; ++c) path += char16_t(static_cast<unsigned char>(*c));
  IClassFactory* factory = nullptr;
  HRESULT hr = DllGetClassObject(CLSID_FacetReader, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  IFacetReader* reader = nullptr;
  if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID_IFacetReader, reinterpret_cast<void**>(&reader));
  if (factory != nullptr) factory->Release();
  LONG bodies = -1;
  if (SUCCEEDED(hr)) {
    BSTR name = SysAllocString(path.c_str());
    hr = reader->Open(name);
    SysFreeString(name);
    if (SUCCEEDED(hr)) reader->get_BodyCount(&bodies);
    reader->Release();
  }
  std::printf("Open: 0x%08X, bodies: %d\n", unsigned(hr), int(bodies));
  return SUCCEEDED(hr) ? 0 : 1;
}
