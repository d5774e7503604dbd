/*
 * Builds compound-file images in memory for tests. Elements are added by slash-separated path, and
 * every path prefix becomes a storage. BuildImage lays out, in order, the header, FAT, DIFAT,
 * directory, mini FAT, mini stream and large streams, then links each storage's children into a
 * sibling tree of the chosen shape. CompoundFileImage keeps the bytes together with where each
 * table lies, so its offset helpers let a test find a directory entry or FAT slot and patch it
 * afterwards.
 */
#include "tests/support/compound_file_builder.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace vnf_test {

namespace {

// Chain sentinels and the special FAT marks of the format; streams shorter than kCutoff bytes are
// stored in 64-byte mini sectors instead of regular sectors.
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr uint32_t kCutoff = 4096;

// Rounds up: Units(130, 64) is 3.
uint64_t Units(uint64_t bytes, uint64_t unit) { return (bytes + unit - 1) / unit; }

// Folds ASCII lower case and the Latin-1 range 0xE0 to 0xFE, less 0xF7, by subtracting 32, so 0xE9
// compares as 0xC9; any other unit is left as it is.
char16_t Upper(char16_t c) {
  if (c >= u'a' && c <= u'z') return char16_t(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 32);
  return c;
}

// The format's order: shorter names first, then by upper-cased units.
bool NameLess(const std::u16string& a, const std::u16string& b) {
  // Length decides first, so "Z" sorts before "ab"; equal names compare not less, which keeps
  // stable_sort in insertion order for them.
  if (a.size() != b.size()) return a.size() < b.size();
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return Upper(a[i]) < Upper(b[i]);
  return false;
}

// Sibling links and color of one entry; an entry that no tree touches keeps no siblings and black.
struct Links {
  uint32_t left = kNoStream;
  uint32_t right = kNoStream;
  uint8_t color = 1;  // black
};

// Takes the middle of the sorted range as root and recurses on both halves, returning kNoStream
// for an empty range. Nodes at depth redDepth or deeper are red (0). Example with 4 ids: the root
// is index 2, index 1 and index 3 sit at depth 1, and index 0 at depth 2 is red because full is 2.
uint32_t Balance(const std::vector<int>& ids, size_t begin, size_t end, int depth, int redDepth,
                 std::vector<Links>* links) {
  if (begin >= end) return kNoStream;
  size_t middle = begin + (end - begin) / 2;
  Links& node = (*links)[size_t(ids[middle])];
  node.left = Balance(ids, begin, middle, depth + 1, redDepth, links);
  node.right = Balance(ids, middle + 1, end, depth + 1, redDepth, links);
  node.color = depth >= redDepth ? 0 : 1;
  return uint32_t(ids[middle]);
}

}  // namespace

// Reads the sequence length from the lead byte and keeps its low bits (0x3F >> extra), then
// appends 6 bits per continuation byte, stopping at the end of the text. Example: 0xC3 0xA9 gives
// 3, then (3 << 6) | 0x29 = 0xE9. Code points from 0x10000 up become surrogate pairs.
std::u16string Utf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t code = c;
    size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra != 0) code = c & (0x3F >> extra);
    for (size_t k = 1; k <= extra && i + k < text.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += extra + 1;
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(char16_t(0xD800 + (code >> 10)));
      out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(char16_t(code));
    }
  }
  return out;
}

// Entries are 128 bytes, so a 512-byte sector holds 4: id 5 lies in sector firstDirSector + 1 at
// byte 128. This relies on BuildImage laying the directory out in one contiguous run, and at()
// throws for an unknown path; the root's path is the empty string.
uint64_t CompoundFileImage::EntryOffset(const std::string& path) const {
  uint32_t id = entryIds.at(path);
  uint32_t perSector = SectorBytes() / 128;
  return SectorOffset(firstDirSector + id / perSector) + uint64_t(id % perSector) * 128;
}

// 4-byte entries: with 512-byte sectors, sector 130 is at fatSectors[1] plus 8.
uint64_t CompoundFileImage::FatEntryOffset(uint32_t sector) const {
  uint32_t perSector = SectorBytes() / 4;
  return SectorOffset(fatSectors.at(sector / perSector)) + uint64_t(sector % perSector) * 4;
}

// Little-endian, reading the highest byte first so that each shift moves earlier bytes up.
uint32_t CompoundFileImage::GetU32(uint64_t offset) const {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes.at(size_t(offset) + i);
  return value;
}

