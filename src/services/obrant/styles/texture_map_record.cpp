/*
 * Reads, writes, copies and compares a texture map record: scale, offset, rotation, weight and
 * colour fields, four reserved words, an optional file name, and an optional image block that may
 * carry a table of word arrays. On the stream come flags, a zero word, six floats, the colour, the
 * four words, then a presence word before the name and one before the image block. When the stored
 * file name cannot be opened, both Load and Save use the file the image search finds in its place.
 * Names, image data and arrays live on the C heap; blocks and tables are made with new.
 */
#include "services/obrant/styles/texture_map_record.h"

#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "platform/byte_codec.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/text.h"
#include "services/obrant/divere3v/c_heap.h"
#include "services/obrant/graphics/record_io.h"
#include "services/obrant/out_of_memory_guard.h"
#include "services/obrant/gwide_string.h"
#include "services/obrant/styles/image_search.h"

namespace {

// The result buffer that a record gives the image search.
constexpr DWORD kImageSearchBufferBytes = 1024;

// The copy includes the terminating NUL; NULL when the heap has no room.
WCHAR* DuplicateText(const WCHAR* text) {
  const size_t units = wcslen(text) + 1;
  WCHAR* copy = static_cast<WCHAR*>(CHeapAlloc(units * sizeof(WCHAR)));
  if (copy != nullptr) std::memcpy(copy, text, units * sizeof(WCHAR));
  return copy;
}

// The file the image search finds for name when name cannot be opened for
// reading, as a heap text; NULL when name opens or nothing is found. When
// memory runs out, std::bad_alloc, as from the search itself: the stored
// name kept for want of room would pass for a file not found.
WCHAR* SubstituteImageFile(const WCHAR* name) {
  // A name that opens for reading is kept; only an unreadable one is searched for.
  if (_waccess(name, ACCESS_READ) == 0) return nullptr;
  // With length -1 the size counts the terminating NUL, so the buffer below holds it.
  const int ansiSize = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (ansiSize <= 0) return nullptr;
  std::vector<char> ansi(static_cast<size_t>(ansiSize));
  WideCharToMultiByte(CP_ACP, 0, name, -1, ansi.data(), ansiSize, nullptr, nullptr);
  char found[kImageSearchBufferBytes];
  // A failed search throws through ThrowOnShortage when the last error is a shortage; any other
  // failure counts as nothing found.
  if (FindImageFile(ansi.data(), sizeof found, found) == 0) {
    ThrowOnShortage(LONG(GetLastError()));
    return nullptr;
  }
  if (found[0] == 0) return nullptr;
  const int wideSize = MultiByteToWideChar(CP_ACP, 0, found, -1, nullptr, 0);
  if (wideSize <= 0) return nullptr;
  WCHAR* wide = static_cast<WCHAR*>(CHeapAlloc(size_t(wideSize) * sizeof(WCHAR)));
  if (wide == nullptr) throw std::bad_alloc();
  MultiByteToWideChar(CP_ACP, 0, found, -1, wide, wideSize);
  return wide;
}

// The wide string's stream form: the unit count, then the units.
HRESULT WriteName(IStream* stream, const WCHAR* name) {
  const size_t length = wcslen(name);
  // Keeps 4 + length * 2 within what the ULONG passed to WriteExact can hold.
  if (length > 0x7FFFFFFF / sizeof(WCHAR)) return E_INVALIDARG;
  // A 4-byte count, then 2 bytes per unit: "ab" takes 8 bytes.
  std::vector<BYTE> bytes(4 + length * 2);
  ByteWriter out(bytes.data(), bytes.size());
  out.PutU32(uint32_t(length));
  for (size_t i = 0; i < length; ++i) out.PutU16(uint16_t(name[i]));
  return WriteExact(stream, bytes.data(), ULONG(bytes.size()));
}

// count little-endian words into a heap array, allocated as they arrive.
HRESULT ReadWords(IStream* stream, ULONG count, ULONG** words) {
  BYTE* bytes = nullptr;
  // ReadTable bounds count by kMaxTextureTableCount before this runs.
  HRESULT hr = ReadAllocated(stream, count * 4, &bytes);
  *words = reinterpret_cast<ULONG*>(bytes);
  if (hr != S_OK) return hr;
  // Decoded in place: each word is read before it is overwritten.
  ByteReader in(bytes, 4 * size_t(count));
  for (ULONG i = 0; i < count; ++i) {
    ULONG word = 0;
    in.ReadU32(&word);
    (*words)[i] = word;
  }
  return S_OK;
}

HRESULT ReadTable(IStream* stream, TextureImageTable* table) {
  HRESULT hr = ReadU32(stream, &table->count);
  // A count over the limit fails before any array is allocated.
  if (hr == S_OK && table->count > kMaxTextureTableCount) hr = E_FAIL;
  if (hr == S_OK) hr = ReadU32(stream, &table->first);
  // Every array of the table gets count words; reading stops at the first failure.
  for (ULONG*& array : table->arrays)
    if (hr == S_OK) hr = ReadWords(stream, table->count, &array);
  return hr;
}

HRESULT ReadImageBlock(IStream* stream, TextureImageBlock* block) {
  HRESULT hr = S_OK;
  for (ULONG& word : block->header)
    if (hr == S_OK) hr = ReadU32(stream, &word);
  // DataLength comes from the header words just read, and is bounded before anything is allocated.
  if (hr == S_OK && block->DataLength() > kMaxTextureImageBytes) hr = E_FAIL;
  if (hr == S_OK) hr = ReadAllocated(stream, block->DataLength(), &block->data);
  ULONG hasTable = 0;
  if (hr == S_OK) hr = ReadPresenceWord(stream, &hasTable);
  // Only a presence word of 1 means a table follows.
  if (hr == S_OK && hasTable == 1) {
    // The block owns the table, and its destructor deletes it even after a failed read.
    block->table = new (std::nothrow) TextureImageTable;
    hr = block->table == nullptr ? E_OUTOFMEMORY : ReadTable(stream, block->table);
  }
  return hr;
}

HRESULT WriteImageBlock(IStream* stream, const TextureImageBlock& block) {
  HRESULT hr = S_OK;
  for (ULONG word : block.header)
    if (hr == S_OK) hr = WriteU32(stream, word);
  // A block with no data part writes nothing between its header and the presence word.
  if (hr == S_OK && block.DataLength() != 0) hr = WriteExact(stream, block.data, block.DataLength());
  if (hr == S_OK) hr = WriteU32(stream, block.table != nullptr ? 1 : 0);
  if (hr != S_OK || block.table == nullptr) return hr;
  const TextureImageTable& table = *block.table;
  hr = WriteU32(stream, table.count);
  if (hr == S_OK) hr = WriteU32(stream, table.first);
  // The arrays follow one another, count words each, in the order ReadTable reads them.
  for (const ULONG* array : table.arrays)
    for (ULONG i = 0; hr == S_OK && i < table.count; ++i) hr = WriteU32(stream, array[i]);
  return hr;
}

}  // namespace

