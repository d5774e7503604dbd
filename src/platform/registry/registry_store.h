// The registry file: where it lives, the copy last loaded from it, and the
// locked, atomic save. Private to the platform's registry.
#pragma once

#include <set>
#include <string>

#include "platform/registry/registry_tree.h"
#include "platform/registry/unsaved_changes.h"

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
  // success tree holds the saved registry.
  //
  // A save refused before anything is written (the file cannot be read, the
  // lock or the new file cannot be had, the registry is too large to be read
  // back) gives ERROR_CANTWRITE and leaves tree as the file holds it. A save
  // that fails while the new file is written, synced or named (a full disk,
  // a failing one) gives ERROR_CANTWRITE too, and leaves the file as it was,
  // but the change is kept: it stays in tree, every later load applies it
  // again over what the file then holds, and the next save that succeeds
  // writes it along with its own change. So change owns what it uses, and
  // may run again, on another tree, after this call has returned. changed
  // says what it changes: a kept change that a later one replaces is
  // dropped (UnsavedChanges).
  LONG Change(RegTree* tree, ChangeTarget changed, UnsavedChanges::Change change);

  // "" when the registry lives in memory only.
  std::string Path() const;
  // Why the file that the last load read cannot be read, as the trace
  // tells it ("cannot open PATH (Permission denied)"); "" when it was read,
  // does not exist yet, or the registry lives in memory only.
  std::string Problem() const;
  // The changes kept because their save failed.
  size_t UnsavedCount() const { return unsaved_.Count(); }

 private:
  enum class FileState { kNone, kMissing, kLoaded, kUnreadable };
  enum class SaveResult { kSaved, kRefused, kFailed };

  // The file's content with the changes not yet saved applied over it.
  void Load(const std::string& path, RegTree* tree);
  // The file's content alone.
  void ReadFile(const std::string& path, RegTree* tree);
  bool Unchanged(const std::string& path) const;
  // After a shortage cut a load or a change short: the tree in memory is no
  // copy of the file, and the next Refresh loads it again.
  void Forget();
  // Replaces target, the file the path names once its links are followed.
  // kRefused when nothing was written, kFailed when writing failed; the
  // file is as it was either way.
  SaveResult Save(const std::string& target, const RegTree& tree);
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
  // Set while state_ is kUnreadable.
  std::string problem_;
  // Changes to the loaded file whose save failed.
  UnsavedChanges unsaved_;
  std::string reportedMissing_;
  // The paths that could not be opened, told to the trace once each: a
  // folder that cannot be entered fails every read of a setting.
  std::set<std::string> reportedUnopened_;
  bool reportedNoPath_ = false;
};

}  // namespace vnreg
