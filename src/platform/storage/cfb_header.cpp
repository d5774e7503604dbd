/*
 * Reads, checks and writes the 512-byte header of a compound file. Parse reads every field from
 * the first kHeaderBytes bytes before checking signature, byte order, version, shifts and cutoff.
 * CheckCounts then weighs the sector counts against the file's length, and Serialize writes the
 * fields back in the same order.
 */
#include "platform/storage/cfb_header.h"

#include <cstring>

#include "platform/byte_codec.h"
#include "platform/storage.h"

namespace cfb {

namespace {
constexpr uint16_t kByteOrderMark = 0xFFFE;
}  // namespace

CfbHeader::CfbHeader() {
  // The DIFAT slots a fresh header has no FAT sector for are marked free.
  for (uint32_t& id : difat) id = kFreeSect;
}

CfbHeader CfbHeader::ForVersion(uint16_t majorVersion) {
  CfbHeader header;
  header.majorVersion = majorVersion;
  // A shift of 9 gives 512-byte sectors; a shift of 12 gives 4,096.
  header.sectorShift = majorVersion == 4 ? 12 : 9;
  return header;
}

HRESULT CfbHeader::Parse(const BYTE* bytes, size_t size) {
  // Every field below fits once the whole header is there.
  if (bytes == nullptr || size < kHeaderBytes) return STG_E_INVALIDHEADER;
  // The reader spans only the header, whatever follows it.
  ByteReader in(bytes, kHeaderBytes, STG_E_INVALIDHEADER);
  BYTE signature[8];
  uint16_t byteOrder = 0;
  in.ReadBytes(signature, sizeof(signature));
  if (std::memcmp(signature, kSignature, sizeof(signature)) != 0) return STG_E_INVALIDHEADER;
  in.ReadGuid(&clsid);
  in.ReadU16(&minorVersion);
  in.ReadU16(&majorVersion);
  in.ReadU16(&byteOrder);
  in.ReadU16(&sectorShift);
  in.ReadU16(&miniSectorShift);
  in.Skip(6);
  in.ReadU32(&numDirSectors);
  in.ReadU32(&numFatSectors);
  in.ReadU32(&firstDirSector);
  in.ReadU32(&transactionSignature);
  in.ReadU32(&miniStreamCutoff);
  in.ReadU32(&firstMiniFatSector);
  in.ReadU32(&numMiniFatSectors);
  in.ReadU32(&firstDifatSector);
  in.ReadU32(&numDifatSectors);
  for (uint32_t& id : difat) in.ReadU32(&id);
  // The version must match its shift, 3 with 9 and 4 with 12; any other version fails.
  if (byteOrder != kByteOrderMark) return STG_E_INVALIDHEADER;
  if (majorVersion == 3) {
    if (sectorShift != 9) return STG_E_INVALIDHEADER;
  } else if (majorVersion == 4) {
    if (sectorShift != 12) return STG_E_INVALIDHEADER;
  } else {
    return STG_E_INVALIDHEADER;
  }
  if (miniSectorShift != kMiniSectorShift || miniStreamCutoff != kMiniStreamCutoff) return STG_E_INVALIDHEADER;
  return S_OK;
}

HRESULT CfbHeader::CheckCounts(uint64_t fileBytes) const {
  // Sectors that the file holds after its header sector, a cut last one included.
  uint64_t sectors = UnitsFor(fileBytes, sectorShift);
  // Example: 2,660 bytes with shift 9 make 6 sectors, 5 of them after the header.
  sectors = sectors > 0 ? sectors - 1 : 0;
  // A file needs at least one FAT sector.
  if (numFatSectors == 0 || numFatSectors > sectors) return STG_E_INVALIDHEADER;
  if (numDifatSectors > sectors || numMiniFatSectors > sectors || numDirSectors > sectors) return STG_E_INVALIDHEADER;
  return S_OK;
}

void CfbHeader::Serialize(BYTE* out) const {
  ByteWriter w(out, kHeaderBytes);
  w.PutBytes(kSignature, sizeof(kSignature));
  w.PutGuid(clsid);
  w.PutU16(minorVersion);
  w.PutU16(majorVersion);
  w.PutU16(kByteOrderMark);
  w.PutU16(sectorShift);
  w.PutU16(miniSectorShift);
  w.PutZeros(6);
  // Version 3 writes a zero directory sector count whatever the field holds.
  w.PutU32(majorVersion == 3 ? 0 : numDirSectors);
  w.PutU32(numFatSectors);
  w.PutU32(firstDirSector);
  w.PutU32(transactionSignature);
  w.PutU32(miniStreamCutoff);
  w.PutU32(firstMiniFatSector);
  w.PutU32(numMiniFatSectors);
  w.PutU32(firstDifatSector);
  w.PutU32(numDifatSectors);
  for (uint32_t id : difat) w.PutU32(id);
}

}  // namespace cfb
