#include "platform/storage/sector_table.h"

#include <algorithm>

#include "platform/byte_codec.h"
#include "platform/storage/cfb_format.h"
#include "platform/storage.h"

namespace cfb {

void SectorTable::MarkDirty(uint32_t id) {
  size_t sector = id / perSector_;
  if (sector >= dirty_.size()) dirty_.resize(sector + 1, 1);
  dirty_[sector] = 1;
}

void SectorTable::Set(uint32_t id, uint32_t value) {
  if (id >= next_.size()) {
    size_t old = next_.size();
    next_.resize(size_t(id) + 1, kFreeSect);
    for (size_t i = old; i < next_.size(); i += perSector_) MarkDirty(uint32_t(i));
  }
  next_[id] = value;
  MarkDirty(id);
  if (value == kFreeSect && id < freeHint_) freeHint_ = id;
}

void SectorTable::AppendSectors(const BYTE* bytes, size_t count) {
  // Ids past kMaxRegSect cannot name a sector; a table never grows past them.
  const size_t limit = size_t(kMaxRegSect) + 1;
  if (next_.size() >= limit) return;
  count = std::min(count, (limit - next_.size()) / perSector_);
  // A table of a large file holds millions of ids, read at every open: they
  // are decoded a block at a time and appended, so that the table's memory
  // is written once.
  const size_t ids = count * perSector_;
  uint32_t block[256];
  for (size_t done = 0; done < ids;) {
    const size_t n = std::min(ids - done, sizeof block / sizeof block[0]);
    for (size_t i = 0; i < n; ++i)
      block[i] = LittleEndianValue<uint32_t>(bytes + 4 * (done + i), std::make_index_sequence<4>());
    next_.insert(next_.end(), block, block + n);
    done += n;
  }
  dirty_.resize(SectorsNeeded(), 0);
}

void SectorTable::MarkLost(uint64_t first, uint64_t count) {
  const uint64_t end = std::min<uint64_t>(first + count, next_.size());
  if (first >= end) return;
  // Table sectors are read in ascending order of their entries, so runs
  // arrive in order; one that touches the last is merged into it.
  if (!lost_.empty() && uint64_t(lost_.back().last) + 1 >= first) {
    lost_.back().last = std::max(lost_.back().last, uint32_t(end - 1));
    return;
  }
  lost_.push_back(Run{uint32_t(first), uint32_t(end - 1)});
}

void SectorTable::AppendLostSectors(size_t count) {
  const size_t limit = size_t(kMaxRegSect) + 1;
  const size_t first = next_.size();
  const size_t entries = std::min(count * perSector_, limit - std::min(limit, first));
  next_.resize(first + entries, kFreeSect);
  dirty_.resize(SectorsNeeded(), 0);
  MarkLost(first, entries);
}

bool SectorTable::IsLost(uint32_t id) const {
  auto after = std::upper_bound(lost_.begin(), lost_.end(), id, [](uint32_t value, const Run& run) {
    return value < run.first;
  });
  return after != lost_.begin() && id <= (after - 1)->last;
}

void SectorTable::SerializeSector(uint32_t tableSector, BYTE* out) const {
  ByteWriter w(out, size_t(perSector_) * 4);
  uint64_t first = uint64_t(tableSector) * perSector_;
  for (uint64_t i = first; i < first + perSector_; ++i) w.PutU32(i < next_.size() ? next_[size_t(i)] : kFreeSect);
}

// Most chains are a few runs of consecutive sectors. While a walk has met at
// most kListedRuns runs, a sector walked already is found among them: a run's
// first sector is checked against each, and each next sector of a run only
// against the lowest earlier run above the run's start, since runs do not
// overlap. That costs nothing per table entry, where a mark per entry would
// cost a table-sized array on every open.
SectorTable::WalkEnd SectorTable::Walk(uint32_t start, uint64_t maxLength, SectorChain* chain) const {
  const uint32_t* next = next_.data();
  // The table never holds more than kMaxRegSect + 1 entries (see
  // AppendSectors and Allocate), so a special id fails the size test too.
  const uint32_t size = uint32_t(next_.size());
  Run runs[kListedRuns];
  size_t count = 0;
  uint64_t walked = 0;
  uint32_t id = start;
  while (walked < maxLength) {
    if (id == kEndOfChain) return WalkEnd::kChainEnd;
    if (id >= size) return WalkEnd::kBadLink;
    if (count == kListedRuns) return WalkMarked(id, maxLength - walked, runs, count, chain);
    uint32_t limit = size;
    for (size_t i = 0; i < count; ++i) {
      if (id >= runs[i].first && id <= runs[i].last) return WalkEnd::kBadLink;
      if (runs[i].first > id) limit = std::min(limit, runs[i].first);
    }
    const uint32_t first = id;
    uint64_t room = std::min<uint64_t>(maxLength - walked, limit - first);
    uint32_t length = 1;
    // Runs are mostly long: their links are compared eight at a time, which
    // the compiler makes a vector compare, and the rest one by one.
    while (room - length >= 8) {
      const uint32_t* links = next + id;
      uint32_t differ = 0;
      for (uint32_t k = 0; k < 8; ++k) differ |= links[k] ^ (id + 1 + k);
      if (differ != 0) break;
      id += 8;
      length += 8;
    }
    while (length < room && next[id] == id + 1) ++id, ++length;
    chain->AppendRun(first, length);
    walked += length;
    runs[count++] = Run{first, id};
    // A lost entry holds a free id, which ends every run: only the run's
    // last sector can be one, and its link is needed only for more sectors.
    if (walked < maxLength && !lost_.empty() && IsLost(id)) {
      chain->MarkLostEnd();
      return WalkEnd::kLost;
    }
    id = next[id];
  }
  return WalkEnd::kLength;
}

SectorTable::WalkEnd SectorTable::WalkMarked(uint32_t id, uint64_t left, const Run* runs, size_t count,
                                             SectorChain* chain) const {
  if (stamp_.size() < next_.size()) stamp_.resize(next_.size(), 0);
  if (++epoch_ == 0) {
    std::fill(stamp_.begin(), stamp_.end(), 0);
    epoch_ = 1;
  }
  const uint32_t* next = next_.data();
  uint32_t* stamp = stamp_.data();
  const uint32_t size = uint32_t(next_.size());
  const uint32_t epoch = epoch_;
  for (size_t i = 0; i < count; ++i)
    for (uint64_t s = runs[i].first; s <= runs[i].last; ++s) stamp[s] = epoch;
  for (uint64_t walked = 0; walked < left; ++walked) {
    if (id == kEndOfChain) return WalkEnd::kChainEnd;
    if (id >= size || stamp[id] == epoch) return WalkEnd::kBadLink;
    stamp[id] = epoch;
    chain->Append(id);
    if (walked + 1 < left && !lost_.empty() && IsLost(id)) {
      chain->MarkLostEnd();
      return WalkEnd::kLost;
    }
    id = next[id];
  }
  return WalkEnd::kLength;
}

uint32_t SectorTable::Allocate(uint32_t after) {
  if (after <= kMaxRegSect) {
    uint64_t candidate = uint64_t(after) + 1;
    if (candidate == next_.size() && candidate <= kMaxRegSect) return uint32_t(candidate);
    if (candidate < next_.size() && next_[candidate] == kFreeSect) return uint32_t(candidate);
  }
  for (size_t i = freeHint_; i < next_.size(); ++i) {
    if (next_[i] == kFreeSect) {
      freeHint_ = uint32_t(i);
      return uint32_t(i);
    }
  }
  freeHint_ = uint32_t(next_.size());
  if (next_.size() > kMaxRegSect) return kFreeSect;
  return uint32_t(next_.size());
}

void SectorTable::Free(uint32_t id) {
  if (id < next_.size()) Set(id, kFreeSect);
}

uint32_t SectorTable::LastUsed() const {
  for (size_t i = next_.size(); i-- > 0;)
    if (next_[i] != kFreeSect) return uint32_t(i);
  return kFreeSect;
}

void SectorTable::ClearDirty() { dirty_.assign(SectorsNeeded(), 0); }

}  // namespace cfb
