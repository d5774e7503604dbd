// The sectors of one chain, kept as runs of consecutive sector ids so that a
// contiguous stretch of a stream is read with one call.
#pragma once

#include <vector>

#include "platform/storage.h"

namespace cfb {

class SectorChain {
 public:
  struct Extent {
    uint32_t first;  // sector id of the run's first sector
    uint32_t count;  // sectors in the run
    uint64_t start;  // chain index of the run's first sector
  };

  // Empties the chain and forgets a lost end; its memory stays for the next
  // walk.
  void Clear();
  // The runs its memory holds room for.
  size_t Capacity() const { return extents_.capacity(); }
  void Append(uint32_t sector) {
    if (!extents_.empty()) {
      Extent& last = extents_.back();
      if (uint64_t(last.first) + last.count == sector && last.count < 0xFFFFFFFFu) {
        ++last.count;
        ++length_;
        return;
      }
    }
    extents_.push_back(Extent{sector, 1, length_});
    ++length_;
  }
  // Appends the count consecutive sectors from first on.
  void AppendRun(uint32_t first, uint32_t count);
  // Drops the sectors from chain index length on, and with them a lost end.
  void Truncate(uint64_t length);
  uint64_t Length() const { return length_; }
  uint32_t First() const;  // kEndOfChain when empty
  uint32_t Last() const;   // kEndOfChain when empty
  // The sector at chain index index and the number of sectors from it to the
  // end of its run. False past the end.
  bool Locate(uint64_t index, uint32_t* sector, uint64_t* run) const;

  // The walk that filled the chain stopped at a sector whose link lay past
  // the end of the file: what follows is lost, not absent.
  void MarkLostEnd() { lostEnd_ = true; }
  bool LostEnd() const { return lostEnd_; }

  // Calls visit(address, bytes) for each stretch of [offset, offset + count)
  // that lies in consecutive units, where a unit is 1 << shift bytes and
  // address is the stretch's byte address in unit space (unit id << shift plus
  // the offset within it). Stops at the first failing visit. When the chain
  // ends before the range does: STG_E_READFAULT after a lost end, else
  // STG_E_DOCFILECORRUPT.
  template <typename Visit>
  HRESULT VisitRuns(uint32_t shift, uint64_t offset, uint64_t count, Visit visit) const;

 private:
  std::vector<Extent> extents_;
  uint64_t length_ = 0;
  mutable size_t hint_ = 0;  // last extent found; reads are mostly sequential
  bool lostEnd_ = false;
};

template <typename Visit>
HRESULT SectorChain::VisitRuns(uint32_t shift, uint64_t offset, uint64_t count, Visit visit) const {
  const uint64_t unit = uint64_t(1) << shift;
  while (count > 0) {
    uint32_t sector = 0;
    uint64_t run = 0;
    if (!Locate(offset >> shift, &sector, &run)) return lostEnd_ ? STG_E_READFAULT : STG_E_DOCFILECORRUPT;
    uint64_t within = offset & (unit - 1);
    uint64_t bytes = run * unit - within;
    if (bytes > count) bytes = count;
    HRESULT hr = visit((uint64_t(sector) << shift) + within, bytes);
    if (FAILED(hr)) return hr;
    offset += bytes;
    count -= bytes;
  }
  return S_OK;
}

}  // namespace cfb
