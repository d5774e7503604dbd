// The registrar's script reader: turns a script into the tree of keys and
// values it describes, with every replacement made, before anything is
// written. Private to the platform; the fuzz target reads scripts through it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace vnregistrar {

enum class KeyFlag { kNone, kForceRemove, kNoRemove, kDelete };

struct ScriptValue {
  bool present = false;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

struct ScriptNamedValue {
  std::string name;
  bool noRemove = false;
  ScriptValue value;
};

struct ScriptKey {
  std::string name;
  KeyFlag flag = KeyFlag::kNone;
  ScriptValue defaultValue;
  std::vector<ScriptNamedValue> values;
  std::vector<ScriptKey> subkeys;
};

struct ScriptRoot {
  HKEY root = nullptr;
  std::vector<ScriptKey> keys;
};

struct Replacement {
  std::string name;
  std::string value;
};

// S_OK with the roots in script order, or one of the REGISTRAR_E_ codes
// (platform/registrar.h); roots is left empty on failure. Reading stops at
// the end of the text or at its first NUL byte.
HRESULT ParseScript(const char* text, size_t length, const std::vector<Replacement>& replacements,
                    std::vector<ScriptRoot>* roots);

}  // namespace vnregistrar
