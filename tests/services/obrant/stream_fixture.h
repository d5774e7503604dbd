// Small in-memory stand-ins for the inner streams and storages that the
// compressed stream and the storage helpers sit on: a byte stream that can be
// made to refuse writes or deliver short reads, and a storage of named
// streams and child storages that keeps the usual access rules (children are
// opened share-exclusive; a stream opened for reading refuses writes).
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/storage.h"

namespace vnf_test {

// An IStream over a shared string: the storage that made it and the test still see the bytes after
// the stream is released. The position belongs to each instance, so every opened stream starts at
// 0.
class ByteStream final : public IStream {
 public:
  explicit ByteStream(std::shared_ptr<std::string> bytes = std::make_shared<std::string>(), bool writable = true)
      : bytes_(std::move(bytes)), writable_(writable) {}

  const std::string& bytes() const { return *bytes_; }
  // Writes fail with failure once budget more bytes have gone in; the write
  // that crosses the budget stores nothing. -1: no limit.
  void FailWritesAfter(long long budget, HRESULT failure = STG_E_MEDIUMFULL) {
    // The budget spans all later writes. With 10, writes of 6 and 4 succeed and the next byte
    // fails; with 6 then 5, the second fails and 4 bytes of budget remain.
    writeBudget_ = budget;
    writeFailure_ = failure;
  }
  // Writes report S_OK but store only up to this many bytes each.
  void ShortWrites(ULONG most) { shortWrite_ = most; }
  // Reads deliver at most this many bytes each.
  void ShortReads(ULONG most) { shortRead_ = most; }

  // IUnknown, IStream and ISequentialStream all give this object with a reference added; other
  // interfaces give null.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IStream) ||
        IsEqualIID(riid, IID_ISequentialStream)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  // The count starts at 1 for the creator; the last Release deletes the object.
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    // Reading at or past the end delivers 0 bytes and still returns S_OK.
    size_t n = position_ < bytes_->size() ? std::min<size_t>(cb, bytes_->size() - position_) : 0;
    n = std::min<size_t>(n, shortRead_);
    if (n != 0) std::memcpy(pv, bytes_->data() + position_, n);
    position_ += n;
    if (pcbRead != nullptr) *pcbRead = ULONG(n);
    return S_OK;
  }
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten != nullptr) *pcbWritten = 0;
    // Access is checked before the budget, so a read-only stream never spends budget.
    if (!writable_) return STG_E_ACCESSDENIED;
    if (writeBudget_ >= 0) {
      // The whole write is refused: nothing is stored and the budget stays as it was.
      if (cb > writeBudget_) return writeFailure_;
      writeBudget_ -= cb;
    }
    const ULONG n = std::min(cb, shortWrite_);
    // Writing past the end grows the string; a gap left by a Seek beyond the end is zero-filled.
    if (bytes_->size() < position_ + n) bytes_->resize(position_ + n);
    std::memcpy(&(*bytes_)[position_], pv, n);
    position_ += n;
    // Reports the possibly shortened count, while the return stays S_OK.
    if (pcbWritten != nullptr) *pcbWritten = n;
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    // STREAM_SEEK_END and any other origin count from the current size.
    const long long base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? position_ : bytes_->size();
    position_ = size_t(base + move.QuadPart);
    if (newPosition != nullptr) newPosition->QuadPart = position_;
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER size) override {
    // The position is not moved, even when the stream shrinks below it.
    bytes_->resize(size_t(size.QuadPart));
    return S_OK;
  }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  // Read-only streams refuse Commit as they refuse Write.
  HRESULT Commit(DWORD) override { return writable_ ? S_OK : STG_E_ACCESSDENIED; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

 private:
  ULONG refs_ = 1;
  std::shared_ptr<std::string> bytes_;
  size_t position_ = 0;
  bool writable_;
  long long writeBudget_ = -1;
  HRESULT writeFailure_ = S_OK;
  // ~0u caps nothing.
  ULONG shortWrite_ = ~0u;
  ULONG shortRead_ = ~0u;
};

