// The registry held in memory: four root keys, each a tree of keys with
// their values. Private to the platform's registry.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace vnreg {

// Key and value names compare without regard to case, as Win32 compares
// them: ASCII letters and the letters of code page 1252.
std::string FoldName(const std::string& name);
bool SameName(const std::string& a, const std::string& b);

struct RegValue {
  std::string name;  // the spelling it was first set with; "" is the default value
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct RegKey {
  std::string name;  // the spelling it was created with
  std::string className;
  bool readOnly = false;
  FILETIME lastWrite{};
  std::map<std::string, std::unique_ptr<RegKey>> subkeys;  // by folded name
  std::vector<RegValue> values;                             // in the order first set

  RegKey* FindSubkey(const std::string& name) const;
  RegKey* AddSubkey(const std::string& name, const FILETIME& now);
  void RemoveSubkey(const std::string& name);
  RegValue* FindValue(const std::string& name);
  void SetValue(const std::string& name, DWORD type, const BYTE* data, size_t size, const FILETIME& now);
  bool RemoveValue(const std::string& name, const FILETIME& now);
};

enum RootIndex { kClassesRoot, kCurrentUser, kLocalMachine, kUsers, kRootCount };
extern const char* const kRootNames[kRootCount];
// -1 when the name is none of the four.
int RootIndexFromName(const std::string& name);

struct RegTree {
  RegKey roots[kRootCount];

  // NULL when a key of the path is missing.
  RegKey* Find(int root, const std::vector<std::string>& path);
};

}  // namespace vnreg
