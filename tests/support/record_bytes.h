// Test helpers for the graphic record stream: a little-endian byte builder
// for hand-made records and an in-memory stream that releases itself.
#pragma once

#include <cstring>
#include <utility>
#include <vector>

#include "platform/com.h"
#include "platform/storage.h"

namespace vnf_test {

// Collects bytes in the order of the chained calls; each appending method returns the builder, so
// a record reads as one expression such as RecordBytes().Header(5).U32(1).End().bytes().
class RecordBytes {
 public:
  RecordBytes& U8(BYTE value) {
    bytes_.push_back(value);
    return *this;
  }
  // U16 and U32 go through Little, so the byte order does not depend on the host: U16(0x1234)
  // appends 34 12.
  RecordBytes& U16(USHORT value) { return Little(value, 2); }
  RecordBytes& U32(ULONG value) { return Little(value, 4); }
  // The double's bit pattern is copied into an integer of the same size and written low byte
  // first; memcpy avoids reading the value through a pointer of another type.
  RecordBytes& F64(double value) {
    ULONGLONG bits;
    std::memcpy(&bits, &value, sizeof bits);
    return Little(bits, 8);
  }
  RecordBytes& F32(float value) {
    ULONG bits;
    std::memcpy(&bits, &value, sizeof bits);
    return Little(bits, 4);
  }
  RecordBytes& Raw(const void* data, size_t size) {
    const BYTE* p = static_cast<const BYTE*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
    return *this;
  }
  RecordBytes& Fill(size_t size, BYTE value) {
    bytes_.insert(bytes_.end(), size, value);
    return *this;
  }
  // Two U16 values, type then version; the default 257 is 0x0101, so it appends 01 01.
  RecordBytes& Header(USHORT type, USHORT version = 257) { return U16(type).U16(version); }
  RecordBytes& End() { return U8(0xED); }
  RecordBytes& Append(const std::vector<BYTE>& more) { return Raw(more.data(), more.size()); }

  const std::vector<BYTE>& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  // Appends the low count bytes of value, lowest first, shifting right by 8 after each; higher
  // bytes are dropped, so Little(0x1122334455, 4) gives 55 44 33 22.
  RecordBytes& Little(ULONGLONG value, int count) {
    for (int i = 0; i < count; ++i, value >>= 8) bytes_.push_back(BYTE(value));
    return *this;
  }

  std::vector<BYTE> bytes_;
};

// An in-memory IStream (CreateStreamOnHGlobal) holding bytes, positioned at
// its start.
class MemoryStream {
 public:
  MemoryStream() { CreateStreamOnHGlobal(nullptr, TRUE, &stream_); }
  // Writing leaves the position after the last byte, so Rewind brings it back to the start for the
  // reader; an empty vector skips the Write.
  explicit MemoryStream(const std::vector<BYTE>& bytes) : MemoryStream() {
    ULONG written = 0;
    if (!bytes.empty()) stream_->Write(bytes.data(), ULONG(bytes.size()), &written);
    Rewind();
  }
  ~MemoryStream() {
    if (stream_ != nullptr) stream_->Release();
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  IStream* get() const { return stream_; }
  operator IStream*() const { return stream_; }

  void Rewind() { Seek(0); }
  void Seek(ULONGLONG position) {
    LARGE_INTEGER move;
    move.QuadPart = LONGLONG(position);
    stream_->Seek(move, STREAM_SEEK_SET, nullptr);
  }
  // A zero move from the current position reports where the stream is without moving it.
  ULONGLONG Position() const {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ULARGE_INTEGER at;
    at.QuadPart = 0;
    stream_->Seek(zero, STREAM_SEEK_CUR, &at);
    return at.QuadPart;
  }
  // The whole content; the position is kept.
  std::vector<BYTE> Bytes() const {
    const ULONGLONG position = Position();
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ULARGE_INTEGER end;
    end.QuadPart = 0;
    stream_->Seek(zero, STREAM_SEEK_END, &end);
    // The size comes from seeking to the end; the content is then read from the start and the
    // position saved on entry is restored.
    std::vector<BYTE> bytes(size_t(end.QuadPart));
    stream_->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    if (!bytes.empty()) stream_->Read(bytes.data(), ULONG(bytes.size()), &read);
    LARGE_INTEGER back;
    back.QuadPart = LONGLONG(position);
    stream_->Seek(back, STREAM_SEEK_SET, nullptr);
    return bytes;
  }

 private:
  IStream* stream_ = nullptr;
};

// A read-only stream over bytes that delivers at most `chunk` bytes a call,
// as a stream of compressed blocks may, and fails every read with `failure`
// once `failAt` bytes have been delivered.
class TrickleStream final : public IStream {
 public:
  TrickleStream(std::vector<BYTE> bytes, ULONG chunk, ULONGLONG failAt = ~0ull, HRESULT failure = E_FAIL)
      : bytes_(std::move(bytes)), chunk_(chunk), failAt_(failAt), failure_(failure) {}

  // Every interface query is refused and AddRef and Release do not count, so the object lives as
  // long as the C++ object that holds it and a Release never frees it.
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  // Each read gives the smallest of cb, chunk_, the bytes left and the bytes before failAt_: with
  // 10 bytes, chunk 4 and failAt 6, reads of 100 give 4, then 2, then the failure. At the end of
  // the bytes, with failAt_ beyond them, a read returns S_OK with 0 bytes.
  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead != nullptr) *pcbRead = 0;
    if (position_ >= failAt_) return failure_;
    ULONGLONG left = bytes_.size() - position_;
    ULONG n = cb < chunk_ ? cb : chunk_;
    if (n > left) n = ULONG(left);
    if (n > failAt_ - position_) n = ULONG(failAt_ - position_);
    std::memcpy(pv, bytes_.data() + position_, n);
    position_ += n;
    if (pcbRead != nullptr) *pcbRead = n;
    return S_OK;
  }
  // Writing and seeking are refused, so the reader under test must take the data in one forward
  // pass.
  HRESULT Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
  HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return STG_E_INVALIDFUNCTION; }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

  ULONGLONG position() const { return position_; }

 private:
  std::vector<BYTE> bytes_;
  ULONG chunk_;
  ULONGLONG failAt_;
  HRESULT failure_;
  ULONGLONG position_ = 0;
};

}  // namespace vnf_test
