#include "services/obrant/gcompressed_stream.h"

#include <zlib.h>

#include <cstring>

#include "platform/byte_codec.h"
#include "platform/com_object.h"
#include "platform/storage.h"
#include "services/obrant/stream_io.h"

GCompressedStream::GCompressedStream(IStream* inner)
    : readLeft_(0),
      writeFree_(kCompressedBlockSize),
      compressedCapacity_(kCompressedBlockCapacity),
      readPosition_(buffers_.raw()),
      writePosition_(buffers_.raw()),
      inner_(ComRef<IStream>::Share(inner)),
      failure_(S_OK) {}

GCompressedStream::~GCompressedStream() {
  if (inner_) {
    // Every stream ends with the trailer, whatever it was used for; on a
    // stream opened for reading the write fails and changes nothing.
    BYTE trailer[12];
    ByteWriter out(trailer, sizeof trailer);
    out.PutU32(0);
    out.PutU32(0);
    out.PutU32(kCompressedStreamEndMark);
    inner_->Write(trailer, sizeof trailer, nullptr);
  }
}

HRESULT GCompressedStream::QueryInterface(REFIID riid, void** ppv) {
  static const ComInterfaceEntry kInterfaces[] = {
      InterfaceEntry<GCompressedStream, IStream>(IID_IStream),
      {nullptr, 0},
  };
  return QueryInterfaceFromTable(this, kInterfaces, riid, ppv);
}

ULONG GCompressedStream::AddRef() { return refs_.AddRef(); }

ULONG GCompressedStream::Release() {
  return refs_.Release([this] {
    // A failure here cannot be reported any more; the trailer still follows.
    FlushBlock();
    delete this;
  });
}

HRESULT GCompressedStream::Fail(HRESULT hr) {
  failure_ = hr;
  return hr;
}

HRESULT GCompressedStream::WriteInner(const void* bytes, ULONG count) {
  return WriteExact(inner_.Get(), bytes, count);
}

HRESULT GCompressedStream::CompressBlock(ULONG rawLength, ULONG* storedLength) {
  uLongf length = compressedCapacity_;
  if (compress(buffers_.stored(), &length, buffers_.raw(), rawLength) != Z_OK) return E_FAIL;
  *storedLength = ULONG(length);
  return S_OK;
}

HRESULT GCompressedStream::FlushBlock() {
  if (!inner_) return E_FAIL;
  if (FAILED(failure_)) return failure_;
  const ULONG rawLength = writeFree_ >= kCompressedBlockSize ? 0 : kCompressedBlockSize - writeFree_;
  if (rawLength == 0) return S_OK;
  writeFree_ = kCompressedBlockSize;
  writePosition_ = buffers_.raw();

  // Compression fails only when zlib has no memory. The block is then left
  // out altogether: stored raw, it would be inflated by every reader and
  // could never be read back.
  ULONG storedLength = 0;
  HRESULT hr = CompressBlock(rawLength, &storedLength);
  if (FAILED(hr)) return Fail(hr);
  BYTE header[8];
  ByteWriter out(header, sizeof header);
  out.PutU32(rawLength);
  out.PutU32(storedLength);
  hr = WriteInner(header, sizeof header);
  if (SUCCEEDED(hr)) hr = WriteInner(buffers_.stored(), storedLength);
  return FAILED(hr) ? Fail(hr) : S_OK;
}

HRESULT GCompressedStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (!inner_) return E_FAIL;
  if (FAILED(failure_)) return failure_;
  if (cb == 0) {
    if (pcbWritten != nullptr) *pcbWritten = 0;
    return S_OK;
  }
  if (pv == nullptr) return STG_E_INVALIDPOINTER;
  const BYTE* source = static_cast<const BYTE*>(pv);
  ULONG count = cb;
  // A write that exactly fills the raw buffer leaves it full: the block goes
  // out with the next Write, Commit or the final Release.
  while (count > writeFree_) {
    std::memcpy(writePosition_, source, writeFree_);
    source += writeFree_;
    count -= writeFree_;
    writePosition_ += writeFree_;
    writeFree_ = 0;
    HRESULT hr = FlushBlock();
    if (FAILED(hr)) return hr;
  }
  std::memcpy(writePosition_, source, count);
  writePosition_ += count;
  writeFree_ -= count;
  if (pcbWritten != nullptr) *pcbWritten = cb;
  return S_OK;
}

