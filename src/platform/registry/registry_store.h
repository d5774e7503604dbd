// The registry file: where it lives, the copy last loaded from it, and the
// locked, atomic save. Private to the platform's registry.
#pragma once

#include <functional>
#include <string>

#include "platform/registry/registry_tree.h"

struct stat;

namespace vnreg {

class RegistryStore {
 public:
  RegistryStore() = default;
  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  // Loads the file into tree when it is another file, or the file changed,
  // since the last load: other processes' saved changes become visible.
  void Refresh(RegTree* tree);

  // Applies change to the file's current content and saves the result, all
  // under the file lock, so that what other processes saved since is kept.
  // change returns a Win32 code and changes nothing when it fails. On
  // success tree holds the saved registry; a save that fails leaves tree as
  // the file holds it and gives ERROR_CANTWRITE.
  LONG Change(RegTree* tree, const std::function<LONG(RegTree*)>& change);

  // "" when the registry lives in memory only.
  std::string Path() const;

 private:
  enum class FileState { kNone, kMissing, kLoaded, kUnreadable };

  void Load(const std::string& path, RegTree* tree);
  bool Unchanged(const std::string& path) const;
  // Replaces target, the file the path names once its links are followed.
  LONG Save(const std::string& target, const RegTree& tree);
  void Remember(const struct stat& st);

  std::string loadedPath_;
  FileState state_ = FileState::kNone;
  // The loaded file stays open so that its inode number cannot be reused
  // by a later file while we compare against it.
  int pinnedFd_ = -1;
  unsigned long long dev_ = 0;
  unsigned long long ino_ = 0;
  long long size_ = 0;
  long long mtimeNs_ = 0;
  bool loadedDamaged_ = false;
  std::string reportedMissing_;
  bool reportedNoPath_ = false;
};

}  // namespace vnreg
