/*
 * Parses directory entries into a table, gives each storage the list of its children by walking
 * the stored sibling trees, and writes entries back. Load fills entries_, then BuildLists fills
 * lists_. Find reads those lists, while Add, Remove and Rename first sort a list and flag it
 * changed. RebuildTrees turns changed lists into new left, right and child links, and Serialize
 * writes one entry at a time. dirty_ keeps one flag per directory sector, so only changed sectors
 * need writing.
 */
#include "platform/storage/cfb_directory.h"

#include <algorithm>
#include <new>

#include "platform/byte_codec.h"
#include "platform/storage/cfb_name.h"
#include "platform/storage.h"

namespace cfb {

namespace {

// The stored name field: units up to the terminator that the stored byte
// length names, when that length is sound, else up to the first NUL; never
// more than 31 units, so a name with no terminator is cut rather than read on.
uint16_t SoundNameUnits(const char16_t* raw, uint16_t storedBytes) {
  // Example: a stored length of 12 bytes with unit 5 zero gives 5 units, unless an earlier unit is
  // NUL. A length of 0, an odd one or one over 64 leaves 32, and the scan decides.
  size_t units = kNameFieldUnits;
  if (storedBytes >= 2 && storedBytes <= 2 * kNameFieldUnits && storedBytes % 2 == 0 &&
      raw[storedBytes / 2 - 1] == 0)
    units = storedBytes / 2 - 1;
  for (size_t i = 0; i < units; ++i) {
    if (raw[i] == 0) {
      units = i;
      break;
    }
  }
  return uint16_t(std::min<size_t>(units, kMaxNameUnits));
}

HRESULT ReadFileTime(ByteReader& in, FILETIME* time) {
  in.ReadU32(&time->dwLowDateTime);
  return in.ReadU32(&time->dwHighDateTime);
}

}  // namespace

HRESULT CfbDirectory::Load(const BYTE* bytes, size_t size, uint16_t majorVersion) {
  ByteReader in(bytes, size, STG_E_DOCFILECORRUPT);
  // Only whole 128-byte entries count, so every read below stays inside size. Example: 600 bytes
  // give 4 entries and the 88-byte tail is dropped.
  size_t count = size / kDirEntryBytes;
  entries_.assign(count, DirEntry());
  for (DirEntry& e : entries_) {
    // The name field as one range: a directory of thousands of entries is
    // read at every open.
    BYTE field[2 * kNameFieldUnits];
    in.ReadBytes(field, sizeof field);
    char16_t raw[kNameFieldUnits];
    for (size_t i = 0; i < kNameFieldUnits; ++i)
      raw[i] = char16_t(LittleEndianValue<uint16_t>(field + 2 * i, std::make_index_sequence<2>()));
    uint16_t storedBytes = 0;
    in.ReadU16(&storedBytes);
    in.ReadU8(&e.type);
    in.ReadU8(&e.color);
    in.ReadU32(&e.left);
    in.ReadU32(&e.right);
    in.ReadU32(&e.child);
    in.ReadGuid(&e.clsid);
    in.ReadU32(&e.stateBits);
    ReadFileTime(in, &e.ctime);
    ReadFileTime(in, &e.mtime);
    in.ReadU32(&e.start);
    HRESULT hr = in.ReadU64(&e.size);
    if (FAILED(hr)) return hr;
    // Version 3 writers may leave garbage in the high half of the size.
    if (majorVersion == 3) e.size &= 0xFFFFFFFFu;
    // Any other type byte makes the entry unused, so BuildLists drops links to it and Valid
    // reports it absent.
    if (e.type != kStorage && e.type != kStream && e.type != kRoot) e.type = kUnused;
    e.nameUnits = SoundNameUnits(raw, storedBytes);
    std::copy(raw, raw + e.nameUnits, e.name);
  }
  // Without a root at id 0 there is no tree to start from; this also catches a directory with no
  // whole entry.
  if (entries_.empty() || entries_[0].type != kRoot) return STG_E_DOCFILECORRUPT;
  lists_.assign(count, ChildList());
  // One clear flag per directory sector, rounded up, since the loaded sectors match the file.
  // Example: 10 entries at 4 per sector give 3 flags.
  dirty_.assign((count + perSector_ - 1) / perSector_, 0);
  BuildLists();
  return S_OK;
}

void CfbDirectory::InitEmpty() {
  // The root is the only entry. Its list is flagged changed so that RebuildTrees gives it an empty
  // child link, and its sector is dirty so that the first write stores it.
  entries_.assign(1, DirEntry());
  DirEntry& root = entries_[0];
  static const char16_t kRootName[] = u"Root Entry";
  std::copy(kRootName, kRootName + 10, root.name);
  root.nameUnits = 10;
  root.type = kRoot;
  lists_.assign(1, ChildList());
  lists_[0].changed = true;
  dirty_.assign(1, 1);
}

void CfbDirectory::BuildLists() {
  const size_t n = entries_.size();
  std::vector<uint8_t> reached(n, 0);
  reached[kRootId] = 1;
  // A link that is no link (kNoStream) ends a branch; any other that is
  // dropped damages the storage whose tree holds it.
  auto take = [&](ChildList& list, uint32_t id) {
    if (id == kNoStream) return kNoStream;
    if (id >= n || reached[id] != 0 || (entries_[id].type != kStorage && entries_[id].type != kStream)) {
      list.damaged = true;
      return kNoStream;
    }
    reached[id] = 1;
    return id;
  };
  // Storages still to walk, kept as a stack: a storage child found in one tree is pushed and
  // walked later, so nesting costs no recursion.
  std::vector<uint32_t> storages(1, kRootId);
  std::vector<uint32_t> path;
  while (!storages.empty()) {
    uint32_t storage = storages.back();
    storages.pop_back();
    ChildList& list = lists_[storage];
    uint32_t node = take(list, entries_[storage].child);
    path.clear();
    while (node != kNoStream || !path.empty()) {
      while (node != kNoStream) {
        path.push_back(node);
        node = take(list, entries_[node].left);
      }
      node = path.back();
      path.pop_back();
      list.ids.push_back(node);
      if (entries_[node].type == kStorage) storages.push_back(node);
      node = take(list, entries_[node].right);
    }
    // The comparison is strict, so two children whose names compare equal also leave the list
    // unsorted and send Find to the index.
    for (size_t i = 1; i < list.ids.size() && list.sorted; ++i)
      list.sorted = Less(list.ids[i - 1], list.ids[i]);
  }
}

bool CfbDirectory::Less(uint32_t a, uint32_t b) const {
  const DirEntry& x = entries_[a];
  const DirEntry& y = entries_[b];
  return CompareNames(x.name, x.nameUnits, y.name, y.nameUnits) < 0;
}

void CfbDirectory::MarkDirty(uint32_t id) {
  size_t sector = id / perSector_;
  if (sector >= dirty_.size()) dirty_.resize(sector + 1, 1);
  dirty_[sector] = 1;
}

uint32_t CfbDirectory::Find(uint32_t storage, const char16_t* name, size_t units) const {
  const ChildList& list = lists_[storage];
  auto compare = [&](uint32_t id) {
    const DirEntry& e = entries_[id];
    return CompareNames(e.name, e.nameUnits, name, units);
  };
  const std::vector<uint32_t>* ordered = &list.ids;
  if (!list.sorted) {
    // Files written elsewhere need not keep their siblings in name order; a
    // scan per lookup would make opening every child quadratic. Without the
    // memory for an index the scan still answers.
    if (list.index.size() != list.ids.size()) {
      try {
        list.index = list.ids;
        std::stable_sort(list.index.begin(), list.index.end(), [&](uint32_t a, uint32_t b) { return Less(a, b); });
      } catch (const std::bad_alloc&) {
        // The index stays empty, so a later lookup tries to build it again.
        list.index.clear();
        for (uint32_t id : list.ids)
          if (compare(id) == 0) return id;
        return kNoStream;
      }
    }
    ordered = &list.index;
  }
  // The child after the last one found, when it is the first of that name.
  const size_t after = list.after;
  // The second test makes the cached answer equal what lower_bound would return: the first child
  // of that name. Example: with A, B, C in name order, Find(A) leaves after at 1, so Find(B)
  // matches at 1 with A before it unequal, and sets after to 2.
  if (after < ordered->size() && compare((*ordered)[after]) == 0 &&
      (after == 0 || compare((*ordered)[after - 1]) != 0)) {
    list.after = after + 1;
    return (*ordered)[after];
  }
  auto at = std::lower_bound(ordered->begin(), ordered->end(), 0, [&](uint32_t id, int) { return compare(id) < 0; });
  if (at == ordered->end() || compare(*at) != 0) return kNoStream;
  list.after = size_t(at - ordered->begin()) + 1;
  return *at;
}

void CfbDirectory::SortForChange(uint32_t storage) {
  ChildList& list = lists_[storage];
  // The list loses its stored order here. The stable sort keeps equal names in that order, and the
  // index, no longer used, gives back its memory.
  if (!list.sorted) {
    std::stable_sort(list.ids.begin(), list.ids.end(), [&](uint32_t a, uint32_t b) { return Less(a, b); });
    list.sorted = true;
    list.index.clear();
    list.index.shrink_to_fit();
  }
  list.changed = true;
}

uint32_t CfbDirectory::Add(uint32_t storage, const DirEntry& entry) {
  uint32_t id = kNoStream;
  // Reuses the first unused entry from freeHint_ on; id 0 is the root and is never handed out.
  for (size_t i = std::max<uint32_t>(freeHint_, 1); i < entries_.size(); ++i) {
    if (entries_[i].type == kUnused) {
      id = uint32_t(i);
      break;
    }
  }
  if (id == kNoStream) {
    if (entries_.size() > kMaxRegSid) return kNoStream;
    id = uint32_t(entries_.size());
    entries_.emplace_back();
    lists_.emplace_back();
  }
  freeHint_ = id + 1;
  DirEntry& e = entries_[id];
  // The entry takes its name before insertion, because the ordering below compares by id. The
  // links are cleared since RebuildTrees sets them.
  e = entry;
  e.left = e.right = e.child = kNoStream;
  lists_[id] = ChildList();
  SortForChange(storage);
  std::vector<uint32_t>& ids = lists_[storage].ids;
  ids.insert(std::upper_bound(ids.begin(), ids.end(), id, [&](uint32_t a, uint32_t b) { return Less(a, b); }), id);
  MarkDirty(id);
  return id;
}

void CfbDirectory::Remove(uint32_t storage, uint32_t id) {
  SortForChange(storage);
  std::vector<uint32_t>& ids = lists_[storage].ids;
  ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
  Clear(id);
}

void CfbDirectory::Clear(uint32_t id) {
  entries_[id] = DirEntry();
  lists_[id] = ChildList();
  MarkDirty(id);
  freeHint_ = std::min(freeHint_, id);
}

void CfbDirectory::Rename(uint32_t storage, uint32_t id, const char16_t* name, size_t units) {
  SortForChange(storage);
  std::vector<uint32_t>& ids = lists_[storage].ids;
  ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
  DirEntry& e = entries_[id];
  std::fill(e.name, e.name + kNameFieldUnits, 0);
  std::copy(name, name + units, e.name);
  e.nameUnits = uint16_t(units);
  ids.insert(std::upper_bound(ids.begin(), ids.end(), id, [&](uint32_t a, uint32_t b) { return Less(a, b); }), id);
  MarkDirty(id);
}

uint32_t CfbDirectory::LinkBalanced(const std::vector<uint32_t>& ids, size_t begin, size_t end, int depth,
                                    int redDepth) {
  // Each call links the middle id of [begin, end) as the subtree root and recurses on both halves,
  // so the depth grows as log2 of the count.
  if (begin >= end) return kNoStream;
  size_t middle = begin + (end - begin) / 2;
  uint32_t id = ids[middle];
  uint32_t left = LinkBalanced(ids, begin, middle, depth + 1, redDepth);
  uint32_t right = LinkBalanced(ids, middle + 1, end, depth + 1, redDepth);
  DirEntry& e = entries_[id];
  e.left = left;
  e.right = right;
  // Example: 5 children give redDepth 2. The ids at index 2 (depth 0), 1 and 4 (depth 1) are
  // black, and 0 and 3 (depth 2) are red.
  e.color = depth >= redDepth ? kRed : kBlack;
  MarkDirty(id);
  return id;
}

void CfbDirectory::RebuildTrees() {
  for (size_t s = 0; s < lists_.size(); ++s) {
    ChildList& list = lists_[s];
    if (!list.changed) continue;
    // A tree built by halving has its leaves on at most two levels; the
    // nodes on the deepest, partly filled level are red, all others black,
    // which keeps every path's count of black nodes equal.
    int fullLevels = 0;
    while ((uint64_t(1) << (fullLevels + 1)) - 1 <= list.ids.size()) ++fullLevels;
    // fullLevels is the largest k with 2^k - 1 at most the count: 7 children give 3, so none is
    // red, and 0 children give 0 and an empty link.
    entries_[s].child = LinkBalanced(list.ids, 0, list.ids.size(), 0, fullLevels);
    MarkDirty(uint32_t(s));
    list.changed = false;
  }
  // Unused padding entries fill the last sector, each a new dirty slot that Add may reuse later.
  // Example: 9 entries at 4 per sector grow to 12.
  while (entries_.size() % perSector_ != 0) {
    entries_.emplace_back();
    lists_.emplace_back();
    MarkDirty(uint32_t(entries_.size() - 1));
  }
}

void CfbDirectory::Serialize(uint32_t id, BYTE* out, uint16_t majorVersion) const {
  ByteWriter w(out, kDirEntryBytes);
  static const DirEntry kUnusedEntry;
  const DirEntry& e = id < entries_.size() ? entries_[id] : kUnusedEntry;
  if (e.type == kUnused) {
    // Unused layout: 68 zero bytes for name, length, type and color, three kNoStream links, then
    // 48 zero bytes to reach 128.
    w.PutZeros(2 * kNameFieldUnits + 4);
    w.PutU32(kNoStream);
    w.PutU32(kNoStream);
    w.PutU32(kNoStream);
    w.PutZeros(kDirEntryBytes - (2 * kNameFieldUnits + 16));
    return;
  }
  for (size_t i = 0; i < kNameFieldUnits; ++i) w.PutU16(i < e.nameUnits ? uint16_t(e.name[i]) : 0);
  w.PutU16(uint16_t((e.nameUnits + 1) * 2));
  w.PutU8(e.type);
  w.PutU8(e.color);
  w.PutU32(e.left);
  w.PutU32(e.right);
  w.PutU32(e.child);
  w.PutGuid(e.clsid);
  w.PutU32(e.stateBits);
  w.PutU32(e.ctime.dwLowDateTime);
  w.PutU32(e.ctime.dwHighDateTime);
  w.PutU32(e.mtime.dwLowDateTime);
  w.PutU32(e.mtime.dwHighDateTime);
  w.PutU32(e.start);
  w.PutU64(majorVersion == 3 ? (e.size & 0xFFFFFFFFu) : e.size);
}

}  // namespace cfb