void CompoundFileImage::PutU16(uint64_t offset, uint16_t value) {
  for (int i = 0; i < 2; ++i) bytes.at(size_t(offset) + i) = uint8_t(value >> (8 * i));
}

void CompoundFileImage::PutU32(uint64_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(size_t(offset) + i) = uint8_t(value >> (8 * i));
}

void CompoundFileImage::PutU64(uint64_t offset, uint64_t value) {
  PutU32(offset, uint32_t(value));
  PutU32(offset + 4, uint32_t(value >> 32));
}

// The root is always element 0, which Ensure uses as the parent of top-level names.
CompoundFileBuilder::CompoundFileBuilder(int majorVersion) : majorVersion_(majorVersion) {
  Element root;
  root.name = u"Root Entry";
  root.storage = true;
  elements_.push_back(root);
}

// Walks the path one component at a time, making each missing prefix. Any component before the
// last is forced to be a storage, even if it was added as a stream earlier. A path already known
// returns its index, so adding it again makes no duplicate.
int CompoundFileBuilder::Ensure(const std::string& path, bool storage) {
  int parent = 0;
  size_t from = 0;
  for (;;) {
    size_t slash = path.find('/', from);
    std::string prefix = path.substr(0, slash);
    std::u16string name = Utf16(path.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    bool last = slash == std::string::npos;
    auto known = byPath_.find(prefix);
    int found = known != byPath_.end() ? known->second : -1;
    if (found < 0) {
      Element e;
      e.path = prefix;
      e.name = name;
      e.storage = !last || storage;
      e.parent = parent;
      elements_.push_back(e);
      found = int(elements_.size() - 1);
      elements_[size_t(parent)].children.push_back(found);
      byPath_[prefix] = found;
    }
    if (last) return found;
    elements_[size_t(found)].storage = true;
    parent = found;
    from = slash + 1;
  }
}

CompoundFileBuilder& CompoundFileBuilder::Storage(const std::string& path) {
  Ensure(path, true);
  return *this;
}

CompoundFileBuilder& CompoundFileBuilder::Stream(const std::string& path, const std::string& bytes) {
  // A second Stream on the same path replaces the bytes.
  elements_[size_t(Ensure(path, false))].bytes = bytes;
  return *this;
}

CompoundFileBuilder& CompoundFileBuilder::Stream(const std::string& path, const std::vector<uint8_t>& bytes) {
  return Stream(path, std::string(bytes.begin(), bytes.end()));
}

CompoundFileBuilder& CompoundFileBuilder::Shape(Siblings shape) {
  shape_ = shape;
  return *this;
}

CompoundFileImage CompoundFileBuilder::BuildImage() const {
  CompoundFileImage image;
  // Major version 4 gives 4096-byte sectors; any other gives 512.
  image.sectorShift = majorVersion_ == 4 ? 12 : 9;
  const uint32_t ss = image.SectorBytes();
  const uint32_t perFat = ss / 4;
  const size_t n = elements_.size();

  // Where every stream goes: mini sectors or a run of regular sectors.
  std::vector<uint32_t> start(n, kEndOfChain);
  // Nonempty small streams get consecutive mini sectors in element order; empty streams keep start
  // kEndOfChain.
  uint32_t miniSectors = 0;
  for (size_t i = 1; i < n; ++i) {
    const Element& e = elements_[i];
    if (e.storage || e.bytes.empty() || e.bytes.size() >= kCutoff) continue;
    start[i] = miniSectors;
    miniSectors += uint32_t(Units(e.bytes.size(), 64));
  }
  // 128 bytes per directory entry, 4 bytes of mini FAT and 64 bytes of mini stream per mini
  // sector.
  uint32_t dirSectors = uint32_t(Units(n * 128, ss));
  uint32_t miniFatSectors = uint32_t(Units(uint64_t(miniSectors) * 4, ss));
  uint32_t miniStreamSectors = uint32_t(Units(uint64_t(miniSectors) * 64, ss));
  uint32_t dataSectors = dirSectors + miniFatSectors + miniStreamSectors;
  for (size_t i = 1; i < n; ++i) {
    const Element& e = elements_[i];
    if (e.storage || e.bytes.size() < kCutoff) continue;
    dataSectors += uint32_t(Units(e.bytes.size(), ss));
  }
  // The FAT and DIFAT come first, so that damage to the data past them
  // leaves the tables whole.
  uint32_t fatCount = 0;
  uint32_t difatCount = 0;
  // The FAT must also cover its own sectors and the DIFAT's, so the counts are repeated until
  // stable. The header lists 109 FAT sectors, and each DIFAT sector lists perFat - 1 more.
  // Example: 200 data sectors of 512 bytes gives 2, then Units(202, 128) is again 2.
  for (;;) {
    uint32_t fat = uint32_t(Units(uint64_t(dataSectors) + fatCount + difatCount, perFat));
    uint32_t difat = fat > 109 ? uint32_t(Units(fat - 109, perFat - 1)) : 0;
    if (fat == fatCount && difat == difatCount) break;
    fatCount = fat;
    difatCount = difat;
  }
  const uint32_t base = fatCount + difatCount;
  const uint32_t total = base + dataSectors;
  // One sector more than the layout, for the header that precedes sector 0.
  image.bytes.assign(size_t(uint64_t(total + 1) * ss), 0);
  for (uint32_t i = 0; i < fatCount; ++i) image.fatSectors.push_back(i);
  for (uint32_t i = 0; i < difatCount; ++i) image.difatSectors.push_back(fatCount + i);
  image.firstDirSector = base;
  image.firstMiniFatSector = miniFatSectors != 0 ? base + dirSectors : kEndOfChain;
  image.firstMiniStreamSector = miniStreamSectors != 0 ? base + dirSectors + miniFatSectors : kEndOfChain;
  // Large streams follow the mini stream contiguously, in element order.
  uint32_t next = base + dirSectors + miniFatSectors + miniStreamSectors;
  for (size_t i = 1; i < n; ++i) {
    const Element& e = elements_[i];
    if (e.storage || e.bytes.size() < kCutoff) continue;
    start[i] = next;
    next += uint32_t(Units(e.bytes.size(), ss));
  }

  // Covers every slot of the FAT sectors; those past the data stay free.
  std::vector<uint32_t> fat(size_t(fatCount) * perFat, kFreeSect);
  // A count of 0 writes nothing, so an absent table leaves no chain.
  auto chain = [&](uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) fat[first + i] = i + 1 < count ? first + i + 1 : kEndOfChain;
  };
  chain(base, dirSectors);
  chain(base + dirSectors, miniFatSectors);
  chain(base + dirSectors + miniFatSectors, miniStreamSectors);
  std::vector<uint32_t> miniFat(size_t(miniFatSectors) * perFat, kFreeSect);
  for (size_t i = 1; i < n; ++i) {
    const Element& e = elements_[i];
    if (e.storage || e.bytes.empty()) continue;
    if (e.bytes.size() < kCutoff) {
      uint32_t count = uint32_t(Units(e.bytes.size(), 64));
      // Each small stream's mini FAT chain and its bytes at its place in the mini stream.
      for (uint32_t k = 0; k < count; ++k) miniFat[start[i] + k] = k + 1 < count ? start[i] + k + 1 : kEndOfChain;
      uint64_t at = image.SectorOffset(image.firstMiniStreamSector) + uint64_t(start[i]) * 64;
      std::copy(e.bytes.begin(), e.bytes.end(), image.bytes.begin() + std::ptrdiff_t(at));
    } else {
      chain(start[i], uint32_t(Units(e.bytes.size(), ss)));
      std::copy(e.bytes.begin(), e.bytes.end(), image.bytes.begin() + std::ptrdiff_t(image.SectorOffset(start[i])));
    }
  }
  // Marked after the chains, since table sectors take part in no chain.
  for (uint32_t s : image.fatSectors) fat[s] = kFatSect;
  for (uint32_t s : image.difatSectors) fat[s] = kDifSect;

  // Sibling trees.
  std::vector<Links> links(n);
  // kAsAdded keeps insertion order. Other shapes sort by the format's order; any shape but
  // kBalanced links the children as a right-only list whose first element is the child.
  std::vector<uint32_t> child(n, kNoStream);
  for (size_t i = 0; i < n; ++i) {
    std::vector<int> ids = elements_[i].children;
    if (ids.empty()) continue;
    if (shape_ != Siblings::kAsAdded)
      std::stable_sort(ids.begin(), ids.end(),
                       [&](int a, int b) { return NameLess(elements_[size_t(a)].name, elements_[size_t(b)].name); });
    if (shape_ == Siblings::kBalanced) {
      int full = 0;
      while ((size_t(1) << (full + 1)) - 1 <= ids.size()) ++full;
      child[i] = Balance(ids, 0, ids.size(), 0, full, &links);
    } else {
      for (size_t k = 0; k + 1 < ids.size(); ++k) links[size_t(ids[k])].right = uint32_t(ids[k + 1]);
      child[i] = uint32_t(ids[0]);
    }
  }

  auto put32 = [&](uint64_t at, uint32_t v) { image.PutU32(at, v); };
  for (size_t i = 0; i < n; ++i) {
    const Element& e = elements_[i];
    // The root is keyed by the empty string.
    image.entryIds[i == 0 ? std::string() : e.path] = uint32_t(i);
    uint64_t at = image.EntryOffset(i == 0 ? std::string() : e.path);
    // Names are cut to 31 units; the length field counts bytes including the terminator, so "Root
    // Entry" gives 22.
    size_t units = std::min<size_t>(e.name.size(), 31);
    for (size_t k = 0; k < units; ++k) image.PutU16(at + 2 * k, uint16_t(e.name[k]));
    image.PutU16(at + CompoundFileImage::kNameLength, uint16_t((units + 1) * 2));
    // Type 5 root, 1 storage, 2 stream; the byte after it is the color.
    image.bytes[size_t(at + CompoundFileImage::kType)] = i == 0 ? 5 : e.storage ? 1 : 2;
    image.bytes[size_t(at + CompoundFileImage::kType + 1)] = links[i].color;
    put32(at + CompoundFileImage::kLeft, links[i].left);
    put32(at + CompoundFileImage::kRight, links[i].right);
    put32(at + CompoundFileImage::kChild, child[i]);
    // The root's start and size describe the mini stream; storages keep zero for both.
    if (i == 0) {
      put32(at + CompoundFileImage::kStart, image.firstMiniStreamSector);
      image.PutU64(at + CompoundFileImage::kSize, uint64_t(miniSectors) * 64);
    } else if (!e.storage) {
      put32(at + CompoundFileImage::kStart, start[i]);
      image.PutU64(at + CompoundFileImage::kSize, e.bytes.size());
    }
  }
  // Unused slots in the last directory sector still get no-stream links.
  for (size_t i = n; i < size_t(dirSectors) * (ss / 128); ++i) {
    uint64_t at = image.SectorOffset(base) + i * 128;
    put32(at + CompoundFileImage::kLeft, kNoStream);
    put32(at + CompoundFileImage::kRight, kNoStream);
    put32(at + CompoundFileImage::kChild, kNoStream);
  }
  // With no mini FAT, the vector is empty and the kEndOfChain offset is never used.
  for (size_t i = 0; i < miniFat.size(); ++i) put32(image.SectorOffset(image.firstMiniFatSector) + 4 * i, miniFat[i]);
  for (size_t i = 0; i < fat.size(); ++i) put32(image.FatEntryOffset(uint32_t(i)), fat[i]);
  // FAT sector numbers from index 109 on, perFat - 1 per DIFAT sector, whose last slot chains to
  // the next DIFAT sector or ends.
  for (uint32_t d = 0; d < difatCount; ++d) {
    uint64_t at = image.SectorOffset(image.difatSectors[d]);
    for (uint32_t k = 0; k + 1 < perFat; ++k) {
      size_t index = 109 + size_t(d) * (perFat - 1) + k;
      put32(at + 4 * k, index < image.fatSectors.size() ? image.fatSectors[index] : kFreeSect);
    }
    put32(at + 4 * (perFat - 1), d + 1 < difatCount ? image.difatSectors[d + 1] : kEndOfChain);
  }

  // Header fields: signature, minor version, major version, byte order mark, sector shift, mini
  // sector shift 6 (64 bytes), directory count (version 4 only), FAT count, first directory
  // sector, cutoff, mini FAT start and count, DIFAT start and count, and the first 109 FAT sector
  // numbers.
  static const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy(kSignature, kSignature + 8, image.bytes.begin());
  image.PutU16(24, 0x3E);
  image.PutU16(26, uint16_t(majorVersion_));
  image.PutU16(28, 0xFFFE);
  image.PutU16(30, uint16_t(image.sectorShift));
  image.PutU16(32, 6);
  put32(40, majorVersion_ == 4 ? dirSectors : 0);
  put32(44, fatCount);
  put32(48, base);
  put32(56, kCutoff);
  put32(60, image.firstMiniFatSector);
  put32(64, miniFatSectors);
  put32(68, difatCount != 0 ? image.difatSectors[0] : kEndOfChain);
  put32(72, difatCount);
  for (uint32_t i = 0; i < 109; ++i) put32(76 + 4 * i, i < fatCount ? image.fatSectors[i] : kFreeSect);
  return image;
}

// False when the open, the write or the close fails.
bool CompoundFileBuilder::WriteTo(const std::string& path) const {
  std::vector<uint8_t> bytes = Build();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace vnf_test
