/*
 * Holds an open compound file: the sector layer sectors_, the directory, the mini FAT and mini
 * stream, and one OpenEntry per open element. Open loads an existing file through Load; Create
 * sets up an empty one and flushes it at once. Reads and writes go through each entry's sector
 * chain, built on first use from the FAT or, for streams under the cutoff, the mini FAT over the
 * mini stream. Changes set changed_, and Flush writes directory, mini FAT and FAT. After
 * SetTransacted, Commit stores image_ to base_ and Revert reloads from it; generation_ tells
 * Relinquish whether an entry still exists.
 */
#include "platform/storage/compound_file.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/byte_codec.h"
#include "platform/storage/memory_lock_bytes.h"
#include "platform/storage/table_memory.h"
#include "platform/sync.h"

namespace cfb {

namespace {

// The most extents of a released chain that the spare entry keeps room for.
constexpr size_t kKeptChainExtents = 64;

}  // namespace

CompoundFile::CompoundFile(ILockBytes* lockBytes, bool writable)
    : lockBytes_(ComRef<ILockBytes>::Share(lockBytes)), writable_(writable) {}

CompoundFile::~CompoundFile() {
  // The bytes worked on go before the file they were read from.
  lockBytes_.Reset();
  base_.Reset();
}

HRESULT CompoundFile::Open(ILockBytes* lockBytes, bool writable, CompoundFile** out) {
  *out = nullptr;
  // With nothrow new, a failed allocation becomes STG_E_INSUFFICIENTMEMORY; the ComRef releases
  // the object when Load fails.
  ComRef<CompoundFile> file(new (std::nothrow) CompoundFile(lockBytes, writable));
  if (!file) return STG_E_INSUFFICIENTMEMORY;
  HRESULT hr = file->Load();
  if (FAILED(hr)) return hr;
  *out = file.Detach();
  return S_OK;
}

HRESULT CompoundFile::Create(ILockBytes* lockBytes, uint16_t majorVersion, CompoundFile** out) {
  *out = nullptr;
  ComRef<CompoundFile> file(new (std::nothrow) CompoundFile(lockBytes, true));
  if (!file) return STG_E_INSUFFICIENTMEMORY;
  HRESULT hr = file->sectors_.Init(lockBytes, majorVersion);
  if (SUCCEEDED(hr)) {
    // Directory entries per sector: 512 / 128 = 4 in version 3, 4,096 / 128 = 32 in version 4.
    file->directory_ = CfbDirectory(file->sectors_.SectorBytes() / kDirEntryBytes);
    file->directory_.InitEmpty();
    file->miniFat_ = SectorTable(file->sectors_.Header().IdsPerSector());
    // An empty file has no mini stream to walk, and changed_ makes the Flush below write the whole
    // file.
    file->miniStreamBuilt_ = true;
    file->changed_ = true;
    hr = file->Flush();
  }
  if (FAILED(hr)) return hr;
  *out = file.Detach();
  return S_OK;
}

void CompoundFile::SetTransacted(MemoryLockBytes* image, ILockBytes* base, bool baseWritable) {
  image_ = image;
  base_ = ComRef<ILockBytes>::Share(base);
  baseWritable_ = baseWritable;
}

HRESULT CompoundFile::Load() {
  // Revert calls this too. The sectors come first because the directory and mini FAT are read
  // through the FAT; the mini stream chain waits until first use.
  HRESULT hr = sectors_.Load(lockBytes_.Get());
  if (FAILED(hr)) return hr;
  // What a cut file lost is free space to a writer, which writes it anew.
  if (writable_) {
    sectors_.Fat().ForgetLost();
    sectors_.ClaimOwnSectors();
  }
  directory_ = CfbDirectory(sectors_.SectorBytes() / kDirEntryBytes);
  hr = LoadDirectory();
  if (FAILED(hr)) return hr;
  hr = LoadMiniFat();
  if (FAILED(hr)) return hr;
  if (writable_) miniFat_.ForgetLost();
  miniStream_.Clear();
  miniStreamBuilt_ = false;
  changed_ = false;
  return S_OK;
}

HRESULT CompoundFile::LoadDirectory() {
  directoryChain_.Clear();
  // A bad link ends the directory where it is: the entries read so far are
  // the readable part of a damaged file.
  sectors_.Fat().Walk(sectors_.Header().firstDirSector, ~uint64_t(0), &directoryChain_);
  const uint32_t bytes = sectors_.SectorBytes();
  // The directory as read ends at the end of the file too: the entries of a
  // sector cut by it are lost, not unused, and so is every one after it. A
  // storage whose tree links to one of them is then damaged (CfbDirectory).
  uint64_t kept = 0;
  uint64_t present = 0;
  uint32_t sector = 0;
  uint64_t run = 0;
  // Counts directory sectors up to the first one lying wholly past the file, and stops after a cut
  // one, which is kept. Example: with 512-byte sectors and 300 bytes of the third present, kept is
  // 3 and present 1,324, so Load sees 10 whole entries.
  while (kept < directoryChain_.Length() && directoryChain_.Locate(kept, &sector, &run)) {
    const uint64_t here = sectors_.PresentBytes(sector, 1);
    if (here == 0) break;
    ++kept;
    present += here;
    if (here < bytes) break;
  }
  directoryChain_.Truncate(kept);
  if (kept == 0) return STG_E_DOCFILECORRUPT;
  TableBuffer buffer;
  const size_t size = size_t(kept) * bytes;
  BYTE* data = buffer.Reserve(size);
  // Each step reads one run of consecutive sectors, cut so that it ends at kept.
  for (uint64_t i = 0; i < kept; i += run) {
    directoryChain_.Locate(i, &sector, &run);
    run = std::min(run, kept - i);
    HRESULT hr = sectors_.ReadSectors(sector, run, data + i * bytes, 0);
    if (FAILED(hr)) return hr;
  }
  // Sectors past this count are always rewritten by WriteDirectory.
  writtenDirectorySectors_ = size_t(kept);
  return directory_.Load(data, size_t(present), sectors_.Header().majorVersion);
}

HRESULT CompoundFile::LoadMiniFat() {
  const CfbHeader& header = sectors_.Header();
  miniFat_ = SectorTable(header.IdsPerSector());
  miniFatChain_.Clear();
  if (header.numMiniFatSectors != 0)
    sectors_.Fat().Walk(header.firstMiniFatSector, header.numMiniFatSectors, &miniFatChain_);
  const uint32_t bytes = sectors_.SectorBytes();
  TableBuffer buffer;
  uint32_t sector = 0;
  uint64_t run = 0;
  for (uint64_t i = 0; i < miniFatChain_.Length(); i += run) {
    miniFatChain_.Locate(i, &sector, &run);
    // The sectors of a run lie in ascending order: those past the end of
    // the file are its tail.
    const uint64_t present = sectors_.PresentBytes(sector, run);
    const uint64_t readable = UnitsFor(present, sectors_.Shift());
    if (readable < run && writable_) {
      // A writer's mini FAT ends there; the mini streams it does not reach
      // stay unreadable.
      miniFatChain_.Truncate(i + readable);
      run = readable;
    }
    BYTE* data = buffer.Reserve(size_t(run) * bytes);
    HRESULT hr = sectors_.ReadSectors(sector, readable, data, 0xFF);
    if (FAILED(hr)) return hr;
    const uint64_t base = miniFat_.Size();
    miniFat_.AppendSectors(data, size_t(readable));
    // Ids past the present bytes of a cut sector are lost. Example: a 2-sector run of 128 ids each
    // with 600 bytes present has both sectors readable, and the 106 ids from 150 on are lost.
    miniFat_.MarkLost(base + present / 4, readable * header.IdsPerSector() - present / 4);
    // A reader keeps the sectors past the file as lost ones; a writer's run was cut to readable,
    // so it adds none.
    miniFat_.AppendLostSectors(size_t(run - readable));
  }
  // Mini FAT sectors whose place was lost with the FAT are lost too.
  if (miniFatChain_.LostEnd()) miniFat_.AppendLostSectors(header.numMiniFatSectors - size_t(miniFatChain_.Length()));
  writtenMiniFatSectors_ = size_t(miniFatChain_.Length());
  return S_OK;
}

HRESULT CompoundFile::Acquire(uint32_t id, OpenEntry** out) {
  // The map's nodes stay where they are, so the entry's address is stable.
  OpenEntry* entry = nullptr;
  // spare_ is a node kept by an earlier Relinquish, and reusing it spares an allocation.
  if (!spare_.empty()) {
    spare_.key() = id;
    auto placed = open_.insert(std::move(spare_));
    // The id is already open: the node goes back to spare_ and the second open is refused.
    if (!placed.inserted) {
      spare_ = std::move(placed.node);
      return STG_E_ACCESSDENIED;
    }
    entry = &placed.position->second;
  } else {
    auto placed = open_.try_emplace(id);
    if (!placed.second) return STG_E_ACCESSDENIED;
    entry = &placed.first->second;
  }
  // A reused node still holds its old fields, so each one is reset.
  entry->id = id;
  entry->refs = 1;
  entry->chainBuilt = false;
  entry->chainComplete = false;
  entry->chainMini = false;
  entry->chain.Clear();
  *out = entry;
  return S_OK;
}

void CompoundFile::Relinquish(OpenEntry* entry, uint32_t generation) {
  // After a revert or the close the entry is gone with the map.
  if (!Current(generation)) return;
  // The node leaves the map only when the last reference goes.
  if (--entry->refs != 0) return;
  auto node = open_.extract(entry->id);
  // What is kept stays small: the chain of a fragmented stream goes.
  if (node.mapped().chain.Capacity() <= kKeptChainExtents) spare_ = std::move(node);
}

bool CompoundFile::InUse(uint32_t id) const {
  // Walks id and, for a storage, everything below it, and reports whether any of them is open.
  if (open_.empty()) return false;
  std::vector<uint32_t> pending(1, id);
  while (!pending.empty()) {
    uint32_t next = pending.back();
    pending.pop_back();
    if (open_.count(next) != 0) return true;
    if (directory_.Entry(next).IsStorage()) {
      const std::vector<uint32_t>& children = directory_.Children(next);
      pending.insert(pending.end(), children.begin(), children.end());
    }
  }
  return false;
}

uint64_t CompoundFile::MaxStreamSize() const {
  // Version 3 stores 32-bit sizes and allows at most 2 GB; version 4 is bound
  // by its sector ids.
  return MajorVersion() == 3 ? 0x80000000ull : (uint64_t(kMaxRegSect) << sectors_.Shift());
}

// The chains are built on first use; building one may run out of memory,
// and a read or write that went on without its chain would lose data while
// reporting success.
HRESULT CompoundFile::EnsureMiniStream() {
  if (miniStreamBuilt_) return S_OK;
  const DirEntry& root = directory_.Entry(kRootId);
  miniStream_.Clear();
  try {
    sectors_.Fat().Walk(root.start, UnitsFor(root.size, sectors_.Shift()), &miniStream_);
  } catch (const std::bad_alloc&) {
    miniStream_.Clear();
    return STG_E_INSUFFICIENTMEMORY;
  }
  miniStreamBuilt_ = true;
  return S_OK;
}

HRESULT CompoundFile::EnsureChain(OpenEntry* entry) {
  if (entry->chainBuilt) return S_OK;
  const DirEntry& e = directory_.Entry(entry->id);
  entry->chain.Clear();
  // The cutoff picks the table. Example: 100 bytes make 2 mini sectors of 64; 5,000 bytes in
  // version 3 make 10 sectors of 512.
  entry->chainMini = e.size < kMiniStreamCutoff;
  uint64_t units = UnitsFor(e.size, entry->chainMini ? kMiniSectorShift : sectors_.Shift());
  const SectorTable& table = entry->chainMini ? miniFat_ : sectors_.Fat();
  try {
    table.Walk(e.start, units, &entry->chain);
  } catch (const std::bad_alloc&) {
    entry->chain.Clear();
    return STG_E_INSUFFICIENTMEMORY;
  }
  // A walk that ended early leaves chainComplete false, and Resize refuses such a stream.
  entry->chainComplete = entry->chain.Length() == units;
  entry->chainBuilt = true;
  return S_OK;
}

HRESULT CompoundFile::ReadMini(const SectorChain& chain, uint64_t offset, BYTE* out, uint64_t count,
                               uint64_t* done) {
  *done = 0;
  HRESULT built = EnsureMiniStream();
  if (FAILED(built)) return built;
  const uint64_t miniBytes = directory_.Entry(kRootId).size;
  return chain.VisitRuns(kMiniSectorShift, offset, count, [&](uint64_t address, uint64_t bytes) {
    // A mini sector outside the mini stream's stated size, or past its chain,
    // is damage, not data; what lies before it is still delivered.
    if (address >= miniBytes) return STG_E_DOCFILECORRUPT;
    // Example: with a mini stream of 640 bytes and a run of 128 at 576, 64 bytes are read and then
    // STG_E_DOCFILECORRUPT is returned.
    uint64_t fits = std::min(bytes, miniBytes - address);
    uint64_t got = 0;
    HRESULT hr = sectors_.ReadChain(miniStream_, address, out + *done, fits, &got);
    *done += got;
    if (SUCCEEDED(hr) && fits < bytes) hr = STG_E_DOCFILECORRUPT;
    return hr;
  });
}

HRESULT CompoundFile::WriteMini(const SectorChain& chain, uint64_t offset, const BYTE* data, uint64_t count) {
  HRESULT built = EnsureMiniStream();
  if (FAILED(built)) return built;
  uint64_t written = 0;
  return chain.VisitRuns(kMiniSectorShift, offset, count, [&](uint64_t address, uint64_t bytes) {
    uint64_t put = 0;
    HRESULT hr = sectors_.WriteChain(miniStream_, address, data + written, bytes, &put);
    // written carries the position in data from one run to the next.
    written += put;
    return hr;
  });
}

HRESULT CompoundFile::ReadStream(OpenEntry* entry, uint64_t offset, void* out, ULONG count, ULONG* read) {
  *read = 0;
  const DirEntry& e = directory_.Entry(entry->id);
  // Reads past the end give S_OK and 0 bytes. Example: size 100, offset 90 and count 50 read 10
  // bytes.
  if (offset >= e.size || count == 0) return S_OK;
  uint64_t n = std::min<uint64_t>(count, e.size - offset);
  HRESULT built = EnsureChain(entry);
  if (FAILED(built)) return built;
  uint64_t done = 0;
  BYTE* bytes = static_cast<BYTE*>(out);
  HRESULT hr = entry->chainMini ? ReadMini(entry->chain, offset, bytes, n, &done)
                                : sectors_.ReadChain(entry->chain, offset, bytes, n, &done);
  *read = ULONG(done);
  return hr;
}

HRESULT CompoundFile::WriteStream(OpenEntry* entry, uint64_t offset, const void* data, ULONG count,
                                  ULONG* written) {
  *written = 0;
  if (!writable_) return STG_E_ACCESSDENIED;
  if (count == 0) return S_OK;
  uint64_t end = offset + count;
  // end < offset catches a sum that wrapped.
  if (end < offset || end > MaxStreamSize()) return STG_E_DOCFILETOOLARGE;
  if (end > directory_.Entry(entry->id).size) {
    // Growth zeroes only the gap from the old end to offset; the bytes written below are not
    // zeroed first. Example: size 10 and 5 bytes at 20 zero bytes 10 to 19.
    HRESULT hr = Resize(entry, end, offset);
    if (FAILED(hr)) return hr;
  }
  HRESULT built = EnsureChain(entry);
  if (FAILED(built)) return built;
  const BYTE* bytes = static_cast<const BYTE*>(data);
  uint64_t done = 0;
  HRESULT hr = S_OK;
  if (entry->chainMini) {
    hr = WriteMini(entry->chain, offset, bytes, count);
    // A mini write reports all its bytes or none.
    done = SUCCEEDED(hr) ? count : 0;
  } else {
    hr = sectors_.WriteChain(entry->chain, offset, bytes, count, &done);
  }
  // Set whatever the result, as a failed write may already have stored part of the data.
  changed_ = true;
  *written = ULONG(done);
  return hr;
}

HRESULT CompoundFile::ResizeStream(OpenEntry* entry, uint64_t size) {
  if (!writable_) return STG_E_ACCESSDENIED;
  if (size > MaxStreamSize()) return STG_E_DOCFILETOOLARGE;
  // zeroUpTo equal to size makes all the growth read as zeros.
  return Resize(entry, size, size);
}

HRESULT CompoundFile::ZeroStream(const OpenEntry& entry, uint64_t offset, uint64_t count) {
  if (count == 0) return S_OK;
  if (!entry.chainMini) return sectors_.ZeroChain(entry.chain, offset, count);
  // Mini streams are under the cutoff, so 4,096 zeros cover any count here.
  static const BYTE zeros[kMiniStreamCutoff] = {};
  return WriteMini(entry.chain, offset, zeros, count);
}

HRESULT CompoundFile::ResizeMiniChain(SectorChain* chain, uint64_t units) {
  uint32_t sector = 0;
  uint64_t run = 0;
  // Shrinking frees every mini sector past units and ends the chain at the new last one.
  if (units < chain->Length()) {
    for (uint64_t i = units; i < chain->Length(); ++i)
      if (chain->Locate(i, &sector, &run)) miniFat_.Free(sector);
    if (units > 0 && chain->Locate(units - 1, &sector, &run)) miniFat_.Set(sector, kEndOfChain);
    chain->Truncate(units);
    return S_OK;
  }
  while (chain->Length() < units) {
    uint32_t last = chain->Last();
    uint32_t mini = miniFat_.Allocate(last);
    // With no free mini sector left this gives STG_E_MEDIUMFULL; sectors appended earlier in this
    // loop stay in the chain.
    if (mini == kFreeSect) return STG_E_MEDIUMFULL;
    // The mini stream must reach the end of the new mini sector. Example: mini sector 20 needs 21
    // × 64 = 1,344 bytes, which is 3 regular sectors of 512.
    uint64_t reach = (uint64_t(mini) + 1) << kMiniSectorShift;
    DirEntry& root = directory_.Entry(kRootId);
    if (root.size < reach) {
      HRESULT hr = EnsureMiniStream();
      if (FAILED(hr)) return hr;
      hr = sectors_.Extend(&miniStream_, UnitsFor(reach, sectors_.Shift()));
      if (FAILED(hr)) return hr;
      // The root's start and size describe the mini stream, so both follow its growth.
      root.start = miniStream_.First();
      root.size = reach;
      directory_.MarkDirty(kRootId);
    }
    // The new sector ends the chain before the old last one links to it.
    miniFat_.Set(mini, kEndOfChain);
    if (last != kEndOfChain) miniFat_.Set(last, mini);
    chain->Append(mini);
  }
  return S_OK;
}

HRESULT CompoundFile::Resize(OpenEntry* entry, uint64_t size, uint64_t zeroUpTo) {
  HRESULT built = EnsureChain(entry);
  if (FAILED(built)) return built;
  if (!entry->chainComplete) return STG_E_DOCFILECORRUPT;
  DirEntry& e = directory_.Entry(entry->id);
  const uint64_t old = e.size;
  if (size == old) return S_OK;
  const bool oldMini = old < kMiniStreamCutoff;
  const bool newMini = size < kMiniStreamCutoff;
  const uint32_t shift = newMini ? kMiniSectorShift : sectors_.Shift();
  HRESULT hr = S_OK;
  // When the stream stays on the same side of the cutoff, its chain grows or shrinks in place.
  if (oldMini == newMini) {
    if (newMini)
      hr = ResizeMiniChain(&entry->chain, UnitsFor(size, shift));
    else if (size > old)
      hr = sectors_.Extend(&entry->chain, UnitsFor(size, shift));
    else
      sectors_.Shrink(&entry->chain, UnitsFor(size, shift));
    if (FAILED(hr)) return hr;
  } else {
    // The stream moves between the mini stream and regular sectors; what it
    // keeps is under the cutoff, so it passes through a small buffer. The new
    // place is filled before the old one is freed, so a failure loses nothing.
    BYTE kept[kMiniStreamCutoff];
    uint64_t keep = std::min(old, size);
    uint64_t got = 0;
    if (keep != 0) {
      hr = oldMini ? ReadMini(entry->chain, 0, kept, keep, &got) : sectors_.ReadChain(entry->chain, 0, kept, keep, &got);
      if (FAILED(hr)) return hr;
    }
    SectorChain fresh;
    hr = newMini ? ResizeMiniChain(&fresh, UnitsFor(size, shift)) : sectors_.Extend(&fresh, UnitsFor(size, shift));
    if (SUCCEEDED(hr) && keep != 0) {
      hr = newMini ? WriteMini(fresh, 0, kept, keep) : sectors_.WriteChain(fresh, 0, kept, keep, &got);
    }
    if (FAILED(hr)) {
      if (newMini)
        ResizeMiniChain(&fresh, 0);
      else
        sectors_.Shrink(&fresh, 0);
      return hr;
    }
    if (oldMini)
      ResizeMiniChain(&entry->chain, 0);
    else
      sectors_.Shrink(&entry->chain, 0);
    entry->chain = std::move(fresh);
    entry->chainMini = newMini;
  }
  // An emptied stream gets kEndOfChain as its start.
  e.start = entry->chain.Length() != 0 ? entry->chain.First() : kEndOfChain;
  e.size = size;
  directory_.MarkDirty(entry->id);
  changed_ = true;
  // Zeroes from the old end up to zeroUpTo, held between old and size: ResizeStream zeroes all the
  // growth, WriteStream only the gap before its offset.
  if (size > old) return ZeroStream(*entry, old, std::min(size, std::max(zeroUpTo, old)) - old);
  return S_OK;
}

HRESULT CompoundFile::CreateElement(uint32_t storage, const char16_t* name, size_t units, uint8_t type,
                                    uint32_t* id) {
  if (!writable_) return STG_E_ACCESSDENIED;
  DirEntry e;
  std::copy(name, name + units, e.name);
  e.nameUnits = uint16_t(units);
  e.type = type;
  // Storages get start 0 and their creation and modified times set now; a stream keeps kEndOfChain
  // and size 0.
  if (type == kStorage) {
    e.start = 0;
    GetSystemTimeAsFileTime(&e.ctime);
    e.mtime = e.ctime;
  }
  *id = directory_.Add(storage, e);
  // kNoStream means the directory has reached its largest count.
  if (*id == kNoStream) return STG_E_MEDIUMFULL;
  changed_ = true;
  return S_OK;
}

// Works as EnsureChain does, but into a caller's chain and without touching open entries.
HRESULT CompoundFile::StreamChain(uint32_t id, SectorChain* chain, bool* mini) const {
  const DirEntry& e = directory_.Entry(id);
  *mini = e.size < kMiniStreamCutoff;
  try {
    if (*mini)
      miniFat_.Walk(e.start, UnitsFor(e.size, kMiniSectorShift), chain);
    else
      sectors_.Fat().Walk(e.start, UnitsFor(e.size, sectors_.Shift()), chain);
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  return S_OK;
}

HRESULT CompoundFile::DestroyElement(uint32_t storage, uint32_t id) {
  if (!writable_) return STG_E_ACCESSDENIED;
  // An open element, or one below an open storage, cannot be destroyed.
  if (InUse(id)) return STG_E_ACCESSDENIED;
  std::vector<uint32_t> below;
  std::vector<uint32_t> pending(1, id);
  // Every chain is found before any sector is freed: a failure part-way must
  // not leave an entry naming sectors that are free again.
  std::vector<std::pair<SectorChain, bool>> chains;
  try {
    while (!pending.empty()) {
      uint32_t next = pending.back();
      pending.pop_back();
      // below lists id first, then every element under it.
      below.push_back(next);
      const DirEntry& e = directory_.Entry(next);
      if (e.type == kStream) {
        chains.emplace_back();
        HRESULT hr = StreamChain(next, &chains.back().first, &chains.back().second);
        if (FAILED(hr)) return hr;
      } else if (e.IsStorage()) {
        const std::vector<uint32_t>& children = directory_.Children(next);
        pending.insert(pending.end(), children.begin(), children.end());
      }
    }
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  // Mini chains go back to the mini FAT and the others to the FAT, both by resizing to nothing.
  for (auto& freed : chains) {
    if (freed.second)
      ResizeMiniChain(&freed.first, 0);
    else
      sectors_.Shrink(&freed.first, 0);
  }
  // Index 0 is id itself, which Remove takes out of storage's list. The rest only need freeing,
  // since Clear drops their lists with them.
  for (size_t i = 1; i < below.size(); ++i) directory_.Clear(below[i]);
  directory_.Remove(storage, id);
  changed_ = true;
  return S_OK;
}

HRESULT CompoundFile::WriteDirectory() {
  const uint32_t bytes = sectors_.SectorBytes();
  const uint32_t perSector = bytes / kDirEntryBytes;
  std::vector<BYTE> sector(bytes);
  for (uint64_t k = 0; k < directoryChain_.Length(); ++k) {
    // Sectors already written are skipped unless dirty; new ones are always written.
    if (k < writtenDirectorySectors_ && !directory_.SectorDirty(uint32_t(k))) continue;
    for (uint32_t j = 0; j < perSector; ++j) {
      uint64_t id = k * perSector + j;
      BYTE* at = sector.data() + j * kDirEntryBytes;
      // Ids past the directory's count come out as unused entries.
      directory_.Serialize(uint32_t(std::min<uint64_t>(id, kNoStream)), at, MajorVersion());
    }
    uint64_t done = 0;
    HRESULT hr = sectors_.WriteChain(directoryChain_, k * bytes, sector.data(), bytes, &done);
    if (FAILED(hr)) return hr;
  }
  writtenDirectorySectors_ = size_t(directoryChain_.Length());
  directory_.ClearDirty();
  return S_OK;
}

HRESULT CompoundFile::WriteMiniFat() {
  const uint32_t bytes = sectors_.SectorBytes();
  std::vector<BYTE> sector(bytes);
  for (uint64_t k = 0; k < miniFatChain_.Length(); ++k) {
    if (k < writtenMiniFatSectors_ && !miniFat_.SectorDirty(uint32_t(k))) continue;
    miniFat_.SerializeSector(uint32_t(k), sector.data());
    uint64_t done = 0;
    HRESULT hr = sectors_.WriteChain(miniFatChain_, k * bytes, sector.data(), bytes, &done);
    if (FAILED(hr)) return hr;
  }
  writtenMiniFatSectors_ = size_t(miniFatChain_.Length());
  miniFat_.ClearDirty();
  return S_OK;
}

HRESULT CompoundFile::Flush() {
  if (!writable_ || closed_ || !changed_) return S_OK;
  CfbHeader& header = sectors_.Header();
  // RebuildTrees runs first because it pads the entries to whole sectors, so the chain below gets
  // an exact count. Example: 9 entries in version 3 become 12, which is 1,536 bytes or 3 sectors.
  directory_.RebuildTrees();
  HRESULT hr = sectors_.Extend(&directoryChain_, UnitsFor(directory_.Count() * kDirEntryBytes, sectors_.Shift()));
  if (FAILED(hr)) return hr;
  header.firstDirSector = directoryChain_.First();
  hr = sectors_.Extend(&miniFatChain_, miniFat_.SectorsNeeded());
  if (FAILED(hr)) return hr;
  // An empty mini FAT is stored as no chain at all.
  header.firstMiniFatSector = miniFatChain_.Length() != 0 ? miniFatChain_.First() : kEndOfChain;
  header.numMiniFatSectors = uint32_t(miniFatChain_.Length());
  hr = sectors_.PlaceFat();
  if (FAILED(hr)) return hr;
  header.numDirSectors = header.majorVersion == 3 ? 0 : uint32_t(directoryChain_.Length());
  hr = WriteDirectory();
  if (SUCCEEDED(hr)) hr = WriteMiniFat();
  if (SUCCEEDED(hr)) hr = sectors_.WriteFat();
  if (SUCCEEDED(hr)) hr = lockBytes_->Flush();
  // changed_ stays set after any failure, so the next Flush tries again.
  if (SUCCEEDED(hr)) changed_ = false;
  return hr;
}

HRESULT CompoundFile::Commit() {
  if (closed_) return STG_E_REVERTED;
  HRESULT hr = Flush();
  // A read-only or direct file stops after Flush; otherwise the flushed image goes to base_.
  if (FAILED(hr) || !base_ || !writable_) return hr;
  if (!baseWritable_) return STG_E_ACCESSDENIED;
  return image_->StoreTo(base_.Get());
}

HRESULT CompoundFile::Revert() {
  if (closed_) return STG_E_REVERTED;
  // A direct file has nothing to go back to, and a read-only image cannot
  // have changed.
  if (!base_ || !writable_) return S_OK;
  HRESULT hr = image_->LoadFrom(base_.Get());
  if (SUCCEEDED(hr)) hr = Load();
  // The new generation makes every earlier OpenEntry stale, so a late Relinquish ignores it.
  ++generation_;
  open_.clear();
  // A file that could not be reloaded is closed.
  if (FAILED(hr)) Close();
  return hr;
}

void CompoundFile::Close() {
  if (closed_) return;
  // Only a direct file is flushed; a transacted file is neither flushed nor committed here.
  if (!base_) Flush();
  closed_ = true;
  ++generation_;
  open_.clear();
  lockBytes_.Reset();
  image_ = nullptr;
  base_.Reset();
}

}  // namespace cfb

namespace cfb {

OLECHAR* CopyElementName(const char16_t* name, size_t units) {
  // Leaves room for the terminator; the caller frees the copy with CoTaskMemFree.
  OLECHAR* copy = static_cast<OLECHAR*>(CoTaskMemAlloc((units + 1) * sizeof(OLECHAR)));
  if (copy == nullptr) return nullptr;
  std::copy(name, name + units, copy);
  copy[units] = 0;
  return copy;
}

HRESULT FillStatFromEntry(const DirEntry& entry, DWORD grfMode, DWORD grfStatFlag, STATSTG* out) {
  // Zeroed first, so pwcsName stays null under STATFLAG_NONAME.
  std::memset(out, 0, sizeof(*out));
  out->type = entry.type == kStream ? STGTY_STREAM : STGTY_STORAGE;
  // Storages report a size of 0.
  out->cbSize.QuadPart = entry.type == kStream ? entry.size : 0;
  out->mtime = entry.mtime;
  out->ctime = entry.ctime;
  out->grfMode = grfMode;
  out->clsid = entry.clsid;
  out->grfStateBits = entry.stateBits;
  if ((grfStatFlag & STATFLAG_NONAME) == 0) {
    out->pwcsName = CopyElementName(entry.name, entry.nameUnits);
    if (out->pwcsName == nullptr) return STG_E_INSUFFICIENTMEMORY;
  }
  return S_OK;
}

}  // namespace cfb