TextureImageTable::~TextureImageTable() {
  for (ULONG* array : arrays) CHeapFree(array);
}

TextureImageBlock::~TextureImageBlock() {
  CHeapFree(data);
  delete table;
}

BYTE TextureImageBlock::ByteAt(ULONG offset) const {
  // Header bytes come low byte first: offset 5 is header[1] >> 8, the second byte of the second
  // word.
  if (offset < kHeaderBytes) return BYTE(header[offset / 4] >> (8 * (offset % 4)));
  return data[offset - kHeaderBytes];
}

// header[0] is the size both must share; the bytes compared are the lesser of that size and the
// bytes each block holds, header included. Size 100 with 80 bytes held in each compares 80 through
// ByteAt.
BOOL CompareBlobs(const TextureImageBlock* a, const TextureImageBlock* b) {
  if (a == nullptr || b == nullptr || a->header[0] != b->header[0]) return FALSE;
  const ULONG size = a->header[0];
  const ULONG heldA = size < a->HeldBytes() ? size : a->HeldBytes();
  const ULONG heldB = size < b->HeldBytes() ? size : b->HeldBytes();
  if (heldA != heldB) return FALSE;
  for (ULONG i = 0; i < heldA; ++i)
    if (a->ByteAt(i) != b->ByteAt(i)) return FALSE;
  return TRUE;
}

