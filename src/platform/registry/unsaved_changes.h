// The registry changes whose save failed, kept to be applied again over what
// the file holds at every later load, until a save succeeds. Private to the
// platform's registry.
//
// A change replaces the kept ones whose effect it overwrites whatever the
// file holds: the latest change of a value, of a key's making or of its mark
// wins, and a deletion drops the value changes it deletes. So what is kept
// grows with the values and keys changed, not with the calls: a program
// that sets one value at every key press on a full disk keeps one change.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/registry/registry_tree.h"

namespace vnreg {

// What a change changes. Names are folded (FoldName), as keys match them.
struct ChangeTarget {
  enum Kind {
    kValue,        // sets or deletes the value named value of the key
    kKeyMade,      // makes the key, and the keys above it that are missing
    kKeyMarked,    // sets or clears the key's read-only mark
    kKeyDeleted,   // deletes the key, which holds no subkeys
    kTreeCleared,  // deletes every value and subkey of the key, which stays
    kTreeDeleted,  // deletes the key with everything below it
  };
  Kind kind;
  int root;
  std::vector<std::string> path;
  std::string value;
};

// The target of kind at the key root\path (and its value valueName): the
// names folded.
ChangeTarget TargetOf(ChangeTarget::Kind kind, int root, const std::vector<std::string>& path,
                      const std::string& valueName = std::string());

class UnsavedChanges {
 public:
  // A change returns a Win32 code and changes nothing when it fails.
  using Change = std::function<LONG(RegTree*)>;

  // Keeps change as the latest one, and drops the kept changes it replaces.
  // Nothing is dropped when keeping it fails for want of memory.
  void Add(ChangeTarget target, Change change);
  // Applies every kept change to tree, oldest first, and drops those that no
  // longer apply (another process removed their key). Each runs once.
  void ApplyTo(RegTree* tree);
  void Clear() { entries_.clear(); }
  size_t Count() const { return entries_.size(); }

 private:
  struct Entry {
    ChangeTarget target;
    Change change;
  };
  std::vector<Entry> entries_;  // oldest first
};

}  // namespace vnreg
