// The directory of a compound file: its entries and, per storage, the list of
// its children in tree order.
//
// A stored file's sibling trees are walked once, when the directory is
// loaded, without recursion: links that leave the directory as read (past
// its last entry, or into entries that a cut file lost), name an unused
// entry or reach an entry a second time (cycles, shared subtrees) are
// dropped, so every entry belongs to at most one storage and the lists are
// finite. A storage whose tree had such a link is damaged: what the link led
// to is not known, so a name it lacks may be there all the same. Children
// keep the stored tree's in-order order, which callers see in enumeration. A
// storage that is changed gets its list sorted by the format's name order,
// and its sibling tree is written anew as a balanced red-black tree.
#pragma once

#include <vector>

#include "platform/storage/cfb_format.h"
#include "platform/storage/table_memory.h"

namespace cfb {

struct DirEntry {
  char16_t name[kNameFieldUnits] = {};  // terminated at nameUnits
  uint16_t nameUnits = 0;
  uint8_t type = kUnused;
  uint8_t color = kBlack;
  uint32_t left = kNoStream;
  uint32_t right = kNoStream;
  uint32_t child = kNoStream;
  CLSID clsid = {};
  uint32_t stateBits = 0;
  FILETIME ctime = {};
  FILETIME mtime = {};
  uint32_t start = kEndOfChain;
  uint64_t size = 0;

  bool IsStorage() const { return type == kStorage || type == kRoot; }
};

class CfbDirectory {
 public:
  explicit CfbDirectory(uint32_t entriesPerSector = 4) : perSector_(entriesPerSector) {}

  // Parses the entries of the directory's sectors, in order. STG_E_DOCFILECORRUPT
  // when the first entry is not a root entry.
  HRESULT Load(const BYTE* bytes, size_t size, uint16_t majorVersion);
  // A directory holding only an empty root entry.
  void InitEmpty();

  size_t Count() const { return entries_.size(); }
  DirEntry& Entry(uint32_t id) { return entries_[id]; }
  const DirEntry& Entry(uint32_t id) const { return entries_[id]; }
  bool Valid(uint32_t id) const { return id < entries_.size() && entries_[id].type != kUnused; }
  void MarkDirty(uint32_t id);

  const std::vector<uint32_t>& Children(uint32_t storage) const { return lists_[storage].ids; }
  // True when the stored tree of storage had a link that was dropped.
  bool Damaged(uint32_t storage) const { return lists_[storage].damaged; }
  // The child of storage with that name (without regard to case), or
  // kNoStream; logarithmic in the storage's child count whatever order the
  // stored tree gave the children.
  uint32_t Find(uint32_t storage, const char16_t* name, size_t units) const;
  // A new child of storage: the entry's name and type are given, the rest as
  // for a new element. kNoStream when the directory holds its largest count.
  uint32_t Add(uint32_t storage, const DirEntry& entry);
  // Takes id out of storage's list and frees the entry.
  void Remove(uint32_t storage, uint32_t id);
  // Frees the entry without touching any list: for the elements below one
  // that is removed.
  void Clear(uint32_t id);
  void Rename(uint32_t storage, uint32_t id, const char16_t* name, size_t units);

  // Writes the sibling trees of changed storages into the entries' links and
  // pads the directory to whole sectors.
  void RebuildTrees();
  void Serialize(uint32_t id, BYTE* out, uint16_t majorVersion) const;  // kDirEntryBytes bytes
  bool SectorDirty(uint32_t sector) const { return sector < dirty_.size() && dirty_[sector] != 0; }
  void ClearDirty() { dirty_.assign(dirty_.size(), 0); }

 private:
  struct ChildList {
    std::vector<uint32_t> ids;
    bool sorted = true;
    bool changed = false;
    bool damaged = false;
    // For a list not in name order: its ids in name order, equal names in
    // list order, built by the first lookup. A writer sorts the list itself
    // (SortForChange), after which the index is no longer used.
    mutable std::vector<uint32_t> index;
    // Where the last lookup found its child, in name order, plus one:
    // readers open the children in the order they enumerated them.
    mutable size_t after = 0;
  };

  void BuildLists();
  void SortForChange(uint32_t storage);
  uint32_t LinkBalanced(const std::vector<uint32_t>& ids, size_t begin, size_t end, int depth, int redDepth);
  bool Less(uint32_t a, uint32_t b) const;

  uint32_t perSector_;
  TableVector<DirEntry> entries_;
  TableVector<ChildList> lists_;
  std::vector<uint8_t> dirty_;
  uint32_t freeHint_ = 1;
};

}  // namespace cfb
