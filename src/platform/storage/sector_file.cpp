/*
 * Holds the sector layer of a compound file over a borrowed ILockBytes. Load reads the header,
 * collects the FAT sector ids from the header's DIFAT and the DIFAT chain, then reads the FAT into
 * a SectorTable and marks entries cut off by the end of the file as lost. Reads and writes along a
 * chain go through SectorChain::VisitRuns, one ILockBytes call per contiguous stretch. Extend and
 * Shrink edit chains in the FAT. PlaceFat must then run before WriteFat, which flushes only
 * changed FAT sectors and the header. fileBytes_ tracks the file size through every write.
 */
#include "platform/storage/sector_file.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/byte_codec.h"
#include "platform/storage/table_memory.h"

namespace cfb {

namespace {

// ReadAt and WriteAt take a 32-bit count.
constexpr uint64_t kMaxTransfer = 1u << 30;

// The most of the FAT read with one call: its buffer is table memory, kept
// for the next open.
constexpr size_t kFatReadBytes = 1024 * 1024;

// 64 KiB of zeros, the most ZeroChain writes per call.
const BYTE* ZeroBlock() {
  static const BYTE zeros[65536] = {};
  return zeros;
}

}  // namespace

// Splits the transfer into 32-bit chunks. A short delivery is a read fault even when the call
// returns S_OK.
HRESULT SectorFile::ReadAt(uint64_t offset, BYTE* out, uint64_t count) const {
  while (count > 0) {
    ULONG chunk = ULONG(std::min(count, kMaxTransfer));
    ULONG got = 0;
    ULARGE_INTEGER at;
    at.QuadPart = offset;
    HRESULT hr = lockBytes_->ReadAt(at, out, chunk, &got);
    if (FAILED(hr)) return hr;
    if (got != chunk) return STG_E_READFAULT;
    offset += chunk;
    out += chunk;
    count -= chunk;
  }
  return S_OK;
}

HRESULT SectorFile::WriteAt(uint64_t offset, const BYTE* data, uint64_t count) {
  while (count > 0) {
    ULONG chunk = ULONG(std::min(count, kMaxTransfer));
    ULONG put = 0;
    ULARGE_INTEGER at;
    at.QuadPart = offset;
    HRESULT hr = lockBytes_->WriteAt(at, data, chunk, &put);
    if (FAILED(hr)) return hr;
    if (put != chunk) return STG_E_WRITEFAULT;
    offset += chunk;
    data += chunk;
    count -= chunk;
    // fileBytes_ follows writes that end past the known size.
    fileBytes_ = std::max(fileBytes_, offset);
  }
  return S_OK;
}

HRESULT SectorFile::Load(ILockBytes* lockBytes) {
  lockBytes_ = lockBytes;
  STATSTG stat = {};
  // STATFLAG_NONAME asks for no name; freeing pwcsName covers an ILockBytes that returns one
  // anyway.
  HRESULT hr = lockBytes->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  CoTaskMemFree(stat.pwcsName);
  fileBytes_ = stat.cbSize.QuadPart;
  // The header is validated before any count it holds is trusted; CheckCounts tests them against
  // the file size.
  if (fileBytes_ < kHeaderBytes) return STG_E_INVALIDHEADER;
  BYTE bytes[kHeaderBytes];
  hr = ReadAt(0, bytes, kHeaderBytes);
  if (FAILED(hr)) return hr;
  hr = header_.Parse(bytes, kHeaderBytes);
  if (FAILED(hr)) return hr;
  hr = header_.CheckCounts(fileBytes_);
  if (FAILED(hr)) return hr;
  fat_ = SectorTable(header_.IdsPerSector());
  hr = LoadFatSectorIds();
  if (FAILED(hr)) return hr;
  fat_.Reserve(fatSectors_.size() * header_.IdsPerSector());
  // FAT sectors mostly lie side by side: each run of them is one read.
  const size_t runLimit = std::max<size_t>(1, kFatReadBytes >> Shift());
  TableBuffer run;
  for (size_t i = 0; i < fatSectors_.size();) {
    size_t count = 1;
    // Extends the run while the next listed FAT sector id is the next sector on file.
    while (i + count < fatSectors_.size() && count < runLimit && fatSectors_[i + count] == fatSectors_[i] + count)
      ++count;
    BYTE* sectors = run.Reserve(count << Shift());
    // Bytes past the end of the file are filled with 0xFF; the entries there are then marked lost
    // instead of being trusted.
    hr = ReadSectors(fatSectors_[i], count, sectors, 0xFF);
    if (FAILED(hr)) return hr;
    // The entries of a FAT sector cut by the end of the file are lost, an
    // entry cut in two among them.
    const uint64_t base = fat_.Size();
    fat_.AppendSectors(sectors, count);
    // Whole entries present. For example, with 302 bytes of a 512-byte sector on file, 302 / 4 =
    // 75, so 53 entries from index 75 on are lost, including the one cut at bytes 300 to 303.
    const uint64_t present = PresentBytes(fatSectors_[i], count) / 4;
    fat_.MarkLost(base + present, uint64_t(count) * header_.IdsPerSector() - present);
    i += count;
  }
  // Everything just loaded is on file, so WriteFat rewrites only sectors changed after this.
  writtenFatSectors_ = fatSectors_.size();
  writtenDifatSectors_ = difatSectors_.size();
  return S_OK;
}

HRESULT SectorFile::LoadFatSectorIds() {
  const uint32_t wanted = header_.numFatSectors;
  fatSectors_.clear();
  difatSectors_.clear();
  // A free id ends the list early: some writers declare more FAT sectors than
  // they list, and the sectors they do list are still a usable FAT.
  for (uint32_t i = 0; i < kHeaderDifatEntries && fatSectors_.size() < wanted; ++i) {
    // The header lists the first kHeaderDifatEntries FAT sector ids; the rest follow in the DIFAT
    // chain.
    uint32_t id = header_.difat[i];
    if (id == kFreeSect) return S_OK;
    if (id > kMaxRegSect) return STG_E_DOCFILECORRUPT;
    fatSectors_.push_back(id);
  }
  const uint32_t perSector = header_.IdsPerSector();
  std::vector<BYTE> sector(SectorBytes());
  std::unordered_set<uint32_t> seen;
  uint32_t next = header_.firstDifatSector;
  while (fatSectors_.size() < wanted) {
    if (next == kEndOfChain || next == kFreeSect) return S_OK;
    // The seen set ends a DIFAT chain that loops back on itself.
    if (next > kMaxRegSect || !seen.insert(next).second) return STG_E_DOCFILECORRUPT;
    // A DIFAT sector cut by the end of the file would end the list early and
    // leave a FAT too short for the file, whose sectors past its reach a
    // writer would hand out again.
    if (PresentBytes(next, 1) < SectorBytes()) return STG_E_DOCFILECORRUPT;
    HRESULT hr = ReadSectors(next, 1, sector.data(), 0xFF);
    if (FAILED(hr)) return hr;
    difatSectors_.push_back(next);
    ByteReader in(sector.data(), sector.size(), STG_E_DOCFILECORRUPT);
    // Each DIFAT sector holds perSector - 1 FAT sector ids, and its last 4 bytes link to the next
    // DIFAT sector.
    for (uint32_t j = 0; j + 1 < perSector && fatSectors_.size() < wanted; ++j) {
      uint32_t id = kFreeSect;
      in.ReadU32(&id);
      if (id == kFreeSect) return S_OK;
      if (id > kMaxRegSect) return STG_E_DOCFILECORRUPT;
      fatSectors_.push_back(id);
    }
    ByteReader link(sector.data() + 4 * (perSector - 1), 4, STG_E_DOCFILECORRUPT);
    link.ReadU32(&next);
  }
  return S_OK;
}

HRESULT SectorFile::Init(ILockBytes* lockBytes, uint16_t majorVersion) {
  lockBytes_ = lockBytes;
  header_ = CfbHeader::ForVersion(majorVersion);
  fat_ = SectorTable(header_.IdsPerSector());
  fatSectors_.clear();
  difatSectors_.clear();
  writtenFatSectors_ = 0;
  writtenDifatSectors_ = 0;
  ULARGE_INTEGER zero;
  zero.QuadPart = 0;
  // Empties the ILockBytes so that the new file starts at size zero.
  HRESULT hr = lockBytes->SetSize(zero);
  if (FAILED(hr)) return hr;
  fileBytes_ = 0;
  return S_OK;
}

void SectorFile::ClaimOwnSectors() {
  // Sets an entry only when it differs, so that an unchanged FAT sector is not marked dirty and
  // rewritten.
  for (uint32_t id : fatSectors_)
    if (fat_.Get(id) != kFatSect) fat_.Set(id, kFatSect);
  for (uint32_t id : difatSectors_)
    if (fat_.Get(id) != kDifSect) fat_.Set(id, kDifSect);
}

HRESULT SectorFile::ReadSectors(uint32_t first, uint64_t count, BYTE* out, BYTE fill) const {
  if (count == 0) return S_OK;
  // Every sector in the range must have a regular id, checked in 64 bits so that first + count
  // cannot wrap.
  if (uint64_t(first) + count - 1 > kMaxRegSect) return STG_E_DOCFILECORRUPT;
  uint64_t at = SectorOffset(first, Shift());
  uint64_t last = SectorOffset(uint32_t(first + count - 1), Shift());
  // Only the last sector's start needs to lie inside the file; its own tail may be cut.
  if (last >= fileBytes_) return STG_E_DOCFILECORRUPT;
  uint64_t wanted = count << Shift();
  // Reads up to the end of the file and fills the rest with fill.
  uint64_t bytes = std::min(wanted, fileBytes_ - at);
  HRESULT hr = ReadAt(at, out, bytes);
  if (FAILED(hr)) return hr;
  std::memset(out + bytes, fill, size_t(wanted - bytes));
  return S_OK;
}

uint64_t SectorFile::PresentBytes(uint32_t first, uint64_t count) const {
  const uint64_t at = SectorOffset(first, Shift());
  // For example, with 512-byte sectors, if the first sector starts 300 bytes before the end of the
  // file, two sectors give min(1024, 300) = 300.
  return at >= fileBytes_ ? 0 : std::min(count << Shift(), fileBytes_ - at);
}

HRESULT SectorFile::ReadChain(const SectorChain& chain, uint64_t offset, BYTE* out, uint64_t count,
                              uint64_t* done) const {
  *done = 0;
  // The address from VisitRuns is shifted by one sector, the place of sector ids after the header
  // sector.
  return chain.VisitRuns(Shift(), offset, count, [&](uint64_t address, uint64_t bytes) {
    uint64_t at = address + SectorBytes();
    if (at >= fileBytes_) return STG_E_READFAULT;
    uint64_t fits = std::min(bytes, fileBytes_ - at);
    HRESULT hr = ReadAt(at, out + *done, fits);
    if (FAILED(hr)) return hr;
    *done += fits;
    // A stretch cut by the end of the file delivers what it holds, counted in *done, and then
    // fails.
    return fits < bytes ? STG_E_READFAULT : S_OK;
  });
}

HRESULT SectorFile::WriteChain(const SectorChain& chain, uint64_t offset, const BYTE* data, uint64_t count,
                               uint64_t* done) {
  *done = 0;
  // Writes may run past the end of the file; WriteAt grows fileBytes_.
  return chain.VisitRuns(Shift(), offset, count, [&](uint64_t address, uint64_t bytes) {
    HRESULT hr = WriteAt(address + SectorBytes(), data + *done, bytes);
    if (FAILED(hr)) return hr;
    *done += bytes;
    return S_OK;
  });
}

HRESULT SectorFile::ZeroChain(const SectorChain& chain, uint64_t offset, uint64_t count) {
  return chain.VisitRuns(Shift(), offset, count, [&](uint64_t address, uint64_t bytes) {
    uint64_t at = address + SectorBytes();
    while (bytes > 0) {
      uint64_t chunk = std::min<uint64_t>(bytes, 65536);
      HRESULT hr = WriteAt(at, ZeroBlock(), chunk);
      if (FAILED(hr)) return hr;
      at += chunk;
      bytes -= chunk;
    }
    return S_OK;
  });
}

// Allocate(last) prefers the sector right after the chain's end, so chains stay contiguous.
// Setting the new sector to end-of-chain marks it used before any further Allocate.
HRESULT SectorFile::Extend(SectorChain* chain, uint64_t length) {
  while (chain->Length() < length) {
    uint32_t last = chain->Last();
    uint32_t sector = fat_.Allocate(last);
    if (sector == kFreeSect) return STG_E_MEDIUMFULL;
    fat_.Set(sector, kEndOfChain);
    // An empty chain has no previous sector to link.
    if (last != kEndOfChain) fat_.Set(last, sector);
    chain->Append(sector);
  }
  return S_OK;
}

void SectorFile::Shrink(SectorChain* chain, uint64_t length) {
  uint32_t sector = 0;
  uint64_t run = 0;
  // Sectors are found before Truncate drops them from the chain.
  for (uint64_t i = length; i < chain->Length(); ++i)
    if (chain->Locate(i, &sector, &run)) fat_.Free(sector);
  if (length > 0 && length < chain->Length() && chain->Locate(length - 1, &sector, &run))
    fat_.Set(sector, kEndOfChain);
  chain->Truncate(length);
}

// Loops until both counts hold, since each sector it allocates can make the FAT need another FAT
// sector, and each FAT sector beyond the header's list can need DIFAT room.
HRESULT SectorFile::PlaceFat() {
  const uint32_t perDifat = header_.IdsPerSector() - 1;
  for (;;) {
    // At least one FAT sector, even for an empty table.
    size_t fatNeeded = std::max<size_t>(1, fat_.SectorsNeeded());
    if (fatSectors_.size() < fatNeeded) {
      uint32_t sector = fat_.Allocate(kEndOfChain);
      if (sector == kFreeSect) return STG_E_MEDIUMFULL;
      fat_.Set(sector, kFatSect);
      fatSectors_.push_back(sector);
      continue;
    }
    size_t difatNeeded = 0;
    if (fatSectors_.size() > kHeaderDifatEntries)
      difatNeeded = (fatSectors_.size() - kHeaderDifatEntries + perDifat - 1) / perDifat;
    if (difatSectors_.size() < difatNeeded) {
      uint32_t sector = fat_.Allocate(kEndOfChain);
      if (sector == kFreeSect) return STG_E_MEDIUMFULL;
      fat_.Set(sector, kDifSect);
      difatSectors_.push_back(sector);
      continue;
    }
    break;
  }
  header_.numFatSectors = uint32_t(fatSectors_.size());
  for (uint32_t i = 0; i < kHeaderDifatEntries; ++i)
    header_.difat[i] = i < fatSectors_.size() ? fatSectors_[i] : kFreeSect;
  header_.firstDifatSector = difatSectors_.empty() ? kEndOfChain : difatSectors_[0];
  header_.numDifatSectors = uint32_t(difatSectors_.size());
  return S_OK;
}

HRESULT SectorFile::WriteFat() {
  const uint32_t bytes = SectorBytes();
  const uint32_t perDifat = header_.IdsPerSector() - 1;
  std::vector<BYTE> sector(bytes);
  HRESULT hr = S_OK;
  for (size_t k = 0; k < fatSectors_.size(); ++k) {
    // Sectors already on file are skipped unless changed; ones added since the last write are
    // always written.
    if (k < writtenFatSectors_ && !fat_.SectorDirty(uint32_t(k))) continue;
    fat_.SerializeSector(uint32_t(k), sector.data());
    hr = WriteAt(SectorOffset(fatSectors_[k], Shift()), sector.data(), bytes);
    if (FAILED(hr)) return hr;
  }
  // The DIFAT only changes when the number of FAT or DIFAT sectors does.
  if (fatSectors_.size() != writtenFatSectors_ || difatSectors_.size() != writtenDifatSectors_) {
    for (size_t d = 0; d < difatSectors_.size(); ++d) {
      ByteWriter w(sector.data(), bytes);
      for (uint32_t j = 0; j < perDifat; ++j) {
        size_t k = kHeaderDifatEntries + d * perDifat + j;
        w.PutU32(k < fatSectors_.size() ? fatSectors_[k] : kFreeSect);
      }
      // Each DIFAT sector ends with the link to the next, end-of-chain on the last.
      w.PutU32(d + 1 < difatSectors_.size() ? difatSectors_[d + 1] : kEndOfChain);
      hr = WriteAt(SectorOffset(difatSectors_[d], Shift()), sector.data(), bytes);
      if (FAILED(hr)) return hr;
    }
  }
  fat_.ClearDirty();
  writtenFatSectors_ = fatSectors_.size();
  writtenDifatSectors_ = difatSectors_.size();
  BYTE header[kHeaderBytes];
  header_.Serialize(header);
  hr = WriteAt(0, header, kHeaderBytes);
  if (FAILED(hr)) return hr;
  // The file ends with a whole last sector, and a version 4 header sector is
  // whole even in a file with no other sector.
  uint32_t last = fat_.LastUsed();
  // With no used sector, the file is one sector long, the header's.
  uint64_t wanted = last == kFreeSect ? bytes : SectorOffset(last, Shift()) + bytes;
  if (fileBytes_ < wanted) {
    ULARGE_INTEGER size;
    size.QuadPart = wanted;
    hr = lockBytes_->SetSize(size);
    if (FAILED(hr)) return hr;
    fileBytes_ = wanted;
  }
  return S_OK;
}

}  // namespace cfb
