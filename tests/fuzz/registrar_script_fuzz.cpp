// Reads arbitrary bytes as a registration script. Whatever parses must obey
// the limits the registrar's writes rely on: key names that are one key
// (no '\', not empty, at most 255 characters), nesting within
// kRegistrarMaxDepth, values of the type their data fit.
//
// The seeds in corpus/registrar_script are scripts of served classes: ProgID
// and class keys with NoRemove and ForceRemove, named values, d and b values,
// replacements and quotes.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/registrar_script.h"
#include "platform/registrar.h"

namespace {

void Check(const vnregistrar::ScriptKey& key, int depth) {
  if (depth > kRegistrarMaxDepth || key.name.empty() || key.name.size() > 255 ||
      key.name.find('\\') != std::string::npos)
    __builtin_trap();
  if (key.defaultValue.present && key.defaultValue.type == REG_DWORD && key.defaultValue.data.size() != 4)
    __builtin_trap();
  for (const vnregistrar::ScriptNamedValue& value : key.values)
    if (!value.value.present) __builtin_trap();
  for (const vnregistrar::ScriptKey& sub : key.subkeys) Check(sub, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<vnregistrar::Replacement> replacements = {{"MODULE", "/opt/o'neil/VNFacet.so"},
                                                              {"CLSID", "{12345678-0000-0000-0000-000000000000}"}};
  std::vector<vnregistrar::ScriptRoot> roots;
  const HRESULT hr = vnregistrar::ParseScript(reinterpret_cast<const char*>(data), size, replacements, &roots);
  if (FAILED(hr) && !roots.empty()) __builtin_trap();
  for (const vnregistrar::ScriptRoot& root : roots)
    for (const vnregistrar::ScriptKey& key : root.keys) Check(key, 1);
  return 0;
}
