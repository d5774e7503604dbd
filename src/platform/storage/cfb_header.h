// The 512-byte header of a compound file.
#pragma once

#include "platform/storage/cfb_format.h"

namespace cfb {

struct CfbHeader {
  CLSID clsid = {};
  uint16_t minorVersion = 0x003E;
  uint16_t majorVersion = 3;
  uint16_t sectorShift = 9;
  uint16_t miniSectorShift = kMiniSectorShift;
  uint32_t numDirSectors = 0;
  uint32_t numFatSectors = 0;
  uint32_t firstDirSector = kEndOfChain;
  uint32_t transactionSignature = 0;
  uint32_t miniStreamCutoff = kMiniStreamCutoff;
  uint32_t firstMiniFatSector = kEndOfChain;
  uint32_t numMiniFatSectors = 0;
  uint32_t firstDifatSector = kEndOfChain;
  uint32_t numDifatSectors = 0;
  uint32_t difat[kHeaderDifatEntries];

  CfbHeader();
  // A fresh header for a file of the given major version (3 or 4).
  static CfbHeader ForVersion(uint16_t majorVersion);

  uint32_t SectorBytes() const { return 1u << sectorShift; }
  // Four-byte entries per FAT, mini FAT or DIFAT sector.
  uint32_t IdsPerSector() const { return SectorBytes() / 4; }

  // Reads and checks the stored header (at least kHeaderBytes bytes):
  // signature, byte order, version, sector shifts and cutoff.
  // STG_E_INVALIDHEADER when any of them is wrong.
  HRESULT Parse(const BYTE* bytes, size_t size);
  // STG_E_INVALIDHEADER when a sector count cannot fit in a file of
  // fileBytes bytes.
  HRESULT CheckCounts(uint64_t fileBytes) const;
  void Serialize(BYTE* out) const;  // kHeaderBytes bytes
};

}  // namespace cfb
