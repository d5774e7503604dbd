// CreateStreamOnHGlobal: an in-memory IStream over a growable byte buffer.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/com_object.h"
#include "platform/storage.h"

namespace {

// A COM stream held wholly in memory: data_ is the stream's bytes, pos_ is the seek pointer, and
// the reference count starts at one, so the creator owns the first reference.
class MemoryStream final : public IStream {
 public:
  // Answers both ISequentialStream and IStream with this object's IStream pointer, through the
  // table helper.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    static const ComInterfaceEntry kInterfaces[] = {
        InterfaceEntry<MemoryStream, IStream>(IID_ISequentialStream),
        InterfaceEntry<MemoryStream, IStream>(IID_IStream),
        {nullptr, 0},
    };
    return QueryInterfaceFromTable(this, kInterfaces, riid, ppv);
  }
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override {
    // The object deletes itself when the count reaches zero.
    return refs_.Release([this] { delete this; });
  }

  // Reads stop at the end of the buffer without failing: a read at or past the end reports zero
  // bytes and S_OK.
  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pv == nullptr && cb != 0) return E_POINTER;
    ULONG n = 0;
    // pos_ can sit past the end after a Seek, hence the check before subtracting.
    if (pos_ < data_.size()) n = ULONG(std::min<uint64_t>(cb, data_.size() - pos_));
    if (n != 0) std::memcpy(pv, data_.data() + pos_, n);
    pos_ += n;
    if (pcbRead != nullptr) *pcbRead = n;
    return S_OK;
  }
  // Writes at pos_, growing the buffer when the write ends past it.
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    // Zeroed first so that every failure reports no bytes written.
    if (pcbWritten != nullptr) *pcbWritten = 0;
    if (pv == nullptr && cb != 0) return E_POINTER;
    uint64_t end = pos_ + cb;
    try {
      // When pos_ lies past the end, resize fills the gap with zero bytes before the copy, e.g.
      // pos_ 10 on a 4-byte buffer and cb 2 gives 12 bytes with bytes 4 to 9 zero.
      if (end > data_.size()) data_.resize(size_t(end));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (cb != 0) std::memcpy(data_.data() + pos_, pv, cb);
    pos_ = end;
    if (pcbWritten != nullptr) *pcbWritten = cb;
    return S_OK;
  }
  // Seeking past the end is allowed and does not grow the buffer; only a negative target fails.
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
    int64_t base;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = int64_t(pos_); break;
      case STREAM_SEEK_END: base = int64_t(data_.size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    int64_t target = base + move.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    pos_ = uint64_t(target);
    if (newPos != nullptr) newPos->QuadPart = pos_;
    return S_OK;
  }
  // Leaves pos_ unchanged even when the new size falls below it.
  HRESULT SetSize(ULARGE_INTEGER size) override {
    try {
      data_.resize(size_t(size.QuadPart));
    } catch (const std::exception&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT CopyTo(IStream* dest, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override {
    if (dest == nullptr) return E_POINTER;
    uint64_t n = 0;
    if (pos_ < data_.size()) n = std::min<uint64_t>(cb.QuadPart, data_.size() - pos_);
    uint64_t written = 0;
    HRESULT hr = S_OK;
    while (written < n) {
      // Passes at most 1 << 30 bytes per Write, since the count is 32-bit.
      ULONG chunk = ULONG(std::min<uint64_t>(n - written, 1u << 30));
      ULONG w = 0;
      hr = dest->Write(data_.data() + pos_ + written, chunk, &w);
      written += w;
      // Stops on a failed or short write; the failure's HRESULT is returned.
      if (FAILED(hr) || w < chunk) break;
    }
    pos_ += n;
    if (pcbRead != nullptr) pcbRead->QuadPart = n;
    if (pcbWritten != nullptr) pcbWritten->QuadPart = written;
    return hr;
  }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG* st, DWORD) override {
    if (st == nullptr) return E_POINTER;
    std::memset(st, 0, sizeof(*st));
    st->type = STGTY_STREAM;
    st->cbSize.QuadPart = data_.size();
    st->grfMode = STGM_READWRITE;
    return S_OK;
  }
  // The copy gets its own buffer and its own seek position, starting at this one's.
  HRESULT Clone(IStream** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    MemoryStream* copy = new (std::nothrow) MemoryStream;
    if (copy == nullptr) return E_OUTOFMEMORY;
    try {
      copy->data_ = data_;
    } catch (const std::bad_alloc&) {
      delete copy;
      return E_OUTOFMEMORY;
    }
    copy->pos_ = pos_;
    *out = copy;
    return S_OK;
  }

 private:
  RefCount<InterlockedCount, 1> refs_;
  std::vector<BYTE> data_;
  uint64_t pos_ = 0;
};

}  // namespace

// Only the form with no HGLOBAL is served; the BOOL is ignored, and the caller receives the
// stream's first reference.
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL, IStream** ppstm) {
  if (ppstm == nullptr) return E_INVALIDARG;
  *ppstm = nullptr;
  // Only the fresh-buffer form is offered: no HGLOBAL memory exists here.
  if (hGlobal != nullptr) return E_INVALIDARG;
  MemoryStream* stream = new (std::nothrow) MemoryStream;
  if (stream == nullptr) return E_OUTOFMEMORY;
  *ppstm = stream;
  return S_OK;
}
