// Constants of the compound file format (version 3 with 512-byte sectors,
// version 4 with 4,096-byte sectors).
#pragma once

#include "platform/win_types.h"

namespace cfb {

// Sector ids: regular sectors are 0 to kMaxRegSect; the rest mark FAT usage.
constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSect = 0xFFFFFFFF;

// Directory entry ids.
constexpr uint32_t kMaxRegSid = 0xFFFFFFFA;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr uint32_t kRootId = 0;

constexpr uint32_t kHeaderBytes = 512;
constexpr uint32_t kHeaderDifatEntries = 109;
constexpr uint32_t kDirEntryBytes = 128;
constexpr uint32_t kMiniSectorShift = 6;
constexpr uint32_t kMiniSectorBytes = 1u << kMiniSectorShift;
// Streams shorter than this live in the mini stream.
constexpr uint32_t kMiniStreamCutoff = 4096;
// Name units before the terminator; the stored field holds 32 units.
constexpr uint32_t kMaxNameUnits = 31;
constexpr uint32_t kNameFieldUnits = 32;

constexpr BYTE kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

enum EntryType : uint8_t { kUnused = 0, kStorage = 1, kStream = 2, kRoot = 5 };
enum EntryColor : uint8_t { kRed = 0, kBlack = 1 };

// File offset of a regular sector: the header occupies the first sector.
inline uint64_t SectorOffset(uint32_t sector, uint32_t shift) { return (uint64_t(sector) + 1) << shift; }

// Rounds up count / unit; unit is a power of two given by its shift.
inline uint64_t UnitsFor(uint64_t bytes, uint32_t shift) {
  return (bytes >> shift) + ((bytes & ((uint64_t(1) << shift) - 1)) != 0 ? 1 : 0);
}

}  // namespace cfb
