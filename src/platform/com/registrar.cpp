// The registrar: applies a parsed script to the registry in register or
// unregister mode.
#include "platform/registrar.h"

#include <string>
#include <vector>

#include "platform/com/registrar_script.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "platform/resources.h"

namespace vnregistrar {
namespace {

HRESULT FromStatus(LONG status) { return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status); }

// Deletes a key with all it holds; a key that is not there is no failure.
HRESULT DeleteTree(HKEY parent, const std::string& name) {
  const LONG status = RegDeleteTreeA(parent, name.c_str());
  return status == ERROR_FILE_NOT_FOUND ? S_OK : FromStatus(status);
}

HRESULT SetValue(HKEY key, const char* name, const ScriptValue& value) {
  // The stored size is exactly the bytes the parser built, so a string value's size includes its
  // terminating NUL.
  return FromStatus(RegSetValueExA(key, name, 0, value.type, value.data.data(), DWORD(value.data.size())));
}

// Delete keys are only removed. ForceRemove keys are wiped first, so only the script's contents
// remain. Other keys are created, or opened when they already exist, and added to.
HRESULT RegisterKey(HKEY parent, const ScriptKey& script) {
  if (script.flag == KeyFlag::kDelete) return DeleteTree(parent, script.name);
  if (script.flag == KeyFlag::kForceRemove) {
    const HRESULT hr = DeleteTree(parent, script.name);
    if (FAILED(hr)) return hr;
  }
  HKEY key = nullptr;
  HRESULT hr = FromStatus(
      RegCreateKeyExA(parent, script.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  if (FAILED(hr)) return hr;
  // The default value is written first, then named values, then subkeys; the first failure stops
  // the rest, but the key is still closed.
  if (script.defaultValue.present) hr = SetValue(key, nullptr, script.defaultValue);
  for (size_t i = 0; SUCCEEDED(hr) && i < script.values.size(); ++i)
    hr = SetValue(key, script.values[i].name.c_str(), script.values[i].value);
  for (size_t i = 0; SUCCEEDED(hr) && i < script.subkeys.size(); ++i) hr = RegisterKey(key, script.subkeys[i]);
  RegCloseKey(key);
  return hr;
}

HRESULT DeleteNamedValues(HKEY key, const ScriptKey& script) {
  for (const ScriptNamedValue& value : script.values) {
    // NoRemove values survive unregistering, and a value that is already gone is no failure.
    if (value.noRemove) continue;
    const LONG status = RegDeleteValueA(key, value.name.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return FromStatus(status);
  }
  return S_OK;
}

// Undoes RegisterKey for one key. Delete keys were removed on register and are left alone,
// ForceRemove keys are deleted whole, and a missing key counts as already removed.
HRESULT UnregisterKey(HKEY parent, const ScriptKey& script) {
  if (script.flag == KeyFlag::kDelete) return S_OK;
  if (script.flag == KeyFlag::kForceRemove) return DeleteTree(parent, script.name);
  HKEY key = nullptr;
  const LONG status = RegOpenKeyExA(parent, script.name.c_str(), 0, KEY_ALL_ACCESS, &key);
  if (status == ERROR_FILE_NOT_FOUND) return S_OK;
  HRESULT hr = FromStatus(status);
  if (FAILED(hr)) return hr;
  // Children go first so that a key they emptied can then be removed itself.
  for (size_t i = 0; SUCCEEDED(hr) && i < script.subkeys.size(); ++i) hr = UnregisterKey(key, script.subkeys[i]);
  DWORD subkeys = 0;
  if (SUCCEEDED(hr))
    hr = FromStatus(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr));
  // The key is deleted only when nothing is left under it after its children were handled and it
  // is not NoRemove; otherwise only the script's own values are removed, and values it does not
  // name stay.
  const bool remove = SUCCEEDED(hr) && script.flag != KeyFlag::kNoRemove && subkeys == 0;
  if (SUCCEEDED(hr) && !remove) hr = DeleteNamedValues(key, script);
  RegCloseKey(key);
  if (remove) hr = FromStatus(RegDeleteKeyA(parent, script.name.c_str()));
  return hr;
}

// The failure of a resource call, never S_OK.
HRESULT ResourceError() {
  const DWORD error = GetLastError();
  // A resource call that failed without setting a last error still yields a failure code, so
  // callers never see S_OK here.
  return HRESULT_FROM_WIN32(error != ERROR_SUCCESS ? error : DWORD(ERROR_RESOURCE_DATA_NOT_FOUND));
}

}  // namespace
}  // namespace vnregistrar

HRESULT RegistrarRunScript(const char* script, size_t length, const RegistrarReplacement* replacements,
                           size_t replacementCount, BOOL doRegister) {
  // A NULL script with length 0 parses to no roots and returns S_OK.
  if ((script == nullptr && length != 0) || (replacements == nullptr && replacementCount != 0)) return E_INVALIDARG;
  std::vector<vnregistrar::Replacement> table;
  for (size_t i = 0; i < replacementCount; ++i) {
    // One NULL name or value fails the whole call before anything is parsed.
    if (replacements[i].name == nullptr || replacements[i].value == nullptr) return E_INVALIDARG;
    table.push_back({replacements[i].name, replacements[i].value});
  }
  std::vector<vnregistrar::ScriptRoot> roots;
  // The whole script is parsed, with every replacement made, before any key is written, so a
  // syntax error leaves the registry unchanged.
  HRESULT hr = vnregistrar::ParseScript(script, length, table, &roots);
  // Roots and their keys are applied in script order; the first failure stops the run, and keys
  // already written stay.
  for (size_t r = 0; SUCCEEDED(hr) && r < roots.size(); ++r) {
    for (size_t k = 0; SUCCEEDED(hr) && k < roots[r].keys.size(); ++k) {
      hr = doRegister ? vnregistrar::RegisterKey(roots[r].root, roots[r].keys[k])
                      : vnregistrar::UnregisterKey(roots[r].root, roots[r].keys[k]);
    }
  }
  return hr;
}

HRESULT RegistrarRunResource(HMODULE module, LPCSTR name, LPCSTR type, const RegistrarReplacement* replacements,
                             size_t replacementCount, BOOL doRegister) {
  HRSRC resource = FindResourceA(module, name, type);
  if (resource == nullptr) return vnregistrar::ResourceError();
  const void* data = LockResource(LoadResource(module, resource));
  if (data == nullptr) return vnregistrar::ResourceError();
  // The resource size bounds the script, and the parser also stops at the first NUL inside it.
  return RegistrarRunScript(static_cast<const char*>(data), SizeofResource(module, resource), replacements,
                            replacementCount, doRegister);
}
