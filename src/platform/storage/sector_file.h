// The sector layer of a compound file: the header, the DIFAT and the FAT over
// an ILockBytes, and reads and writes along FAT chains.
//
// The contract with the ILockBytes: its size comes from Stat; a ReadAt that
// delivers fewer bytes than asked for is a read fault even when it returns
// S_OK, and bytes that were not delivered are never used.
//
// Bytes past the end of the file are lost: a cut file is damaged, and what
// its missing sectors held is neither zeros nor free sectors. A read that
// needs them is a read fault, and FAT entries that lay in them are marked
// lost (see SectorTable).
#pragma once

#include <vector>

#include "platform/storage/cfb_header.h"
#include "platform/storage/sector_table.h"
#include "platform/storage.h"

namespace cfb {

class SectorFile {
 public:
  SectorFile() : fat_(128) {}

  // Reads and checks the header, the DIFAT and the FAT. The ILockBytes is
  // borrowed; its owner keeps it alive while this object uses it.
  HRESULT Load(ILockBytes* lockBytes);
  // An empty file of the given major version (3 or 4) over lockBytes, which
  // is emptied.
  HRESULT Init(ILockBytes* lockBytes, uint16_t majorVersion);

  CfbHeader& Header() { return header_; }
  const CfbHeader& Header() const { return header_; }
  SectorTable& Fat() { return fat_; }
  const SectorTable& Fat() const { return fat_; }
  uint32_t Shift() const { return header_.sectorShift; }
  uint32_t SectorBytes() const { return header_.SectorBytes(); }
  uint64_t FileBytes() const { return fileBytes_; }

  // Reads count bytes from byte offset of the stream held in chain.
  // *done counts the bytes delivered before a failure: as VisitRuns says when
  // the chain ends first, STG_E_READFAULT when the file ends first or a read
  // comes short.
  HRESULT ReadChain(const SectorChain& chain, uint64_t offset, BYTE* out, uint64_t count, uint64_t* done) const;
  HRESULT WriteChain(const SectorChain& chain, uint64_t offset, const BYTE* data, uint64_t count, uint64_t* done);
  HRESULT ZeroChain(const SectorChain& chain, uint64_t offset, uint64_t count);
  // Reads count whole sectors from first on, with one read; the part past the
  // end of a cut file is filled with fill. STG_E_DOCFILECORRUPT when one of
  // them starts past the end.
  HRESULT ReadSectors(uint32_t first, uint64_t count, BYTE* out, BYTE fill) const;
  // The bytes of the count sectors from first on that lie before the end of
  // the file, counted from the first one's start.
  uint64_t PresentBytes(uint32_t first, uint64_t count) const;

  // Grows chain to length sectors (new links in the FAT) or frees its tail.
  HRESULT Extend(SectorChain* chain, uint64_t length);
  void Shrink(SectorChain* chain, uint64_t length);

  // Marks the FAT's and the DIFAT's own sectors as such in the FAT, so that
  // a writer never hands them out, whatever a damaged file says of them.
  void ClaimOwnSectors();
  // Gives the FAT and the DIFAT the sectors they need to hold themselves.
  HRESULT PlaceFat();
  // Writes the changed FAT sectors, the DIFAT, the header, and grows the
  // file to a whole number of sectors.
  HRESULT WriteFat();

  // Exact I/O on the ILockBytes.
  HRESULT ReadAt(uint64_t offset, BYTE* out, uint64_t count) const;
  HRESULT WriteAt(uint64_t offset, const BYTE* data, uint64_t count);

 private:
  HRESULT LoadFatSectorIds();

  ILockBytes* lockBytes_ = nullptr;
  CfbHeader header_;
  SectorTable fat_;
  std::vector<uint32_t> fatSectors_;
  std::vector<uint32_t> difatSectors_;
  uint64_t fileBytes_ = 0;
  size_t writtenFatSectors_ = 0;    // FAT sectors already on file
  size_t writtenDifatSectors_ = 0;  // DIFAT sectors already on file
};

}  // namespace cfb
