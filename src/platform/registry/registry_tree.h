// The registry held in memory: four root keys, each a tree of keys with
// their values. Private to the platform's registry.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace vnreg {

// The limits of Win32's registry: a key lies at most this many levels below
// its root, and a key's name holds at most this many characters. A file
// that breaks them is damaged, and no call makes such a key, so that every
// tree in memory can be saved and read back.
constexpr size_t kMaxKeyDepth = 512;
constexpr size_t kMaxKeyNameLength = 255;

// Key and value names compare without regard to case, as Win32 compares
// them: ASCII letters and the letters of code page 1252.
std::string FoldName(const std::string& name);
bool SameName(const std::string& a, const std::string& b);

struct RegValue {
  std::string name;  // the spelling it was first set with; "" is the default value
  DWORD type = 0;
  std::vector<BYTE> data;
};

class RegKey {
 public:
  RegKey() = default;
  ~RegKey();
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  RegKey(RegKey&&) = default;
  RegKey& operator=(RegKey&&) = default;

  std::string name;  // the spelling it was created with
  std::string className;
  bool readOnly = false;
  FILETIME lastWrite{};

  RegKey* FindSubkey(const std::string& name) const;
  RegKey* AddSubkey(const std::string& name, const FILETIME& now);
  // Adds the chain of new keys names below this key, the last one of class
  // deepestClass, all or none of them; the last one, or this key when names
  // is empty.
  RegKey* AddSubkeyPath(const std::vector<std::string>& names, const std::string& deepestClass,
                        const FILETIME& now);
  void RemoveSubkey(const std::string& name);
  size_t SubkeyCount() const { return subkeys_.size(); }
  // The subkeys in the order of their folded names, the order RegEnumKeyEx
  // hands them out in; index is below SubkeyCount().
  const RegKey& SubkeyAt(size_t index) const;

  const RegValue* FindValue(const std::string& name) const;
  void SetValue(const std::string& name, DWORD type, const BYTE* data, size_t size, const FILETIME& now);
  bool RemoveValue(const std::string& name, const FILETIME& now);
  size_t ValueCount() const { return values_.size(); }
  // The values in the order they were first set; index is below ValueCount().
  const RegValue& ValueAt(size_t index) const { return values_[index]; }
  // Removes every subkey and value.
  void Clear(const FILETIME& now);

 private:
  void DestroySubkeys() noexcept;

  std::map<std::string, std::unique_ptr<RegKey>> subkeys_;  // by folded name
  // subkeys_ in order, made again by the first SubkeyAt after a change, so
  // that a walk over the subkeys costs one step a key.
  mutable std::vector<const RegKey*> subkeyOrder_;
  mutable bool subkeyOrderValid_ = true;
  std::vector<RegValue> values_;              // in the order first set
  std::map<std::string, size_t> valueIndex_;  // folded name -> place in values_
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