TextureMapRecord::TextureMapRecord() : fileName(nullptr), imageBlock(nullptr) { SetDefaults(); }

TextureMapRecord::~TextureMapRecord() { Release(); }

// Sets the pointers to NULL without freeing them, so it may only run when they own nothing, as in
// the constructor.
void TextureMapRecord::SetDefaults() {
  flags = 0;
  runtimeWord = 0;
  scaleU = 1.0f;
  scaleV = 1.0f;
  offsetU = 0.0f;
  offsetV = 0.0f;
  rotation = 0.0f;
  weight = 1.0f;
  transparentColor = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
  reserved1 = 0;
  reserved2 = 0;
  reserved3 = 0x7FFFFFFF;
  reserved4 = 0x7FFFFFFF;
  fileName = nullptr;
  imageBlock = nullptr;
}

// Frees what the record owns and clears runtimeWord; the other fields stay.
void TextureMapRecord::Release() {
  CHeapFree(fileName);
  fileName = nullptr;
  delete imageBlock;
  imageBlock = nullptr;
  runtimeWord = 0;
}

HRESULT TextureMapRecord::CopyConstruct(const TextureMapRecord& source) { return Assign(source); }

HRESULT TextureMapRecord::Assign(const TextureMapRecord& source) {
  if (&source == this) {
    delete imageBlock;
    imageBlock = nullptr;
    return S_OK;
  }
  // Release frees this record's name and block first; the source's image block is not copied, so
  // the copy has none.
  Release();
  flags = source.flags;
  runtimeWord = source.runtimeWord;
  scaleU = source.scaleU;
  scaleV = source.scaleV;
  offsetU = source.offsetU;
  offsetV = source.offsetV;
  rotation = source.rotation;
  weight = source.weight;
  transparentColor = source.transparentColor;
  reserved1 = source.reserved1;
  reserved2 = source.reserved2;
  reserved3 = source.reserved3;
  reserved4 = source.reserved4;
  // When the heap has no room for the name, every other field is already copied and the name is
  // left NULL.
  return SetFileName(source.fileName);
}

HRESULT TextureMapRecord::SetFileName(const WCHAR* name) {
  // The copy is made before the old name is freed, so E_OUTOFMEMORY keeps the old name; a NULL
  // name clears it.
  WCHAR* copy = nullptr;
  if (name != nullptr) {
    copy = DuplicateText(name);
    if (copy == nullptr) return E_OUTOFMEMORY;
  }
  CHeapFree(fileName);
  fileName = copy;
  return S_OK;
}

