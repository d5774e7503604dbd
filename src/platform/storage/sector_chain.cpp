/*
 * Keeps a FAT chain as a list of extents, each a run of consecutive sector ids with the chain
 * index of its first sector. Append and AppendRun extend the last run when the new sectors follow
 * it directly, so a contiguous chain stays one extent. Locate maps a chain index to a sector and
 * the rest of its run with a binary search, starting from a cached hint. Truncate and Clear reset
 * that hint and the lost-end flag that a walk sets.
 */
#include "platform/storage/sector_chain.h"

#include <algorithm>

#include "platform/storage/cfb_format.h"

namespace cfb {

void SectorChain::Clear() {
  extents_.clear();
  length_ = 0;
  hint_ = 0;
  lostEnd_ = false;
}

// Merges into the last run only when it ends right before first and the sum fits a 32-bit count;
// otherwise a new run starts at chain index length_.
void SectorChain::AppendRun(uint32_t first, uint32_t count) {
  if (count == 0) return;
  if (!extents_.empty()) {
    Extent& last = extents_.back();
    if (uint64_t(last.first) + last.count == first && uint64_t(last.count) + count <= 0xFFFFFFFFu) {
      last.count += count;
      length_ += count;
      return;
    }
  }
  extents_.push_back(Extent{first, count, length_});
  length_ += count;
}

// Extents that start at or after length are dropped and the last kept one is cut. For example,
// with runs {first 10, count 4, start 0} and {first 20, count 3, start 4}, Truncate(5) leaves the
// second with count 1.
void SectorChain::Truncate(uint64_t length) {
  if (length >= length_) return;
  // The chain no longer ends where its walk stopped.
  lostEnd_ = false;
  while (!extents_.empty() && extents_.back().start >= length) extents_.pop_back();
  if (!extents_.empty()) extents_.back().count = uint32_t(length - extents_.back().start);
  length_ = length;
  // The hint may name a dropped extent.
  hint_ = 0;
}

uint32_t SectorChain::First() const { return extents_.empty() ? kEndOfChain : extents_.front().first; }

// The sector id of the last run's last sector, e.g. 12 for a run of 3 from 10.
uint32_t SectorChain::Last() const {
  if (extents_.empty()) return kEndOfChain;
  const Extent& last = extents_.back();
  return last.first + last.count - 1;
}

bool SectorChain::Locate(uint64_t index, uint32_t* sector, uint64_t* run) const {
  if (index >= length_) return false;
  size_t i = hint_;
  // The hint is reused when it still holds index, so sequential reads skip the search.
  if (i >= extents_.size() || index < extents_[i].start || index - extents_[i].start >= extents_[i].count) {
    // upper_bound finds the first extent starting after index; the one before it holds index. The
    // first extent starts at 0 and index < length_, so that one always exists.
    auto after = std::upper_bound(extents_.begin(), extents_.end(), index,
                                  [](uint64_t value, const Extent& e) { return value < e.start; });
    i = size_t(after - extents_.begin()) - 1;
    hint_ = i;
  }
  const Extent& e = extents_[i];
  uint64_t within = index - e.start;
  *sector = uint32_t(e.first + within);
  *run = e.count - within;
  return true;
}

}  // namespace cfb
