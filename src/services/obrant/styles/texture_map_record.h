// TextureMapRecord: one image mapped onto a surface (a texture, a bump map or
// a side of a skybox), with its stream form inside the style attribute set
// stream.
#pragma once

#include "platform/com.h"
#include "services/obrant/graphics/color_rgba.h"

// Bits of TextureMapRecord::flags; other bits are carried unchanged.
constexpr ULONG kTextureMirrorMask = 0x3;
constexpr ULONG kTextureTransparentBackground = 0x4;  // transparentColor applies
constexpr ULONG kTextureWorldUnits = 0x80;            // the scale is in world units

// The largest image block data and table that a stream may announce; a
// larger count fails the load before anything is read. Far above what any
// writer makes, far below what would exhaust memory.
constexpr ULONG kMaxTextureImageBytes = 256u << 20;
constexpr ULONG kMaxTextureTableCount = 16u << 20;

// The table that may follow an image block: count n, one stored word of the
// first array and n words in each of the three others. Nothing in the system
// interprets it; it is carried from load to save.
struct TextureImageTable {
  ULONG count = 0;
  ULONG first = 0;
  ULONG* arrays[3] = {nullptr, nullptr, nullptr};  // from CHeapAlloc, count words each
  ~TextureImageTable();
};

// Opaque image data carried from load to save: seven header words, of which
// the seventh is the byte length of the data, the data and an optional
// table.
struct TextureImageBlock {
  static constexpr int kHeaderWords = 7;
  static constexpr ULONG kHeaderBytes = 4 * kHeaderWords;

  ULONG header[kHeaderWords] = {};
  BYTE* data = nullptr;  // from CHeapAlloc, header[6] bytes
  TextureImageTable* table = nullptr;
  ~TextureImageBlock();

  ULONG DataLength() const { return header[kHeaderWords - 1]; }
  // The block as CompareBlobs sees it: the header words in their stored byte
  // order, then the data.
  ULONG HeldBytes() const { return kHeaderBytes + DataLength(); }
  BYTE ByteAt(ULONG offset) const;
};

// TRUE when both blocks are present, their size words (the first header
// word) are equal and that many bytes from the start of each are equal. A size
// word beyond what a block holds compares only the bytes held, and the blocks
// then differ unless both hold the same number.
BOOL CompareBlobs(const TextureImageBlock* a, const TextureImageBlock* b);

class TextureMapRecord {
 public:
  // The defaults: no name and no image block.
  TextureMapRecord();
  ~TextureMapRecord();
  TextureMapRecord(const TextureMapRecord&) = delete;
  TextureMapRecord& operator=(const TextureMapRecord&) = delete;

  // Every field to its default; the record must hold no name and no block.
  void SetDefaults();
  // Frees the name and the image block, so the record holds neither.
  void Release();
  // Copies every field, duplicating the file name; the target ends without an
  // image block, even when the source has one. Assign frees the target's name
  // and block first. E_OUTOFMEMORY, with the target left without a name, when
  // the name cannot be duplicated.
  HRESULT CopyConstruct(const TextureMapRecord& source);
  HRESULT Assign(const TextureMapRecord& source);
  // NULL drops the name. E_OUTOFMEMORY leaves the old name.
  HRESULT SetFileName(const WCHAR* name);

  // The stream form: the fields, has-name and the name, has-image and the
  // block with has-table and the table. A presence word other than 0 or 1
  // fails with E_FAIL; so does a stream that ends early. A failed load keeps
  // the fields read before the failure but none of the name, block or table
  // that it read. A stored name whose file cannot be opened is replaced by the
  // file the image search finds, when it finds one.
  HRESULT Load(IStream* stream);
  // Writes the found path in place of a stored name whose file cannot be
  // opened; the record keeps its name. Returns the first failed write.
  HRESULT Save(IStream* stream) const;
  // File names compared with case, then flags, floats and colour exactly,
  // reserved words, and the image blocks by CompareBlobs. The run-time word
  // takes no part.
  BOOL IsEqual(const TextureMapRecord& other) const;

  ULONG flags;
  ULONG runtimeWord;  // the running program's; never stored, not compared
  float scaleU;
  float scaleV;
  float offsetU;
  float offsetV;
  float rotation;
  float weight;  // blend weight of a texture, height of a bump map
  ColorRGBA transparentColor;
  LONG reserved1;
  LONG reserved2;
  LONG reserved3;
  LONG reserved4;
  WCHAR* fileName;  // from CHeapAlloc, terminated; NULL for none
  TextureImageBlock* imageBlock;
};