// An IStorage that keeps streams and child storages by UTF-16 name. Streams are shared strings, so
// every ByteStream opened on one name sees the same bytes.
class NamedStorage final : public IStorage {
 public:
  // The bytes of the stream called name, made empty when it is missing.
  std::shared_ptr<std::string>& StreamBytes(const std::u16string& name) {
    // operator[] inserts the name, so after this call HasStream is true even for a stream that was
    // missing.
    auto& bytes = streams_[name];
    if (!bytes) bytes = std::make_shared<std::string>();
    return bytes;
  }
  bool HasStream(const std::u16string& name) const { return streams_.count(name) != 0; }
  bool HasStorage(const std::u16string& name) const { return storages_.count(name) != 0; }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IStorage)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT CreateStream(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStream** out) override {
    *out = nullptr;
    // The mode is checked before the name, so a bad mode fails even for an existing stream.
    if (!ChildModeIsValid(mode)) return STG_E_INVALIDFLAG;
    // Without STGM_CREATE an existing stream is not replaced.
    if (HasStream(name) && (mode & STGM_CREATE) == 0) return STG_E_FILEALREADYEXISTS;
    // A replacement gets a new empty string; ByteStreams still open on the old one keep the old
    // bytes.
    streams_[name] = std::make_shared<std::string>();
    *out = new ByteStream(streams_[name], Writable(mode));
    return S_OK;
  }
  HRESULT OpenStream(const OLECHAR* name, void*, DWORD mode, DWORD, IStream** out) override {
    *out = nullptr;
    if (!ChildModeIsValid(mode)) return STG_E_INVALIDFLAG;
    auto found = streams_.find(name);
    if (found == streams_.end()) return STG_E_FILENOTFOUND;
    *out = new ByteStream(found->second, Writable(mode));
    return S_OK;
  }
  HRESULT CreateStorage(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStorage** out) override {
    *out = nullptr;
    if (!ChildModeIsValid(mode)) return STG_E_INVALIDFLAG;
    if (HasStorage(name) && (mode & STGM_CREATE) == 0) return STG_E_FILEALREADYEXISTS;
    NamedStorage* child = new NamedStorage;
    // The map holds the child's first reference, and its deleter calls Release rather than delete.
    // The AddRef gives the caller a second reference, so the child outlives the caller's Release.
    storages_[name].reset(child, [](NamedStorage* s) { s->Release(); });
    child->AddRef();
    *out = child;
    return S_OK;
  }
  HRESULT OpenStorage(const OLECHAR* name, IStorage*, DWORD mode, SNB, DWORD, IStorage** out) override {
    *out = nullptr;
    if (!ChildModeIsValid(mode)) return STG_E_INVALIDFLAG;
    auto found = storages_.find(name);
    if (found == storages_.end()) return STG_E_FILENOTFOUND;
    // Each open returns the same child object with one more reference.
    found->second->AddRef();
    *out = found->second.get();
    return S_OK;
  }
  HRESULT CopyTo(DWORD, const IID*, SNB, IStorage*) override { return E_NOTIMPL; }
  HRESULT MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG**) override { return E_NOTIMPL; }
  HRESULT DestroyElement(const OLECHAR*) override { return E_NOTIMPL; }
  HRESULT RenameElement(const OLECHAR*, const OLECHAR*) override { return E_NOTIMPL; }
  HRESULT SetElementTimes(const OLECHAR*, const FILETIME*, const FILETIME*, const FILETIME*) override {
    return E_NOTIMPL;
  }
  HRESULT SetClass(REFCLSID) override { return E_NOTIMPL; }
  HRESULT SetStateBits(DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }

 private:
  // Children of a compound file are always opened share-exclusive.
  static bool ChildModeIsValid(DWORD mode) { return (mode & 0x70) == STGM_SHARE_EXCLUSIVE; }
  // STGM_READ is zero, so only STGM_WRITE or STGM_READWRITE make a writable stream.
  static bool Writable(DWORD mode) { return (mode & (STGM_WRITE | STGM_READWRITE)) != 0; }

  ULONG refs_ = 1;
  std::map<std::u16string, std::shared_ptr<std::string>> streams_;
  std::map<std::u16string, std::shared_ptr<NamedStorage>> storages_;
};

}  // namespace vnf_test
