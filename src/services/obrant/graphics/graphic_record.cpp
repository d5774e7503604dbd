/*
 * Reads and writes one graphic record. Read runs ReadHeader, which collects and decodes the type
 * and version words, then ReadBody, which sends blobs to ReadBlob and other types to their
 * registered body functions. The owned flag decides what Clear frees, so type_ must still be the
 * type the object was read as when Clear runs.
 */
#include "services/obrant/graphics/graphic_record.h"

#include "platform/byte_codec.h"
#include "services/obrant/divere3v/c_heap.h"
#include "services/obrant/graphics/graphic_record_body.h"
#include "services/obrant/graphics/graphic_record_type.h"
#include "services/obrant/graphics/record_io.h"

namespace {

// Two u16 words: the type, then the version.
constexpr ULONG kHeaderBytes = 4;

}  // namespace

GraphicRecord::GraphicRecord(IStream* stream)
    : type_(0), version_(0), size_(0), data_(nullptr), object_(nullptr), owned_(FALSE) {
  // The result is dropped; a caller learns of a failed read only from type(), object() and
  // owned().
  if (stream != nullptr) Read(stream, nullptr);
}

GraphicRecord::~GraphicRecord() { Clear(); }

HRESULT GraphicRecord::Read(IStream* stream, IMemAllocator* allocator) {
  ULONG delivered = 0;
  HRESULT hr = ReadHeader(stream, &delivered);
  if (hr != S_OK) return hr;
  return ReadBody(stream, allocator);
}

HRESULT GraphicRecord::ReadHeader(IStream* stream, ULONG* delivered) {
  if (owned_) Clear();
  if (delivered != nullptr) *delivered = 0;
  BYTE header[kHeaderBytes];
  ULONG got = 0;
  HRESULT hr = S_OK;
  // A stream may give fewer bytes than asked for. A zero count ends the loop at the end of the
  // stream, and a count above what was asked for also stops it before the header could be overrun.
  while (got < kHeaderBytes) {
    ULONG part = 0;
    hr = stream->Read(header + got, kHeaderBytes - got, &part);
    if (FAILED(hr) || part == 0 || part > kHeaderBytes - got) break;
    got += part;
  }
  if (delivered != nullptr) *delivered = got;
  if (FAILED(hr)) return hr;
  if (got < kHeaderBytes) return E_FAIL;
  ByteReader in(header, got);
  in.ReadU16(&type_);
  in.ReadU16(&version_);
  return S_OK;
}

HRESULT GraphicRecord::ReadBlob(IStream* stream) {
  ULONG size = 0;
  HRESULT hr = ReadU32(stream, &size);
  if (hr != S_OK) return hr;
  // Cleared only once the size word has been read, so a failed size read keeps the earlier
  // contents.
  Clear();
  // The size comes from the document: it is capped before anything is
  // allocated, and the bytes must all be there.
  if (size > kMaxRecordArrayBytes) return E_FAIL;
  void* bytes = nullptr;
  // A size of 0 allocates nothing, yet the holder still counts as owning, with a NULL data
  // pointer.
  if (size != 0) {
    bytes = CHeapAlloc(size);
    if (bytes == nullptr) return E_OUTOFMEMORY;
    hr = ReadExact(stream, bytes, size);
    if (hr != S_OK) {
      CHeapFree(bytes);
      return hr;
    }
  }
  size_ = size;
  data_ = bytes;
  owned_ = TRUE;
  return S_OK;
}

HRESULT GraphicRecord::ReadBody(IStream* stream, IMemAllocator* allocator) {
  if (type_ == kBlobRecord) return ReadBlob(stream);
  const GraphicRecordBody* body = FindGraphicRecordBody(type_);
  if (body == nullptr) return S_OK;
  if (owned_) Clear();
  void* object = nullptr;
  HRESULT hr = body->read(stream, version_, &object, allocator);
  // A failed body leaves no object, not even the one of an earlier record.
  object_ = hr == S_OK ? object : nullptr;
  // The holder owns the object only when its type has a destroy function; objects of types 2 and 4
  // stay for the caller.
  owned_ = object_ != nullptr && body->destroy != nullptr;
  if (hr != S_OK) {
    // This reads the u32 that Write adds after a failed body; its result is ignored and the body's
    // error is returned.
    ULONG marker;
    ReadU32(stream, &marker);
  }
  return hr;
}

HRESULT GraphicRecord::Write(IStream* stream, USHORT type, USHORT version, void* data, ULONG size) {
  // Write only points at what it is given and never owns it, so a later Clear leaves it alone.
  if (owned_) Clear();
  type_ = type;
  version_ = version;
  size_ = size;
  data_ = data;
  HRESULT hr = WriteU16(stream, type);
  if (hr == S_OK) hr = WriteU16(stream, version);
  if (hr == S_OK) {
    if (type == kBlobRecord) {
      hr = WriteU32(stream, size);
      if (hr == S_OK && size != 0) hr = WriteExact(stream, data, size);
    } else if (const GraphicRecordBody* body = FindGraphicRecordBody(type)) {
      hr = body->write(stream, data);
    }
  }
  if (hr != S_OK) WriteU32(stream, 0);
  return hr;
}

HRESULT GraphicRecord::Clear() {
  if (!owned_) return S_OK;
  if (type_ == kBlobRecord) {
    CHeapFree(data_);
    data_ = nullptr;
    size_ = 0;
  } else if (object_ != nullptr) {
    const GraphicRecordBody* body = FindGraphicRecordBody(type_);
    if (body != nullptr && body->destroy != nullptr) body->destroy(object_);
  }
  object_ = nullptr;
  owned_ = FALSE;
  return S_OK;
}

void* GraphicRecord::TakeObject() {
  // For a blob, size_ stays set after its bytes are handed out.
  void* object = type_ == kBlobRecord ? data_ : object_;
  if (type_ == kBlobRecord) data_ = nullptr;
  object_ = nullptr;
  owned_ = FALSE;
  return object;
}
