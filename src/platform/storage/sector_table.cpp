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

void SectorTable::AppendSector(const BYTE* bytes) {
  // Ids past kMaxRegSect cannot name a sector; a table never grows past them.
  if (next_.size() + perSector_ > size_t(kMaxRegSect) + 1) return;
  ByteReader in(bytes, size_t(perSector_) * 4, E_UNEXPECTED);
  size_t at = next_.size();
  next_.resize(at + perSector_, kFreeSect);
  for (uint32_t i = 0; i < perSector_; ++i) in.ReadU32(&next_[at + i]);
  dirty_.resize(SectorsNeeded(), 0);
}

void SectorTable::SerializeSector(uint32_t tableSector, BYTE* out) const {
  ByteWriter w(out, size_t(perSector_) * 4);
  uint64_t first = uint64_t(tableSector) * perSector_;
  for (uint64_t i = first; i < first + perSector_; ++i) w.PutU32(i < next_.size() ? next_[size_t(i)] : kFreeSect);
}

SectorTable::WalkEnd SectorTable::Walk(uint32_t start, uint64_t maxLength, SectorChain* chain) const {
  if (stamp_.size() < next_.size()) stamp_.resize(next_.size(), 0);
  if (++epoch_ == 0) {
    std::fill(stamp_.begin(), stamp_.end(), 0);
    epoch_ = 1;
  }
  const uint32_t* next = next_.data();
  uint32_t* stamp = stamp_.data();
  const uint32_t size = uint32_t(next_.size());
  const uint32_t epoch = epoch_;
  uint32_t id = start;
  for (uint64_t walked = 0; walked < maxLength; ++walked) {
    if (id == kEndOfChain) return WalkEnd::kChainEnd;
    // The table never holds more than kMaxRegSect + 1 entries (see
    // AppendSector and Allocate), so a special id fails the size test too.
    if (id >= size || stamp[id] == epoch) return WalkEnd::kBadLink;
    stamp[id] = epoch;
    chain->Append(id);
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