HRESULT TextureMapRecord::Load(IStream* stream) {
  ULONG unused = 0;
  ULONG reserved[4];
  HRESULT hr = ReadU32(stream, &flags);
  // The second word is read and dropped; Save writes 0 there.
  if (hr == S_OK) hr = ReadU32(stream, &unused);
  for (float* value : {&scaleU, &scaleV, &offsetU, &offsetV, &rotation, &weight})
    if (hr == S_OK) hr = ReadF32(stream, value);
  if (hr == S_OK) hr = ReadColorRGBA(stream, &transparentColor);
  // Collected locally and stored only when all four are read, though flags and the floats may
  // already have been overwritten by then.
  for (int i = 0; i < 4 && hr == S_OK; ++i) hr = ReadU32(stream, &reserved[i]);
  if (hr == S_OK) {
    reserved1 = LONG(reserved[0]);
    reserved2 = LONG(reserved[1]);
    reserved3 = LONG(reserved[2]);
    reserved4 = LONG(reserved[3]);
  }
  runtimeWord = 0;

  ULONG hasName = 0;
  if (hr == S_OK) hr = ReadPresenceWord(stream, &hasName);
  WCHAR* name = nullptr;
  if (hr == S_OK && hasName == 1) {
    // GWideString signals a shortage with GMemoryException, turned here into E_OUTOFMEMORY.
    try {
      GWideString text;
      hr = text.ReadFromStream(stream);
      if (hr == S_OK) {
        name = DuplicateText(text.Text());
        if (name == nullptr) hr = E_OUTOFMEMORY;
      }
    } catch (const GMemoryException&) {
      hr = E_OUTOFMEMORY;
    }
    if (hr == S_OK) {
      // The search's shortage goes on to the caller, without the name.
      WCHAR* found = nullptr;
      try {
        found = SubstituteImageFile(name);
      } catch (...) {
        CHeapFree(name);
        throw;
      }
      if (found != nullptr) {
        CHeapFree(name);
        name = found;
      }
    }
  }

  // On any failure before this point, the record keeps its previous file name.
  if (hr != S_OK) {
    CHeapFree(name);
    return hr;
  }
  // The name read stays on the record whatever follows: the image block is
  // data that nothing reads, and a record whose block fails is still the
  // texture of that file.
  if (hasName == 1) {
    CHeapFree(fileName);
    fileName = name;
  }

  ULONG hasImage = 0;
  // hr is reset here: the name part succeeded.
  hr = ReadPresenceWord(stream, &hasImage);
  TextureImageBlock* block = nullptr;
  if (hr == S_OK && hasImage == 1) {
    block = new (std::nothrow) TextureImageBlock;
    hr = block == nullptr ? E_OUTOFMEMORY : ReadImageBlock(stream, block);
  }
  // A failed block is dropped and the old imageBlock kept, while fileName has already been
  // replaced.
  if (hr != S_OK) {
    delete block;
    return hr;
  }
  // When the stream has no image block, block is NULL and the old one is deleted.
  delete imageBlock;
  imageBlock = block;
  return S_OK;
}

HRESULT TextureMapRecord::Save(IStream* stream) const {
  HRESULT hr = WriteU32(stream, flags);
  if (hr == S_OK) hr = WriteU32(stream, 0);
  for (float value : {scaleU, scaleV, offsetU, offsetV, rotation, weight})
    if (hr == S_OK) hr = WriteF32(stream, value);
  if (hr == S_OK) hr = WriteColorRGBA(stream, transparentColor);
  for (LONG value : {reserved1, reserved2, reserved3, reserved4})
    if (hr == S_OK) hr = WriteU32(stream, ULONG(value));
  if (hr == S_OK) hr = WriteU32(stream, fileName != nullptr ? 1 : 0);
  if (hr == S_OK && fileName != nullptr) {
    // The found name is what goes to the stream; the record keeps its own. A throw from the search
    // happens before anything needs freeing.
    WCHAR* found = SubstituteImageFile(fileName);
    try {
      hr = WriteName(stream, found != nullptr ? found : fileName);
    } catch (...) {
      CHeapFree(found);
      throw;
    }
    CHeapFree(found);
  }
  if (hr == S_OK) hr = WriteU32(stream, imageBlock != nullptr ? 1 : 0);
  if (hr == S_OK && imageBlock != nullptr) hr = WriteImageBlock(stream, *imageBlock);
  return hr;
}

// Names are compared unit by unit, so case counts; runtimeWord takes no part.
BOOL TextureMapRecord::IsEqual(const TextureMapRecord& other) const {
  if ((fileName == nullptr) != (other.fileName == nullptr)) return FALSE;
  if (fileName != nullptr) {
    const size_t length = wcslen(fileName);
    if (length != wcslen(other.fileName) || std::memcmp(fileName, other.fileName, length * sizeof(WCHAR)) != 0)
      return FALSE;
  }
  if (flags != other.flags) return FALSE;
  if (scaleU != other.scaleU || scaleV != other.scaleV || offsetU != other.offsetU || offsetV != other.offsetV ||
      rotation != other.rotation || weight != other.weight || !transparentColor.IsEqual(other.transparentColor))
    return FALSE;
  if (reserved1 != other.reserved1 || reserved2 != other.reserved2 || reserved3 != other.reserved3 ||
      reserved4 != other.reserved4)
    return FALSE;
  // Two absent blocks are equal; one absent block makes the records differ.
  if (imageBlock == nullptr || other.imageBlock == nullptr) return imageBlock == other.imageBlock;
  return CompareBlobs(imageBlock, other.imageBlock);
}
