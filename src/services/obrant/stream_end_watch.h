// A reader that reads on past a damaged record must still stop where the
// stream ends. StreamEndWatch passes every call to the stream it watches and
// remembers whether a read came to the end of it: a read that failed, or
// one that delivered nothing of what it asked for. From there on nothing
// more can be read (stream_io.h reads ask again after a part, so a stream
// that delivers in parts does not count as ended).
#pragma once

#include "platform/com.h"

class StreamEndWatch final : public IStream {
 public:
  explicit StreamEndWatch(IStream* stream) : stream_(stream) {}
  StreamEndWatch(const StreamEndWatch&) = delete;
  StreamEndWatch& operator=(const StreamEndWatch&) = delete;

  bool ended() const { return ended_; }

  // The watch lives on its reader's stack, for one read: it counts no
  // references and hands out no interface of its own.
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Read(void* data, ULONG size, ULONG* delivered) override;
  HRESULT Write(const void* data, ULONG size, ULONG* written) override;
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
  HRESULT SetSize(ULARGE_INTEGER size) override;
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override;
  HRESULT Commit(DWORD flags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) override;
  HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) override;
  HRESULT Stat(STATSTG* stat, DWORD flags) override;
  HRESULT Clone(IStream** out) override;

 private:
  IStream* stream_;
  bool ended_ = false;
};
