#include "platform/registry/unsaved_changes.h"

#include <algorithm>

namespace vnreg {

namespace {

// The key path lies below top, or is top itself.
bool AtOrBelow(const std::vector<std::string>& path, const std::vector<std::string>& top) {
  return path.size() >= top.size() && std::equal(top.begin(), top.end(), path.begin());
}

bool IsDeletion(ChangeTarget::Kind kind) {
  return kind == ChangeTarget::kKeyDeleted || kind == ChangeTarget::kTreeCleared ||
         kind == ChangeTarget::kTreeDeleted;
}

// Whether later, run after earlier, leaves nothing of earlier's effect
// whatever the file holds, so that earlier need not run again. Makings and
// marks of keys stay below a deletion: a making may have made keys above
// the deleted one, and a mark cleared may be what lets the deletion pass.
bool Replaces(const ChangeTarget& later, const ChangeTarget& earlier) {
  if (later.root != earlier.root) return false;
  if (later.kind == earlier.kind && later.path == earlier.path && later.value == earlier.value) return true;
  const bool atOrBelow = AtOrBelow(earlier.path, later.path);
  switch (later.kind) {
    case ChangeTarget::kKeyDeleted:
      // Refused while the key has subkeys: the deletions below it must
      // still run first.
      return earlier.kind == ChangeTarget::kValue && earlier.path == later.path;
    case ChangeTarget::kTreeCleared:
      if (earlier.kind == ChangeTarget::kValue) return atOrBelow;
      // A deletion of the key itself also drops its class and mark, which a
      // clearing keeps.
      return IsDeletion(earlier.kind) && atOrBelow && earlier.path != later.path;
    case ChangeTarget::kTreeDeleted:
      return (earlier.kind == ChangeTarget::kValue || IsDeletion(earlier.kind)) && atOrBelow;
    default: return false;
  }
}

}  // namespace

ChangeTarget TargetOf(ChangeTarget::Kind kind, int root, const std::vector<std::string>& path,
                      const std::string& valueName) {
  ChangeTarget target{kind, root, {}, FoldName(valueName)};
  target.path.reserve(path.size());
  for (const std::string& name : path) target.path.push_back(FoldName(name));
  return target;
}

void UnsavedChanges::Add(ChangeTarget target, Change change) {
  entries_.push_back(Entry{std::move(target), std::move(change)});
  // Moves only from here on, which cannot fail: a shortage above leaves the
  // kept changes as they were.
  const ChangeTarget& latest = entries_.back().target;
  auto replaced = std::remove_if(entries_.begin(), entries_.end() - 1,
                                 [&latest](const Entry& entry) { return Replaces(latest, entry.target); });
  entries_.erase(replaced, entries_.end() - 1);
}

void UnsavedChanges::ApplyTo(RegTree* tree) {
  // Dropped only once every one has run, as a shortage may stop the runs.
  std::vector<char> applies(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) applies[i] = entries_[i].change(tree) == ERROR_SUCCESS;
  size_t kept = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!applies[i]) continue;
    // Never moved onto itself, which would empty its path.
    if (kept != i) entries_[kept] = std::move(entries_[i]);
    ++kept;
  }
  entries_.erase(entries_.begin() + std::ptrdiff_t(kept), entries_.end());
}

}  // namespace vnreg