HRESULT GCompressedStream::ReadHeaderWord(DWORD* value, DWORD limit) {
  BYTE word[4];
  ULONG got = 0;
  HRESULT hr = inner_->Read(word, sizeof word, &got);
  // A read that failed keeps its own HRESULT (a shortage, a fault of the
  // disk): neither is damage of the stream, and the reader of a document
  // must tell them apart.
  if (FAILED(hr)) return hr;
  if (got != sizeof word || ByteReader(word, got).ReadU32(value) != S_OK) return E_FAIL;
  // The trailer's zero raw length ends every stream: a read past the last
  // block fails here.
  if (*value == 0 || *value > limit) return E_FAIL;
  return hr;
}

HRESULT GCompressedStream::DecompressBlock(ULONG rawLength, ULONG storedLength, BYTE* target) {
  return inflater_.Inflate(buffers_.stored(), storedLength, target, rawLength);
}

HRESULT GCompressedStream::FetchBlock(BYTE* direct, ULONG room, ULONG* rawLength, bool* intoDirect) {
  DWORD raw = 0;
  HRESULT hr = ReadHeaderWord(&raw, kCompressedBlockSize);
  if (hr != S_OK) return hr;
  DWORD stored = 0;
  hr = ReadHeaderWord(&stored, compressedCapacity_);
  if (hr != S_OK) return hr;
  ULONG got = 0;
  hr = inner_->Read(buffers_.stored(), stored, &got);
  if (FAILED(hr)) return hr;
  if (got != stored) return E_FAIL;
  if (hr != S_OK) return hr;
  *intoDirect = raw <= room;
  hr = DecompressBlock(raw, stored, *intoDirect ? direct : buffers_.raw());
  if (FAILED(hr)) return hr;
  *rawLength = raw;
  return S_OK;
}

HRESULT GCompressedStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (!inner_) return E_FAIL;
  if (FAILED(failure_)) return failure_;
  if (cb == 0) {
    if (pcbRead != nullptr) *pcbRead = 0;
    return S_OK;
  }
  if (pv == nullptr) return STG_E_INVALIDPOINTER;
  BYTE* target = static_cast<BYTE*>(pv);
  ULONG count = cb;
  while (count > 0) {
    if (readLeft_ == 0) {
      // A whole block that the caller has room for skips the raw buffer.
      ULONG rawLength = 0;
      bool intoDirect = false;
      HRESULT hr = FetchBlock(target, count, &rawLength, &intoDirect);
      if (hr != S_OK) return FAILED(hr) ? Fail(hr) : hr;
      if (intoDirect) {
        target += rawLength;
        count -= rawLength;
        continue;
      }
      readLeft_ = rawLength;
      readPosition_ = buffers_.raw();
    }
    const ULONG chunk = count < readLeft_ ? count : readLeft_;
    std::memcpy(target, readPosition_, chunk);
    target += chunk;
    count -= chunk;
    readPosition_ += chunk;
    readLeft_ -= chunk;
  }
  if (pcbRead != nullptr) *pcbRead = cb;
  return S_OK;
}

HRESULT GCompressedStream::Commit(DWORD grfCommitFlags) {
  if (!inner_) return E_FAIL;
  HRESULT hr = FlushBlock();
  if (FAILED(hr)) return hr;
  return inner_->Commit(grfCommitFlags);
}

HRESULT GCompressedStream::Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) { return E_NOTIMPL; }
HRESULT GCompressedStream::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }
HRESULT GCompressedStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) { return E_NOTIMPL; }
HRESULT GCompressedStream::Revert() { return E_NOTIMPL; }
HRESULT GCompressedStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT GCompressedStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT GCompressedStream::Stat(STATSTG*, DWORD) { return E_NOTIMPL; }
HRESULT GCompressedStream::Clone(IStream**) { return E_NOTIMPL; }
