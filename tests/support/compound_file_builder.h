// Test-only writer of compound files from a short description of their
// storages and streams:
//
//   std::vector<uint8_t> bytes = vnf_test::CompoundFileBuilder()
//       .Stream("BODYSTORE/Body1p_b", "")
//       .Stream("Display/Styles/DefaultStyles", std::string("\x01\0\0\0", 4))
//       .Build();
//
// It writes the format itself, without the platform layer, so a test of the
// reader does not rest on the engine's own writer. The layout is plain and
// known (header, FAT, DIFAT, directory, mini FAT, mini stream, each stream in
// one run), and BuildImage reports where everything went, so that a test
// can damage a chosen field.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vnf_test {

struct CompoundFileImage {
  std::vector<uint8_t> bytes;
  uint32_t sectorShift = 9;
  uint32_t firstDirSector = 0;
  uint32_t firstMiniFatSector = 0;   // 0xFFFFFFFE when there is no mini stream
  uint32_t firstMiniStreamSector = 0;
  std::vector<uint32_t> fatSectors;
  std::vector<uint32_t> difatSectors;
  std::map<std::string, uint32_t> entryIds;  // by path; the root is ""

  // Directory entry fields, as byte offsets within an entry.
  static constexpr uint32_t kNameLength = 64;
  static constexpr uint32_t kType = 66;
  static constexpr uint32_t kLeft = 68;
  static constexpr uint32_t kRight = 72;
  static constexpr uint32_t kChild = 76;
  static constexpr uint32_t kStart = 116;
  static constexpr uint32_t kSize = 120;

  uint32_t SectorBytes() const { return 1u << sectorShift; }
  uint64_t SectorOffset(uint32_t sector) const { return (uint64_t(sector) + 1) << sectorShift; }
  uint64_t EntryOffset(const std::string& path) const;
  uint64_t FatEntryOffset(uint32_t sector) const;
  uint32_t StartSector(const std::string& path) const { return GetU32(EntryOffset(path) + kStart); }

  uint32_t GetU32(uint64_t offset) const;
  void PutU16(uint64_t offset, uint16_t value);
  void PutU32(uint64_t offset, uint32_t value);
  void PutU64(uint64_t offset, uint64_t value);
};

class CompoundFileBuilder {
 public:
  // How each storage's children are linked: a balanced red-black tree (as a
  // careful writer does), one right-leaning chain in name order (as some
  // writers do, as deep as the child count), or one chain in the order the
  // children were added, whatever their names (an unordered tree).
  enum class Siblings { kBalanced, kRightChain, kAsAdded };

  // majorVersion 3 (512-byte sectors) or 4 (4,096-byte sectors).
  explicit CompoundFileBuilder(int majorVersion = 3);

  // Paths are names separated by '/', in UTF-8; storages on the way are added.
  CompoundFileBuilder& Storage(const std::string& path);
  CompoundFileBuilder& Stream(const std::string& path, const std::string& bytes);
  CompoundFileBuilder& Stream(const std::string& path, const std::vector<uint8_t>& bytes);
  CompoundFileBuilder& Shape(Siblings shape);

  CompoundFileImage BuildImage() const;
  std::vector<uint8_t> Build() const { return BuildImage().bytes; }
  // False when the file cannot be written.
  bool WriteTo(const std::string& path) const;

 private:
  struct Element {
    std::string path;
    std::u16string name;
    bool storage = false;
    std::string bytes;
    int parent = -1;
    std::vector<int> children;  // in the order they were added
  };

  int Ensure(const std::string& path, bool storage);

  int majorVersion_;
  Siblings shape_ = Siblings::kBalanced;
  std::vector<Element> elements_;  // [0] is the root
  std::map<std::string, int> byPath_;
};

// UTF-8 to UTF-16 for names and paths in tests (no validation).
std::u16string Utf16(const std::string& text);

}  // namespace vnf_test
