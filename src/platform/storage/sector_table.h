// A FAT or mini FAT: the next-sector link of every sector, with chain walks
// that stop at loops, bad links and lost links, allocation, and the set of
// table sectors changed since the last flush.
//
// A link is lost when the bytes that held it lay past the end of a cut file:
// the table then holds a free id in its place, which a reader must not take
// for the file's own (a chain cut there would read as a shorter stream).
#pragma once

#include <vector>

#include "platform/storage/sector_chain.h"
#include "platform/storage/table_memory.h"

namespace cfb {

class SectorTable {
 public:
  enum class WalkEnd { kLength, kChainEnd, kBadLink, kLost };

  explicit SectorTable(uint32_t idsPerSector) : perSector_(idsPerSector) {}

  uint32_t Size() const { return uint32_t(next_.size()); }
  uint32_t IdsPerSector() const { return perSector_; }
  // Table sectors needed to store every entry.
  uint32_t SectorsNeeded() const { return uint32_t((uint64_t(next_.size()) + perSector_ - 1) / perSector_); }
  // kFreeSect past the end of the table.
  uint32_t Get(uint32_t id) const { return id < next_.size() ? next_[id] : 0xFFFFFFFFu; }
  // Grows the table with free entries when id lies past its end.
  void Set(uint32_t id, uint32_t value);
  void Reserve(size_t entries) { next_.reserve(entries); }
  // Appends the ids stored in count table sectors of IdsPerSector() * 4 bytes
  // each, one after another at bytes.
  void AppendSectors(const BYTE* bytes, size_t count);
  // Stores table sector tableSector (free ids past the end of the table).
  void SerializeSector(uint32_t tableSector, BYTE* out) const;

  // Marks the links of the count entries from first on as lost (see above);
  // entries past the end of the table are left alone. A writer forgets them:
  // to it what lay past the end of the file is free space.
  void MarkLost(uint64_t first, uint64_t count);
  // Appends the free entries of count table sectors, every one lost: table
  // sectors that lay past the end of the file.
  void AppendLostSectors(size_t count);
  void ForgetLost() { lost_.clear(); }

  // Appends to chain the sectors linked from start, at most maxLength of them.
  // A link that leaves the table, names a special id or comes back to a sector
  // already walked ends the walk as kBadLink, so a hostile table never loops.
  // A lost link that the walk needs ends it as kLost, with the sector that
  // held it as the chain's last and the chain's end marked lost.
  WalkEnd Walk(uint32_t start, uint64_t maxLength, SectorChain* chain) const;

  // A free entry for a new sector: the one after `after` when free (keeps
  // streams contiguous), else the lowest free one, else a new one at the end.
  // kFreeSect when the id space is used up.
  uint32_t Allocate(uint32_t after);
  void Free(uint32_t id);
  // The highest id that is not free, or kFreeSect when all are.
  uint32_t LastUsed() const;

  bool SectorDirty(uint32_t tableSector) const {
    return tableSector < dirty_.size() && dirty_[tableSector] != 0;
  }
  void ClearDirty();

 private:
  struct Run {
    uint32_t first, last;
  };
  // A walk of few runs is checked against its runs; one of more runs goes on
  // here, with a mark per table entry.
  static constexpr size_t kListedRuns = 16;
  WalkEnd WalkMarked(uint32_t id, uint64_t left, const Run* runs, size_t count, SectorChain* chain) const;
  void MarkDirty(uint32_t id);
  bool IsLost(uint32_t id) const;

  uint32_t perSector_;
  TableVector<uint32_t> next_;
  std::vector<uint8_t> dirty_;
  uint32_t freeHint_ = 0;
  // Walk stamps: sector i was seen in the current walk when stamp_[i] == epoch_.
  mutable TableVector<uint32_t> stamp_;
  mutable uint32_t epoch_ = 0;
  // The lost entries as runs of ids, in ascending order; empty for a file
  // read whole.
  std::vector<Run> lost_;
};

}  // namespace cfb
