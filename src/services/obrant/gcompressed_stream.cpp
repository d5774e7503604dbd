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
      ahead_(nullptr),
      aheadAt_(0),
      aheadEnd_(0),
      readsAsAsked_(false),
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

HRESULT GCompressedStream::ReadInner(ULONG count, BYTE* scratch, const BYTE** bytes, ULONG* got) {
  if (ahead_ == nullptr && !readsAsAsked_) {
    ahead_ = buffers_.ahead();
    readsAsAsked_ = ahead_ == nullptr;
  }
  ULONG held = aheadEnd_ - aheadAt_;
  if (held < count && !readsAsAsked_) {
    // The bytes still held move to the front, and one read fills the rest:
    // a block's stored bytes then always lie whole in the buffer, and the
    // compressed bytes come from the file once, into the buffer they are
    // inflated from.
    std::memmove(ahead_, ahead_ + aheadAt_, held);
    aheadAt_ = 0;
    const ULONG room = kCompressedReadAhead - held;
    ULONG read = 0;
    const HRESULT hr = inner_->Read(ahead_ + held, room, &read);
    aheadEnd_ = held + read;
    held = aheadEnd_;
    // The stream's end, a failure, a short read: the bytes that came serve
    // as they are, and the rest is read as asked, so that a failure is met,
    // and reported, only by a read of bytes that are wanted.
    if (hr != S_OK || read != room) readsAsAsked_ = true;
  }
  if (held >= count) {
    *bytes = ahead_ + aheadAt_;
    aheadAt_ += count;
    *got = count;
    return S_OK;
  }
  if (held != 0) std::memcpy(scratch, ahead_ + aheadAt_, held);
  aheadAt_ = aheadEnd_ = 0;
  ULONG read = 0;
  const HRESULT hr = inner_->Read(scratch + held, count - held, &read);
  *bytes = scratch;
  *got = held + read;
  return hr;
}

HRESULT GCompressedStream::ReadHeaderWord(DWORD* value, DWORD limit) {
  BYTE word[4];
  const BYTE* bytes = nullptr;
  ULONG got = 0;
  HRESULT hr = ReadInner(sizeof word, word, &bytes, &got);
  // A read that failed keeps its own HRESULT (a shortage, a fault of the
  // disk): neither is damage of the stream, and the reader of a document
  // must tell them apart.
  if (FAILED(hr)) return hr;
  if (got != sizeof word || ByteReader(bytes, got).ReadU32(value) != S_OK) return E_FAIL;
  // The trailer's zero raw length ends every stream: a read past the last
  // block fails here.
  if (*value == 0 || *value > limit) return E_FAIL;
  return hr;
}


HRESULT GCompressedStream::FetchBlock(BYTE* direct, ULONG room, ULONG* rawLength, bool* intoDirect) {
  DWORD raw = 0;
  HRESULT hr = ReadHeaderWord(&raw, kCompressedBlockSize);
  if (hr != S_OK) return hr;
  DWORD stored = 0;
  hr = ReadHeaderWord(&stored, compressedCapacity_);
  if (hr != S_OK) return hr;
  const BYTE* bytes = nullptr;
  ULONG got = 0;
  hr = ReadInner(stored, buffers_.stored(), &bytes, &got);
  if (FAILED(hr)) return hr;
  if (got != stored) return E_FAIL;
  if (hr != S_OK) return hr;
  *intoDirect = raw <= room;
  hr = inflater_.Inflate(bytes, stored, *intoDirect ? direct : buffers_.raw(), raw);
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
